#!/usr/bin/env bash
# Installs what is needed, builds the desktop app and starts it. Without a display (a server
# with no desktop) it starts a virtual one first, so the video server still works.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target App
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb picks a free display number and tells it once it accepts connections.
  exec {ready}<> <(:)
  Xvfb -displayfd "$ready" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  read -r -u "$ready" number
  export DISPLAY=:$number
fi
exec build/bin/App
