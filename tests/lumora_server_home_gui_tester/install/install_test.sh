#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry and its icon where a desktop finds them:
# the entry is valid, starts the installed program and names the installed icon.
set -euo pipefail
build=$1 prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null

entry=$stage$prefix/share/applications/lumora-server.desktop
icon=$stage$prefix/share/icons/hicolor/256x256/apps/lumora-server.png
fail() { echo "install_test: $*" >&2; exit 1; }

[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
exec_path=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
[ "$exec_path" = "$prefix/bin/App" ] || fail "Exec names '$exec_path'"
[ -x "$stage$exec_path" ] || fail "the entry's program $exec_path is not installed"
grep -qx 'Icon=lumora-server' "$entry" || fail "the entry names another icon"
[ -f "$icon" ] || fail "no icon at $icon"
# A PNG's size sits in its header: width and height, 4 bytes each, from byte 16.
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
[ "$size" = 256x256 ] || fail "the icon is $size, installed as 256x256"
echo "install_test: ok"
