#!/usr/bin/env bash
# What one file added to or removed from a sub-folder of a library of VIDEOS videos in nested
# folders (bench/make_library_folder.py --tree) costs, beside BASELINE, another build (the code
# before a change, say), in the same run:
#  - in the library as the server wires it (library_changes_bench): the event loop's longest gap
#    and its processor time per change, the served-videos table brought up to date alone, and
#    what /media/details costs for one video and for the whole list unchanged (time, allocations);
#  - in the runner (lumora_headless, inside a private pair of network namespaces): the slowest
#    `GET /` asked every 10 ms while the changes come, and the main thread's processor time per
#    change (runner_changes.py).
#   bench/library_changes/run.sh [BUILD_DIR] [VIDEOS] [CHANGES] [BASELINE_BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
videos=${2:-100000}
changes=${3:-10}
baseline=${4:+$(cd "$4" && pwd)}

if [ -z "${LUMORA_LAN_SERVER_NS:-}" ]; then
  for side in "$build" ${baseline:+"$baseline"}; do
    cmake --build "$side" --target library_changes_bench lumora_headless lumora_media_probe >/dev/null
  done
  exec "$root/tests/support/isolated" "$root/tests/support/in_lan" "$0" "$build" "$videos" "$changes" "$baseline"
fi

# From here on: inside the server namespace, with a throwaway HOME.
work=$(mktemp -d "${LUMORA_TEST_ROOT:-/tmp}/library-changes-bench.XXXXXX")
runner_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill -TERM "$runner_pid" 2>/dev/null && wait "$runner_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
folder="$work/videos"
mkdir -p "$folder"
/usr/bin/python3 "$here/../make_library_folder.py" --tree "$videos" "$folder"
echo "$videos videos in $(find "$folder" -mindepth 1 -type d | wc -l) folders; $changes files added and removed again; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

sides=("$build")
[ -n "$baseline" ] && sides+=("$baseline")
declare -A inproc runner
for side in "${sides[@]}"; do
  rm -rf "$work/cache"
  inproc[$side]=$("$side/bench/library_changes_bench" "$folder" "$work/cache" "$changes" 2>/dev/null | tail -1)
  "$side/bin/lumora_headless" --folder "$folder" --state-dir "$work/state-$RANDOM" --web-port 8470 >"$work/runner.log" 2>&1 &
  runner_pid=$!
  runner[$side]=$(/usr/bin/python3 "$here/runner_changes.py" "$runner_pid" "$LUMORA_LAN_SERVER_ADDR" 8470 "$folder" "$videos" "$changes")
  kill -TERM "$runner_pid"
  wait "$runner_pid" || true
  runner_pid=""
done

/usr/bin/python3 - "$build" "${baseline:-}" "${inproc[$build]}" "${runner[$build]}" \
  "${baseline:+${inproc[$baseline]}}" "${baseline:+${runner[$baseline]}}" <<'PY'
import json, sys
build, baseline = sys.argv[1], sys.argv[2]
this = {**json.loads(sys.argv[3]), **{"runner" + k[0].upper() + k[1:]: v for k, v in json.loads(sys.argv[4]).items()}}
before = None
if baseline:
    before = {**json.loads(sys.argv[5]), **{"runner" + k[0].upper() + k[1:]: v for k, v in json.loads(sys.argv[6]).items()}}
rows = [
    ("event loop's longest gap per change, median (ms)", "gapMedianMs"),
    ("event loop's longest gap per change, worst (ms)", "gapMaxMs"),
    ("  in its own processor time, worst (ms)", "cpuGapMaxMs"),
    ("event loop's processor time per change, median (ms)", "busyMedianMs"),
    ("served-videos table brought up to date (ms)", "servedMedianMs"),
    ("media details' tree listener (ms)", "mediaListenerMs"),
    ("/media/details/<one video> (ms)", "oneMs"),
    ("  allocations", "oneAllocations"),
    ("/media/details, unchanged (ms)", "allAgainMs"),
    ("  allocations", "allAgainAllocations"),
    ("  bytes allocated", "allAgainBytes"),
    ("runner: slowest GET / per change, median (ms)", "runnerWorstGetMedianMs"),
    ("runner: slowest GET / per change, worst (ms)", "runnerWorstGetMaxMs"),
    ("runner: slowest GET / with no change (ms)", "runnerIdleWorstGetMs"),
    ("runner: main thread's time per change, median (ms)", "runnerBusyMedianMs"),
]
print(f"{'':54} {'this build':>12}" + (f" {'baseline':>12} {'baseline/this':>14}" if before else ""))
cell = lambda value: f" {'-':>12}" if value is None else f" {value:12.3f}" if isinstance(value, float) else f" {value:12}"
for label, key in rows:
    line = f"{label:54}" + cell(this.get(key))
    if before:
        # A baseline bench of an older build may not measure everything.
        value = before.get(key)
        line += cell(value) + (f" {value / this[key]:14.1f}" if value is not None and this.get(key) else "")
    print(line)
print(f"(this build: {build}" + (f"; baseline: {baseline})" if baseline else ")"))
PY
