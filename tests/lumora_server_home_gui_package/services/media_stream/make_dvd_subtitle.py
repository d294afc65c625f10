"""Writes an MPEG program stream holding one DVD subtitle: a solid box shown from 0.5 s to
5.5 s, for films with picture subtitles (FFmpeg writes DVD subtitles only from other pictures).

    make_dvd_subtitle.py FILE [X Y WIDTH HEIGHT]
"""

import struct
import sys

path = sys.argv[1]
x, y, width, height = (int(v) for v in sys.argv[2:6]) if len(sys.argv) > 5 else (40, 160, 240, 40)

# Run-length pixels, one field of lines after the other; "fill the line with colour 1" each.
line = b"\x00\x01"
top = line * ((height + 1) // 2)
bottom = line * (height // 2)
pixels_at = 4
control_at = pixels_at + len(top) + len(bottom)
x2, y2 = x + width - 1, y + height - 1
show = (struct.pack(">HH", 0, 0)  # at once; the next sequence's offset goes in below
        + bytes([0x03, 0x32, 0x10,  # colours: pattern is palette entry 1
                 0x04, 0xFF, 0xF0,  # opaque pattern, clear background
                 0x05, x >> 4, ((x & 0xF) << 4) | (x2 >> 8), x2 & 0xFF,
                 y >> 4, ((y & 0xF) << 4) | (y2 >> 8), y2 & 0xFF,
                 0x06]) + struct.pack(">HH", pixels_at, pixels_at + len(top))
        + bytes([0x01, 0xFF]))
hide_at = control_at + len(show)
show = show[:2] + struct.pack(">H", hide_at) + show[4:]
# Ticks of 1024/90000 s: hidden 5 s after it is shown.
hide = struct.pack(">HH", 440, hide_at) + bytes([0x02, 0xFF])
unit = top + bottom + show + hide
unit = struct.pack(">HH", 4 + len(unit), control_at) + unit


def timestamp(ticks):
    return bytes([0x21 | ((ticks >> 29) & 0x0E), (ticks >> 22) & 0xFF, 0x01 | ((ticks >> 14) & 0xFE),
                  (ticks >> 7) & 0xFF, 0x01 | ((ticks << 1) & 0xFE)])


pack = b"\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8"
payload = b"\x81\x80\x05" + timestamp(45000) + b"\x20" + unit
with open(path, "wb") as out:
    out.write(pack + b"\x00\x00\x01\xbd" + struct.pack(">H", len(payload)) + payload + b"\x00\x00\x01\xb9")
