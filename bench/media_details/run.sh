#!/usr/bin/env bash
# Media details for 1,000 video files (separate copies of the test fixtures, under realistic names):
# MediaLibrary with a cold cache and then a warm one, beside `ffprobe` run once per file on the
# same files in the same run. Prints the times and their ratios, the event loop's longest gap while
# the details arrive, and the size of the details route's answer scaled to 10,000 videos.
#   bench/media_details/run.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
count=${2:-1000}
cmake --build "$build" --target media_details_bench lumora_media_probe > /dev/null
bench=$build/bench/media_details/media_details_bench
helper=$build/bin/lumora_media_probe

work=$(mktemp -d "${TMPDIR:-/tmp}/media-details-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/tests/lumora_media_probe/make_media_fixtures.sh" "$work/fixtures"
mkdir "$work/videos"
fixtures=(h264_aac.mp4 h264_ac3.mkv hevc.mkv)
for i in $(seq 1 "$count"); do
  source=${fixtures[$((i % 3))]}
  cp "$work/fixtures/$source" "$work/videos/$(printf 'Family holiday in Lisbon, part %04d (2019).%s' "$i" "${source##*.}")"
done

seconds() { python3 -c 'import sys,time; print(f"{time.monotonic():.6f}")'; }
field() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

echo "files: $count (copies of ${fixtures[*]}), helpers: min(4, $(nproc) cores), load: $(cut -d' ' -f1-3 /proc/loadavg)"
cold=$("$bench" "$work/videos" "$work/cache" "$helper")
warm=$("$bench" "$work/videos" "$work/cache" "$helper")

start=$(seconds)
for file in "$work/videos"/*; do ffprobe -v error -show_format -show_streams -of json "$file" > /dev/null; done
end=$(seconds)
ffprobe_serial=$(python3 -c "print($end - $start)")
start=$(seconds)
find "$work/videos" -type f -print0 | xargs -0 -n 1 -P 4 ffprobe -v error -show_format -show_streams -of json > /dev/null
end=$(seconds)
ffprobe_parallel=$(python3 -c "print($end - $start)")

python3 - "$cold" "$warm" "$ffprobe_serial" "$ffprobe_parallel" "$count" <<'PY'
import json, sys
cold, warm = json.loads(sys.argv[1]), json.loads(sys.argv[2])
serial, parallel, count = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
print(f"ffprobe once per file, one after another: {serial:.2f} s   (4 at a time: {parallel:.2f} s)")
print(f"cold cache: {cold['seconds']:.2f} s, {cold['ready']} ready, {cold['helperLaunches']} helpers, "
      f"longest event-loop gap {cold['longestGapMs']:.1f} ms")
print(f"warm cache: {warm['seconds']:.3f} s, {warm['filesSent']} files sent to helpers, "
      f"longest event-loop gap {warm['longestGapMs']:.1f} ms, cache opened in {warm['openMs']:.1f} ms")
print(f"ratio cold / ffprobe: {cold['seconds'] / serial:.3f}   (target <= 0.5; against 4 ffprobes at a time: "
      f"{cold['seconds'] / parallel:.3f})")
print(f"ratio warm / ffprobe: {warm['seconds'] / serial:.4f}   (target <= 0.05)")
print(f"longest event-loop gap: {max(cold['longestGapMs'], warm['longestGapMs']):.1f} ms wall, "
      f"{max(cold['longestCpuGapMs'], warm['longestCpuGapMs']):.1f} ms of our own processor time   (target <= 30 ms)")
scale = 10000 / count
print(f"/media/details for 10,000 videos: {cold['detailsBytes'] * scale / 1e6:.2f} MB plain, "
      f"{cold['detailsGzipBytes'] * scale / 1e6:.2f} MB gzip; for {count} videos answered on the event loop in "
      f"{cold['detailsAnswerMs']:.1f} ms the first time, {cold['detailsAgainMs']:.2f} ms while nothing changed")
PY
