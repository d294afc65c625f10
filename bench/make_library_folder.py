"""Fills FOLDER with the benchmarks' library: 50,000 entries, of which 10,000 are videos (.mkv),
the rest other files a video folder holds, each of a few hundred bytes.

  make_library_folder.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
others = ["txt", "jpg", "srt", "nfo", "mp3"]
for i in range(50000):
    name = f"clip-{i:05d}.mkv" if i % 5 == 0 else f"file-{i:05d}.{others[i % 4 + (i % 7 == 0)]}"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"v" * (i % 512))
