"""Fills FOLDER with the benchmarks' library: 50,000 entries, of which 10,000 are videos (.mkv),
the rest other files a video folder holds, each of a few hundred bytes.

  make_library_folder.py FOLDER

With --tree VIDEOS, FOLDER gets VIDEOS empty videos in nested folders instead, as a library of
series is kept: "Series N/Season M/..." with 100 videos in each season, 10 seasons to a series
(100,000 videos: 100 series, 1,100 folders).

  make_library_folder.py --tree VIDEOS FOLDER
"""
import os
import sys


def flat(folder):
    others = ["txt", "jpg", "srt", "nfo", "mp3"]
    for i in range(50000):
        name = f"clip-{i:05d}.mkv" if i % 5 == 0 else f"file-{i:05d}.{others[i % 4 + (i % 7 == 0)]}"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"v" * (i % 512))


def tree(folder, videos):
    per_season, seasons = 100, 10
    extensions = [".mkv", ".mp4", ".mkv", ".avi"]
    for i in range(videos):
        series, season, episode = i // (per_season * seasons), i // per_season % seasons, i % per_season
        leaf = os.path.join(folder, f"Series {series + 1}", f"Season {season + 1}")
        if episode == 0:
            os.makedirs(leaf, exist_ok=True)
        name = f"Series {series + 1} S{season + 1:02d}E{episode + 1:03d}{extensions[i % 4]}"
        open(os.path.join(leaf, name), "wb").close()


if sys.argv[1] == "--tree":
    tree(sys.argv[3], int(sys.argv[2]))
else:
    flat(sys.argv[1])
