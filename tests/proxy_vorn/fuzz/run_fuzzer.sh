#!/usr/bin/env bash
# Runs one of the proxy's fuzzers for a bounded time from the seeds, keeping the seeds folder as it
# is (new inputs go to a throwaway corpus folder).
#   run_fuzzer.sh FUZZER SEEDS_DIR SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/proxy_vorn_fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds"
