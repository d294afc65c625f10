#!/usr/bin/env bash
# A flood of 1,100 idle connections to the announced port while lumora_headless starts at an
# open-file limit of 1,024: the steps refused for want of descriptors (the web port, the video
# proxy) are done once the flood has gone, so a client app gets its room with a working link and
# the web player is offered.
#   headless_start_flood_lan_test.sh RUNNER SERVER_CODE    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1 code=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/shell/runner.sh
. "$here/../../support/shell/runner.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true; rm -rf "$work"' EXIT
mkdir -p "$work/videos"
printf '0123456789abcdefghij' > "$work/videos/a.mp4"

fail() { echo "FAIL: $*"; echo "--- runner log"; grep -v "HttpRequest" "$work/runner.log" | cut -c1-300; exit 1; }

touch "$work/runner.log"
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/start_flood.py" \
  "$LUMORA_LAN_SERVER_ADDR" "$work/runner.log" > "$work/flood.log" 2>&1 &
flood_pid=$!
# shellcheck disable=SC2016 # expanded by the inner shell
runner_start "$work/runner.log" bash -c 'ulimit -n 1024 && exec "$@"' limited \
  "$runner" --folder "$work/videos" --state-dir "$work/state"
wait "$flood_pid" || { cat "$work/flood.log"; fail "the flood did not reach the start"; }

# Bounded: a room request that waits for a link never ends by itself.
room=$(timeout "$(scaled 60)" ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/lan_client.py" "$code" a.mp4 \
  "$(printf 'abcdef' | od -An -tx1 | tr -d ' \n')" 10 a.mp4) || fail "no room with a working link after the flood"
echo "after the flood: $room"
grep -q "Web player: http://$LUMORA_LAN_SERVER_ADDR:" "$work/runner.log" || fail "the web player was never offered"
runner_stop 2> /dev/null || fail "the runner did not end with status 0 on SIGTERM"
echo "PASS"
