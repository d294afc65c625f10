#!/usr/bin/env bash
# Films whose picture the browser cannot decode, converted by the server, in headless Chromium
# (client namespace) against lumora_headless (server namespace), with films made here by FFmpeg.
#   media_convert_lan_test.sh RUNNER    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/media-convert.XXXXXX")
trap '[ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"' EXIT
videos="$work/videos"
mkdir -p "$videos"

make() { ffmpeg -nostdin -v error -y "$@"; }
picture=testsrc=size=320x240:rate=25
sound=sine=frequency=440
x265=(-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=25:min-keyint=25)
# HEVC (8-bit) with AC-3 sound in Matroska, a key frame every second.
make -f lavfi -i "$picture:duration=20" -f lavfi -i "$sound:duration=20" "${x265[@]}" -pix_fmt yuv420p \
  -c:a ac3 -shortest "$videos/HEVC film.mkv"
# A phone's portrait video: HEVC 10-bit stored lying down (320x180) with a display matrix that
# stands it up (180x320), AAC sound, in QuickTime.
make -f lavfi -i "testsrc=size=320x180:rate=30:duration=6" -f lavfi -i "$sound:duration=6" "${x265[@]}" \
  -pix_fmt yuv420p10le -tag:v hvc1 -c:a aac -shortest "$videos/IMG_4821.MOV"
/usr/bin/python3 "$here/turn_quicktime_video.py" "$videos/IMG_4821.MOV"
# MPEG-4 Visual (DivX/Xvid) with MP3 sound in AVI.
make -f lavfi -i "$picture:duration=6" -f lavfi -i "$sound:duration=6" -c:v mpeg4 -q:v 5 -c:a libmp3lame \
  -shortest "$videos/Old camera.avi"
# H.264 and AAC with a DVD subtitle (a dark box over the lower middle from 0.5 s to 5.5 s), one
# key frame only, so a stream from the first seconds starts with the subtitle. Ten seconds long:
# the subtitle track is one packet, and cutting the film at its shortest track left it a second
# long, so whether it "played past 1 s" hung on its last frames.
/usr/bin/python3 "$here/make_dvd_subtitle.py" "$work/box.mpg" 40 160 240 40
make -f lavfi -i "$picture:duration=10" -f lavfi -i "$sound:duration=10" -i "$work/box.mpg" -map 0 -map 1 -map 2 \
  -c:v libx264 -preset veryfast -g 250 -pix_fmt yuv420p -c:a aac -c:s copy "$videos/Subtitled.mkv"
# A long film of noise, which converts into far more than a browser reads ahead, so its
# conversion is still at work while it plays: four seconds looped.
make -f lavfi -i "nullsrc=s=320x240:r=25:d=4,geq=random(1)*255:128:128" -f lavfi -i "$sound:duration=4" \
  "${x265[@]}" -pix_fmt yuv420p -c:a aac -shortest "$work/noise.mkv"
make -stream_loop 59 -i "$work/noise.mkv" -c copy "$videos/Long noise.mkv"

ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/media_convert_browser_test.py" \
  "$runner" "$videos" "$work"
