#!/usr/bin/env bash
# The web player in headless Chromium (client namespace) against lumora_headless (server
# namespace), with real videos made here by ffmpeg.
#   web_player_lan_test.sh RUNNER    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/web-player.XXXXXX")
trap '[ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"' EXIT
videos="$work/videos"
mkdir -p "$videos"

make() { ffmpeg -nostdin -v error -y "$@"; }
picture=testsrc=size=320x240:rate=25
sound=sine=frequency=440
# H.264 and AAC with the index first, as a browser streams it.
make -f lavfi -i "$picture:duration=30" -f lavfi -i "$sound:duration=30" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
  -movflags +faststart "$videos/Sample clip.mp4"
cp "$videos/Sample clip.mp4" "$videos/<img src=x onerror=alert(1)>.mp4"
# Long enough that a place half-way is kept (not a peek, not watched); added to the folder later.
make -f lavfi -i "testsrc=size=160x120:rate=10:duration=60" -f lavfi -i "$sound:duration=60" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
  -movflags +faststart "$work/Long walk.mp4"
# Two short episodes: the second follows the first by itself.
make -f lavfi -i "$picture:duration=3" -f lavfi -i "$sound:duration=3" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
  -movflags +faststart "$videos/Episode 1.mp4"
cp "$videos/Episode 1.mp4" "$videos/Episode 2.mp4"
# MPEG-4 Visual (DivX/Xvid), which Chromium does not decode (the server converts it): in AVI (a container it
# refuses outright), in Matroska alone (it fails to open) and in Matroska with AAC sound (it would
# play sound only).
make -f lavfi -i "$picture:duration=4" -c:v mpeg4 "$videos/Old camera.avi"
make -f lavfi -i "$picture:duration=4" -c:v mpeg4 "$videos/Old camera.mkv"
make -f lavfi -i "$picture:duration=4" -f lavfi -i "$sound:duration=4" -c:v mpeg4 -c:a aac -shortest \
  "$videos/Sound only.mkv"
# H.264 with AC-3 sound and a text subtitle track: the server repackages it for the browser.
printf '1\n00:00:00,500 --> 00:00:19,500\nInside the film\n\n' > "$work/inside.srt"
# A second sound track (AAC, "fra") to choose in the player.
make -f lavfi -i "$picture:duration=20" -f lavfi -i "$sound:duration=20" -i "$work/inside.srt" \
  -map 0:v -map 1:a -map 1:a -map 2:s -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p \
  -c:a:0 ac3 -c:a:1 aac -metadata:s:a:1 language=fra -c:s srt -t 20 \
  "$videos/Film with AC-3.mkv"
# HEVC, which Debian's Chromium cannot decode: the server converts it.
make -f lavfi -i "$picture:duration=4" -c:v libx265 -preset ultrafast -x265-params log-level=none \
  "$videos/Film in HEVC.mkv"
# Subtitles beside a video, by its name.
printf '1\n00:00:00,500 --> 00:00:29,000\nBeside the clip\n\n' > "$videos/Sample clip.srt"
# Bytes that are no video at all: nothing can be read from them.
head -c 20000 /dev/urandom > "$videos/Broken.mp4"
head -c 20000 /dev/urandom > "$videos/Broken.avi"
printf 'not a video' > "$videos/notes.txt"

ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/web_player_browser_test.py" \
  "$runner" "$videos" "$work"
