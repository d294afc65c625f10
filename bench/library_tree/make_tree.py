"""Fills FOLDER with the tree benchmark's library: 10 groups of 20 shows of 24 seasons (5,010
folders), each season holding 20 files: 12 videos and 8 other files (subtitles, pictures, notes),
so about 101,000 entries in all.

  make_tree.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
others = ["srt", "jpg", "nfo", "txt"]
for group in range(10):
    for show in range(20):
        for season in range(24):
            path = os.path.join(folder, f"Group {group}", f"Show {group}-{show}", f"Season {season + 1}")
            os.makedirs(path)
            for episode in range(20):
                if episode < 12:
                    name = f"Show {group}-{show} S{season + 1:02d}E{episode + 1:02d}.mkv"
                else:
                    name = f"Show {group}-{show} S{season + 1:02d}E{episode - 11:02d}.{others[episode % 4]}"
                with open(os.path.join(path, name), "wb") as f:
                    f.write(b"v" * (episode * 7))
