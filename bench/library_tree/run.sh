#!/usr/bin/env bash
# Library tree benchmark: a tree of about 101,000 entries in 5,010 folders (make_tree.py). Times
# the library's reader from start to the first snapshot (every video with its size and times,
# read on a thread of its own) beside `find -L DIR -printf '%s %T@\n'` over the same tree, in
# the same run, rounds alternating, and prints the ratio, the event loop's longest gap while the
# tree is read, what one video added deep in the tree costs (time to its snapshot, folders read
# again), and what the web port's /library/all and /library answers cost to make for that tree.
#   bench/library_tree/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-5}
cmake --build "$build" --target library_tree_bench >/dev/null
bench=$build/bench/library_tree_bench

folder=$(mktemp -d "${TMPDIR:-/tmp}/lumora-tree-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT
/usr/bin/python3 bench/library_tree/make_tree.py "$folder"
entries=$(find "$folder" -mindepth 1 | wc -l)
folders=$(find "$folder" -mindepth 1 -type d | wc -l)

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
field() { /usr/bin/python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

# Warm both up on the same tree, then alternate them round by round.
find -L "$folder" -printf '%s %T@\n' >/dev/null
"$bench" "$folder" >/dev/null
find_times=() tree_times=() gaps=()
for ((i = 0; i < rounds; i++)); do
  start=$(date +%s%N)
  find -L "$folder" -printf '%s %T@\n' >/dev/null
  find_times+=("$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN {printf "%.1f", ns / 1e6}')")
  result=$("$bench" "$folder")
  tree_times+=("$(field "$result" readMs)") gaps+=("$(field "$result" longestGapMs)")
done
changed=$("$bench" "$folder" --change)

find_ms=$(printf '%s\n' "${find_times[@]}" | median)
tree_ms=$(printf '%s\n' "${tree_times[@]}" | median)
gap_ms=$(printf '%s\n' "${gaps[@]}" | sort -n | tail -1)
echo "tree: $entries entries, $folders folders; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "library reader: ${tree_ms} ms to the first snapshot ($(field "$result" videos) videos in $(field "$result" folders) folders, median of $rounds)"
echo "find -L:        ${find_ms} ms (median of $rounds)"
awk -v t="$tree_ms" -v f="$find_ms" 'BEGIN {printf "ratio library / find -L: %.2f\n", t / f}'
echo "event loop's longest gap while the tree is read: ${gap_ms} ms"
echo "one video added deep in the tree: listed after $(field "$changed" changeMs) ms (250 ms of it the gathering pause), $(field "$changed" foldersReadForChange) folder(s) read again"
echo "/library/all for $(field "$result" videos) videos: made in $(field "$result" allMs) ms ($(field "$result" allBytes) bytes), packed in $(field "$result" gzipMs) ms ($(field "$result" gzipBytes) bytes, once per version); /library of the top folder: $(field "$result" topMs) ms"
