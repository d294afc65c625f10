#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, LAN in namespaces, views
# under a virtual display, short fuzzing runs). Needs root for the packages and the network
# namespaces. Then it builds the engine, the runner, the app and the proxy again with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and runs the unit, LAN and view
# tests there: a memory error, undefined behaviour or a leak through our code fails the command.
# That part takes about half an hour on 8 cores from a fresh clone; LUMORA_SANITIZE_TESTS=0 leaves
# it out for a quick local run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${LUMORA_TEST_JOBS:-4}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
status=0
(cd build && ctest --output-on-failure --parallel "$jobs") || status=$?

if [ "${LUMORA_SANITIZE_TESTS:-1}" != 0 ]; then
  started=$SECONDS
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON
  cmake --build build-asan
  # The fuzzers are clang builds with the same sanitizers and ran above; the install test only
  # copies files.
  (cd build-asan && ctest -L 'unit|lan|gui' -E '_fuzz$|^install_test$' --output-on-failure --parallel "$jobs") \
    || status=$?
  echo "Sanitizer build and tests took $((SECONDS - started)) s"
fi
exit "$status"
