#!/usr/bin/env bash
# Video library benchmark: a folder of 50,000 entries of which 10,000 are videos. Times the
# library from listing to the finished list of video records, beside
# `find DIR -maxdepth 1 -printf '%s\n'` over the same folder, in the same run, and reports the
# longest stall of the event loop. Target: library <= 2x find.
#   bench/video_library/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-7}
cmake --build "$build" --target video_library_bench >/dev/null
bench=$build/bench/video_library_bench

folder=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
/usr/bin/python3 bench/make_library_folder.py "$folder"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Warm both up on the same folder, then alternate them round by round.
find "$folder" -maxdepth 1 -printf '%s\n' >/dev/null
"$bench" "$folder" 1 >/dev/null
find_times=() lib_times=() stalls=()
for ((i = 0; i < rounds; i++)); do
  start=$(date +%s%N)
  find "$folder" -maxdepth 1 -printf '%s\n' >/dev/null
  find_times+=("$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN {printf "%.3f", ns / 1e6}')")
  read -r ms stall entries videos < <("$bench" "$folder" 1)
  lib_times+=("$ms") stalls+=("$stall")
done
if [ "$entries" != 50000 ] || [ "$videos" != 10000 ]; then
  echo "unexpected counts: $entries entries, $videos videos" >&2; exit 1
fi

find_ms=$(printf '%s\n' "${find_times[@]}" | median)
lib_ms=$(printf '%s\n' "${lib_times[@]}" | median)
stall_max=$(printf '%s\n' "${stalls[@]}" | sort -n | tail -1)
stall_med=$(printf '%s\n' "${stalls[@]}" | median)
echo "folder: $entries entries, $videos videos; $rounds rounds, medians"
printf '%s\n' "find -maxdepth 1 -printf '%s\\n': ${find_ms} ms (whole process)"
echo "video library, listing to records: ${lib_ms} ms"
awk -v a="$lib_ms" -v b="$find_ms" 'BEGIN {printf "ratio library/find: %.2f (target <= 2.00)\n", a / b}'
echo "longest event-loop stall: ${stall_max} ms (median of rounds ${stall_med} ms)"
