#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, LAN in namespaces, views
# under a virtual display, short fuzzing runs, the house checks). Needs root for the packages and
# the network namespaces. Then it runs the unit, LAN and view tests again in a second tree built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan): a memory error, undefined
# behaviour or a leak through our code fails the command. docs/testing.md has the timings.
#
# The sanitizer tree is compiled at the lowest priority while the normal tree's tests run, and
# the house checks run beside the sanitizer tests: most of the tests' time is spent waiting (on
# timers, browsers, child processes), and a test that wants a processor gets it at once.
# LUMORA_SANITIZE_TESTS=0 leaves the sanitizer pass out for a quick local run. LUMORA_TEST_JOBS
# sets how many tests run at once (default 4: more does not shorten the command, whose longest
# step is the sanitizer build, and crowds the tests that wait for the app's first frame or a
# stream within a bound).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
phase() { echo "run-tests: $1 after $((SECONDS - started)) s"; }

scripts/install-deps.sh
phase "packages present"
jobs=${LUMORA_TEST_JOBS:-4}
sanitize=${LUMORA_SANITIZE_TESTS:-1}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$sanitize" != 0 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON >/dev/null
fi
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
(cd build && ctest -LE lint --output-on-failure --parallel "$jobs") || status=$?
phase "normal tests done"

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
(cd build-asan && ctest -L 'unit|lan|gui' -E '_fuzz$|^install_test$' --output-on-failure --parallel "$jobs") \
  || status=$?
phase "sanitizer tests done"
wait "$lint_run" || status=1
cat build/lint.log
phase "house checks done"
exit "$status"
