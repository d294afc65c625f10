#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, LAN in namespaces, views
# under a virtual display). Needs root for the packages and the network namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
ctest --output-on-failure --parallel "${LUMORA_TEST_JOBS:-4}"
