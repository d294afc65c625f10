#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lumora Server needs.
# Safe to run again: when everything is already present it returns in about a second.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # desktop app: Qt 6 and the QML modules the views use
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-svg-dev qt6-5compat-dev qt6-image-formats-plugins qt6-qpa-plugins
  qt6-shadertools-dev qt6-shader-baker
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes qml6-module-qt5compat-graphicaleffects qml6-module-qtqml
  qml6-module-qtquick-dialogs qml6-module-qt-labs-platform qml6-module-qttest
  libgl1-mesa-dri libegl1 libglx-mesa0 libxkbcommon-x11-0 fonts-manrope
  # engine libraries
  qcoro-qt6-dev nlohmann-json3-dev libsqlite3-dev sqlite3
  libavahi-client-dev libavahi-core-dev libavahi-common-dev avahi-daemon avahi-utils dbus
  libboost1.81-dev libboost-program-options1.81-dev
  # tests: unit, LAN (namespaces) and views (virtual display with a tray host)
  libgtest-dev libgmock-dev googletest iproute2 procps psmisc curl
  xvfb xauth x11-utils xdotool trayer desktop-file-utils
  python3 python3-zeroconf python3-websockets python3-xlib
  # benchmarks
  nginx-light wrk
  # web player: QR code, browser tests and media fixtures made at test time
  libqrencode-dev chromium chromium-driver python3-selenium ffmpeg zbar-tools
  # media details: the helper program reads files with FFmpeg's libraries
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # packages: built by CPack, checked by Debian's own tools
  dpkg-dev fakeroot lintian appstream
  # house checks (ctest -L lint); qmllint comes with qt6-declarative-dev-tools
  clang-format clang-tidy shellcheck pyflakes3
  # TV media server (UPnP AV) and the control points its tests use; memory profiling
  libgupnp-1.6-dev libgupnp-av-1.0-dev gupnp-tools libnet-upnp-perl heaptrack
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
# Daemons installed here must not start on their own: the tests start them inside namespaces.
policy=/usr/sbin/policy-rc.d
had_policy=0; [ -e "$policy" ] && had_policy=1
[ $had_policy -eq 1 ] || { printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null; "${sudo_cmd[@]}" chmod +x "$policy"; }
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ $had_policy -eq 1 ] || "${sudo_cmd[@]}" rm -f "$policy"
