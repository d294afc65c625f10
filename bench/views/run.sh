#!/usr/bin/env bash
# Home page scrolling benchmark: frame times while scrolling the page with 10,000 videos beside
# the same page with 10 videos, in one run, on a virtual display (software OpenGL, as in the view
# tests). Target: median frame time with 10,000 <= 1.5x the one with 10, no frame over 100 ms.
#   bench/views/run.sh [BUILD_DIR] [FRAMES_PER_PHASE]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
frames=${2:-300}
cmake --build "$build" --target views_bench >/dev/null
bench=$build/bench/views_bench

stats() { sort -n | awk '{v[NR]=$1} END {printf "%s %s %s\n", v[int((NR+1)/2)], v[int(NR*0.95)], v[NR]}'; }

# Software OpenGL may use every core here (the view tests give it two).
export LP_NUM_THREADS=${LP_NUM_THREADS:-$(nproc)}
# Alternate the two pages, twice each, and pool their frames.
out=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
for _ in 1 2; do
  for videos in 10 10000; do
    tests/support/isolated tests/support/on_display "$bench" "$videos" "$frames" >>"$out/$videos" 2>/dev/null
  done
done
read -r med10 p95_10 max10 < <(stats <"$out/10")
read -r med10k p95_10k max10k < <(stats <"$out/10000")
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (frame times suffer on a busy machine)"
printf '%-14s %8s %8s %8s %8s\n' "videos" "frames" "median" "p95" "max"
printf '%-14s %8s %8s %8s %8s (ms)\n' 10 "$(wc -l <"$out/10")" "$med10" "$p95_10" "$max10"
printf '%-14s %8s %8s %8s %8s (ms)\n' 10000 "$(wc -l <"$out/10000")" "$med10k" "$p95_10k" "$max10k"
awk -v a="$med10k" -v b="$med10" -v m="$max10k" 'BEGIN {
  printf "median ratio 10,000 / 10: %.2fx (target <= 1.5x)\n", a / b
  printf "slowest frame with 10,000: %.1f ms (target <= 100 ms)\n", m }'
