#!/usr/bin/env bash
# Installs what is needed, builds the desktop app and starts it. Without a display (a server
# with no desktop) it starts a virtual one first, so the video server still works.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target App
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  Xvfb :57 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:57
  sleep 1
fi
exec build/bin/App
