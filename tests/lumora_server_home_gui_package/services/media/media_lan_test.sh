#!/usr/bin/env bash
# The media routes of the real runner (server namespace), asked from the client namespace, with
# videos made here by ffmpeg: the details fill in, a broken file ends "unknown" while the others
# are read, thumbnails are JPEGs, nothing outside the listed videos is reachable, and files added
# or rewritten later are read too.
#   media_lan_test.sh RUNNER FIXTURE_SCRIPT    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/shell/runner.sh
. "$here/../../../support/shell/runner.sh"
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/media-lan.XXXXXX")
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  runner_end_quietly
  [ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
videos="$work/videos"
"$fixtures" "$videos"
cp "$videos/hevc.mkv" "$videos/Holiday 100% #1.mkv"
printf 'secret' > "$work/outside.mp4"

# The runner's cache is this run's own (isolated gives a fresh XDG_CACHE_HOME).
runner_start "$work/runner.log" "$runner" --folder "$videos" --state-dir "$work/state" --web-port 8470
url=$(runner_url)

status=0
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/media_lan_check.py" "$url" "$videos" || status=$?
! ended "$runner_pid" || { echo "the runner ended"; status=1; }
[ "$status" -eq 0 ] || cat "$work/runner.log"
exit "$status"
