#!/usr/bin/env bash
# Pictures of the web player for the README, at phone and desktop sizes, against the real runner.
#   tests/support/isolated tests/support/in_lan \
#     tests/lumora_server_home_gui_package/services/web_player/web_player_screenshots.sh RUNNER OUT_DIR
set -euo pipefail
runner=$1 out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/web-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
videos="$work/videos"
mkdir -p "$videos"
# Sparse files: real sizes in the list, no space on disk.
while IFS='|' read -r size name; do truncate -s "$size" "$videos/$name"; done <<'EOF_LIST'
734003200|Holiday in Lisbon.mp4
52428800|Birthday.mkv
1610612736|Concert 2024.webm
335544320|School play.mp4
92274688|Garden time-lapse.mov
429916160|Old camera tape.avi
2254857830|Wedding - part 1.mp4
2040109465|Wedding - part 2.mp4
157286400|Football final.mp4
EOF_LIST
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/web_player_screenshots.py" "$runner" "$videos" "$work" "$out"
