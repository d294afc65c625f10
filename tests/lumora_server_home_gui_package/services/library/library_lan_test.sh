#!/usr/bin/env bash
# The library's tree on the real runner (server namespace), asked from the client namespace: a
# nested folder is listed, its video's stable link leads to the proxy, which serves its bytes, and
# a video copied into a sub-folder later is announced on the event stream and listed.
#   library_lan_test.sh RUNNER    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/shell/runner.sh
. "$here/../../../support/shell/runner.sh"
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/library-lan.XXXXXX")
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  runner_end_quietly
  [ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
videos="$work/videos"
mkdir -p "$videos/Shows/Some Show/Season 1" "$videos/Movies/Film (2010)"
printf '0123456789' > "$videos/Shows/Some Show/Season 1/Some Show S01E01.mkv"
printf 'film bytes' > "$videos/Movies/Film (2010)/Film (2010).mkv"
printf 'top' > "$videos/top.mp4"
ln -s .. "$videos/Shows/loop"

runner_start "$work/runner.log" "$runner" --folder "$videos" --state-dir "$work/state" --web-port 8470
url=$(runner_url)

status=0
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/library_lan_check.py" "$url" "$videos" || status=$?
! ended "$runner_pid" || { echo "the runner ended"; status=1; }
grep -q "The library skips $videos/Shows/loop: it leads to $videos," "$work/runner.log" \
  || { echo "the skipped link was not logged"; status=1; }
[ "$status" -eq 0 ] || cat "$work/runner.log"
exit "$status"
