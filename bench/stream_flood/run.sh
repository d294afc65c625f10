#!/usr/bin/env bash
# Floods against the real runner in a private namespace pair, while a page request (GET /) is
# timed every 100 ms: 200 connections ask /stream/film.mkv (AC-3 sound, so FFmpeg converts) from
# one client address and read nothing; then 200 clients ask for the film's subtitle track, hang up
# after 2 s and ask again for 10 s. Each runs side by side: with the stream bounds lifted (as
# before there were any) and with this machine's own bounds.
#   bench/stream_flood/run.sh [BUILD_DIR]        (as root)
# Prints FFmpeg children, the runner's open descriptors, the PSS of the runner and its children
# (at the end of the stream flood; the most seen during the subtitle flood), and the longest page
# stall, for each run, then the ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
if [ -z "${LUMORA_LAN_SERVER_NS:-}" ]; then
  exec "$here/../../tests/support/in_lan" "$0" "$build"
fi
work=$(mktemp -d)
runner_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() { [ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/videos"
for cue in $(seq 0 299); do
  printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine %d\n\n' $((cue + 1)) $((cue * 2 / 60)) $((cue * 2 % 60)) \
    $((cue * 2 / 60)) $((cue * 2 % 60)) "$cue"
done > "$work/film.srt"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=600 -f lavfi \
  -i sine=frequency=440:duration=600 -i "$work/film.srt" -map 0 -map 1 -map 2 \
  -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a ac3 -c:s srt "$work/videos/film.mkv"

run() { # $1: flood (stream, subtitles); $2: label; then environment settings for the runner
  local flood=$1 label=$2
  shift 2
  rm -rf "${work:?}/home" "${work:?}/state"
  mkdir -p "$work/home"
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/home" "$@" \
    "$build/bin/lumora_headless" --folder "$work/videos" --state-dir "$work/state" --web-port 8470 \
    > "$work/runner.log" 2>&1 &
  runner_pid=$!
  for _ in $(seq 100); do grep -q "Web player: " "$work/runner.log" && break; sleep 0.1; done
  grep -q "Web player: " "$work/runner.log" || { echo "the runner did not start"; cat "$work/runner.log"; exit 1; }
  ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/flood.py" \
    "$LUMORA_LAN_SERVER_ADDR" 8470 "$runner_pid" "$flood $label" "$flood" | tee -a "$work/results"
  grep -o "Streams and subtitle conversions: .*" "$work/runner.log" | head -1 || true
  kill "$runner_pid"
  wait "$runner_pid" 2>/dev/null || true
  runner_pid=
}
for flood in stream subtitles; do
  run "$flood" unbounded LUMORA_STREAM_LIMIT=100000 LUMORA_STREAM_LIMIT_PER_CLIENT=100000
  run "$flood" bounded
done
/usr/bin/python3 - "$work/results" <<'PY'
import json, sys
rows = {r["label"]: r for r in map(json.loads, open(sys.argv[1]))}
for flood in ("stream", "subtitles"):
    a, b = rows[f"{flood} unbounded"], rows[f"{flood} bounded"]
    print(f"{flood} flood")
    for key in ("children", "descriptors", "pss_mib", "longest_page_ms"):
        print(f"  {key:16} unbounded {a[key]:>9} bounded {b[key]:>9}  ratio {a[key] / max(b[key], 1e-9):.1f}x")
PY
