"""Gives the first track of a QuickTime/MP4 file the display matrix of a phone held upright
(turned 90 degrees), as FFmpeg 5.1 cannot write one itself.

    turn_quicktime_video.py FILE
"""

import struct
import sys

path = sys.argv[1]
with open(path, "rb") as file:
    data = bytearray(file.read())
header = data.find(b"tkhd")
assert header > 0, "no track header"
version = data[header + 4]
# After the version and flags: times and ids (20 or 32 bytes), 8 reserved, layer, group, volume
# and 2 reserved bytes, then the 3x3 matrix.
matrix = header + 8 + (32 if version == 1 else 20) + 16
struct.pack_into(">9i", data, matrix, 0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000)
with open(path, "wb") as file:
    file.write(data)
