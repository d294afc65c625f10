#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, LAN in namespaces, views
# under a virtual display, short fuzzing runs, the house checks). Needs root for the packages and
# the network namespaces. Then it runs the unit, LAN and view tests again in a second tree built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan): a memory error, undefined
# behaviour or a leak through our code fails the command. docs/testing.md has the timings.
#
# Everything follows the processors the command may use (nproc, which respects taskset):
# - the time factor every bound of every test is multiplied by (LUMORA_TEST_TIME_FACTOR, a whole
#   number: 1 with four or more idle processors, more with fewer);
# - how many tests run at once (LUMORA_TEST_JOBS: half the processors, at least 2; most tests
#   spend their time waiting on timers, browsers and child processes);
# - the `cores` resource that tests keeping processors busy themselves (conversions, browsers,
#   floods) take, so that together they never ask for more processors than there are.
# The sanitizer tree is compiled at the lowest priority while the normal tree's tests run, and
# the house checks run beside the sanitizer tests. LUMORA_SANITIZE_TESTS=0 leaves the sanitizer
# pass out for a quick local run. Each step prints its wall time and the processor time spent.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# `times` must run in this shell (a subshell counts only its own children); its last line is the
# processor time of every child this shell has waited for, e.g. "12m3.500s 1m2.250s".
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_before=0
phase() {
  local cpu
  times >"$times_file"
  cpu=$(tests/support/children_seconds "$times_file")
  echo "run-tests: $1 after $((SECONDS - started)) s, $(awk -v a="$cpu" -v b="$cpu_before" 'BEGIN { printf "%.1f", (a - b) / 60 }') processor-minutes"
  cpu_before=$cpu
}

# Read before installing anything, so the load is other people's work, not ours.
cores=$(nproc)
jobs=${LUMORA_TEST_JOBS:-$((cores / 2 > 2 ? cores / 2 : 2))}
# Four processors free of other work need no more time than the bounds give; fewer, or busier
# ones, multiply them (at most by 4: past that a bound no longer tells a hang from slowness). The
# load is the whole machine's: our processors' share of it counts.
factor=${LUMORA_TEST_TIME_FACTOR:-$(awk -v cores="$cores" -v all="$(getconf _NPROCESSORS_ONLN)" \
  -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  free = cores - load * cores / all; if (free < 1) free = 1
  factor = 4 / free; if (factor > int(factor)) factor = int(factor) + 1
  print (factor < 1 ? 1 : (factor > 4 ? 4 : factor)) }')}

# The tests that took most processor time (tests/support/isolated writes the file).
heaviest() {
  [ -s "$1" ] || return 0
  echo "run-tests: most processor time ($1, seconds):"
  sort -rn "$1" | head -n 8 | awk '{ line = sprintf("  %7.1f", $1)
    for (i = 2; i <= NF; i++) { word = $i; sub(".*/", "", word); line = line " " word }
    print substr(line, 1, 100) }'
}

scripts/install-deps.sh
phase "packages present"
sanitize=${LUMORA_SANITIZE_TESTS:-1}
echo "run-tests: $cores processors, $jobs tests at once, time factor $factor"

configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DLUMORA_TEST_TIME_FACTOR=$factor")
cmake -S . -B build "${configure[@]}"
if [ "$sanitize" != 0 ]; then
  cmake -S . -B build-asan "${configure[@]}" -DLUMORA_SANITIZE=ON >/dev/null
fi
# One slot per processor, and at least as many as the most any one test takes.
cores_file=$PWD/build/cores.json
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}]}]}\n' \
  "$((cores > 2 ? cores : 2))" >"$cores_file"
cmake --build build
phase "normal tree built"

asan_build=
if [ "$sanitize" != 0 ]; then
  # Its output goes to a file, shown when it fails, so the tests' reports stay readable.
  nice -n 19 cmake --build build-asan >build-asan/build.log 2>&1 &
  asan_build=$!
fi

status=0
# The house checks (label lint) wait for the sanitizer tests: clang-tidy is the one check that
# keeps every processor busy, and those tests mostly wait.
rm -f build/test-cpu.log build-asan/test-cpu.log
(cd build && LUMORA_TEST_CPU_LOG=$PWD/test-cpu.log ctest -LE lint --output-on-failure --parallel "$jobs" \
  --resource-spec-file "$cores_file") || status=$?
phase "normal tests done"
heaviest build/test-cpu.log

# Nothing else of ours wants the processors now: the sanitizer build gets its full share back
# (on a shared machine it would otherwise yield to everybody else's work too). The compilers
# ninja starts from now on inherit its priority.
renice_tree() {
  renice -n 0 -p "$1" >/dev/null 2>&1 || true
  local child
  for child in $(pgrep -P "$1"); do renice_tree "$child"; done
}
[ -z "$asan_build" ] || renice_tree "$asan_build"

lint() { (cd build && nice -n 10 ctest -L lint --output-on-failure --parallel "$jobs") >build/lint.log 2>&1; }
if [ -z "$asan_build" ]; then
  lint || status=1
  cat build/lint.log
  phase "house checks done"
  exit "$status"
fi

if ! wait "$asan_build"; then
  tail -n 100 build-asan/build.log
  echo "run-tests: the sanitizer build failed (build-asan/build.log)" >&2
  lint || true
  cat build/lint.log
  exit 1
fi
phase "sanitizer tree built"
lint &
lint_run=$!
# The fuzzers are clang builds with the same sanitizers and ran above; the install test only
# copies files; the house checks read the sources, which are the same.
(cd build-asan && LUMORA_TEST_CPU_LOG=$PWD/test-cpu.log ctest -L 'unit|lan|gui' -E '_fuzz$|^install_test$' \
  --output-on-failure --parallel "$jobs" --resource-spec-file "$cores_file") || status=$?
phase "sanitizer tests done"
heaviest build-asan/test-cpu.log
wait "$lint_run" || status=1
cat build/lint.log
phase "house checks done"
exit "$status"
