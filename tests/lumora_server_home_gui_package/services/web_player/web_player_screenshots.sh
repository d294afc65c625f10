#!/usr/bin/env bash
# Pictures of the web player for the README, at phone and desktop sizes, against the real runner.
#   tests/support/isolated tests/support/in_lan \
#     tests/lumora_server_home_gui_package/services/web_player/web_player_screenshots.sh RUNNER OUT_DIR
set -euo pipefail
runner=$1 out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/web-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
videos="$work/videos"
mkdir -p "$videos"
# Short clips, each with a picture of its own, grown to a film's size by a hole at the end: real
# sizes and pictures in the list, hardly any space on disk.
while IFS='|' read -r size seconds source codec name; do
  case $source in *=*) source="$source:" ;; *) source="$source=" ;; esac
  ffmpeg -nostdin -v error -y -f lavfi -i "${source}size=640x360:rate=25" -t "$seconds" -c:v "$codec" -pix_fmt yuv420p \
    "$videos/$name"
  truncate -s "$size" "$videos/$name"
done <<'EOF_LIST'
734003200|95|testsrc2|libx264|Holiday in Lisbon.mp4
52428800|12|mandelbrot|libx264|Birthday.mkv
1610612736|64|life=mold=10:ratio=0.2:death_color=#0a2a52:life_color=#71cfec|libvpx-vp9|Concert 2024.webm
335544320|47|smptehdbars|libx264|School play.mp4
92274688|8|gradients=speed=0.05|libx264|Garden time-lapse.mov
429916160|31|rgbtestsrc|mpeg4|Old camera tape.avi
2254857830|88|cellauto=rule=110|libx264|Wedding - part 1.mp4
2040109465|72|cellauto=rule=30|libx264|Wedding - part 2.mp4
157286400|55|yuvtestsrc|libx264|Football final.mp4
EOF_LIST
printf '1\n00:00:01,000 --> 00:00:11,000\nHappy birthday!\n\n' > "$videos/Birthday.srt"
# A series kept the usual way, for a server that lists the whole tree.
season="$videos/Shows/Some Show/Season 1"
mkdir -p "$season"
for episode in 1 2 3; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=640x360:rate=25" -t 3 -c:v libx264 -pix_fmt yuv420p \
    "$season/Some.Show.S01E0$episode.mp4"
done
# Run by hand, outside ctest: the shared helpers' folder is not on PYTHONPATH yet.
support=$(cd "$here/../../../../support/python" && pwd)
ip netns exec "$LUMORA_LAN_CLIENT_NS" env PYTHONPATH="$support${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 "$here/web_player_screenshots.py" "$runner" "$videos" "$work" "$out"
