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
picture() { echo -f lavfi -i "testsrc=size=320x240:rate=25:duration=$1"; }
sound() { echo -f lavfi -i "sine=frequency=440:duration=$1"; }
# H.264 and AAC with the index first, as a browser streams it.
make $(picture 30) $(sound 30) -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
  -movflags +faststart "$videos/Sample clip.mp4"
cp "$videos/Sample clip.mp4" "$videos/<img src=x onerror=alert(1)>.mp4"
# MPEG-4 Part 2, which Chromium does not decode: in AVI (a container it refuses outright), in
# Matroska alone (it fails to open) and in Matroska with AAC sound (it would play sound only).
make $(picture 4) -c:v mpeg4 "$videos/Old camera.avi"
make $(picture 4) -c:v mpeg4 "$videos/Old camera.mkv"
make $(picture 4) $(sound 4) -c:v mpeg4 -c:a aac -shortest "$videos/Sound only.mkv"
printf 'not a video' > "$videos/notes.txt"

ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/web_player_browser_test.py" \
  "$runner" "$videos" "$work"
