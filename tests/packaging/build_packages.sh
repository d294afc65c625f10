#!/usr/bin/env bash
# Makes the two Debian packages from the build tree as a release does, into OUT (made afresh).
#   build_packages.sh BUILD_DIR OUT
set -euo pipefail
build=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" > "$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
# Only the packages stay: the staging trees are large and the other tests unpack their own.
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
