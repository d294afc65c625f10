#!/usr/bin/env bash
# Repackaged streams and subtitles in headless Chromium (client namespace) against
# lumora_headless (server namespace), with films made here by FFmpeg.
#   media_stream_lan_test.sh RUNNER    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/media-stream.XXXXXX")
trap '[ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"' EXIT
videos="$work/videos"
mkdir -p "$videos"

make() { ffmpeg -nostdin -v error -y "$@"; }
cat > "$work/cues.srt" <<'CUES'
1
00:00:01,000 --> 00:00:04,000
Hello there

2
00:00:12,000 --> 00:00:15,000
Second cue
CUES
# H.264 with AC-3 sound (which Chromium cannot play) and a text subtitle track, in Matroska.
make -f lavfi -i "testsrc=size=320x240:rate=25:duration=20" -f lavfi -i "sine=frequency=440:duration=20" \
  -i "$work/cues.srt" -map 0 -map 1 -map 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
  -c:a ac3 -c:s srt -metadata:s:s:0 language=eng "$videos/Film.mkv"
# H.264 and AAC with a subtitle file beside it.
make -f lavfi -i "testsrc=size=320x240:rate=25:duration=20" -f lavfi -i "sine=frequency=440:duration=20" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$videos/Clip.mp4"
cp "$work/cues.srt" "$videos/Clip.srt"
# Noise barely compresses: far more than a browser reads ahead, so FFmpeg is still at work
# while the page plays it.
make -f lavfi -i "nullsrc=s=320x240:r=25:d=30,geq=random(1)*255:128:128" -f lavfi -i "sine=frequency=440:duration=30" \
  -c:v libx264 -preset ultrafast -qp 0 -g 25 -pix_fmt yuv420p -c:a ac3 -shortest "$videos/Noise.mkv"

ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/media_stream_browser_test.py" \
  "$runner" "$videos" "$work"
