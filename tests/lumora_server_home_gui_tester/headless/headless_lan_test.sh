#!/usr/bin/env bash
# End to end on a private LAN: lumora_headless serves a folder in the server namespace; a client
# made of independent parts finds it from the client namespace, gets its room and a file range.
# The runner is then stopped and started again without a folder: it resumes from its store.
# Last it is asked to end while it resumes, its proxy still starting: it ends cleanly all the same.
#   headless_lan_test.sh RUNNER SERVER_CODE    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1 code=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/shell/runner.sh
. "$here/../../support/shell/runner.sh"
work=$(mktemp -d)
trap 'runner_end_quietly; rm -rf "$work"' EXIT
videos="$work/My Videos"
mkdir -p "$videos"
printf '0123456789abcdefghij' > "$videos/a.mp4"
printf 'matroska' > "$videos/b.mkv"
printf 'not a video' > "$videos/notes.txt"

fail() { echo "FAIL: $*"; echo "--- runner log"; cat "$work/runner.log"; exit 1; }

client() {
  ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/lan_client.py" "$code" a.mp4 \
    "$(printf 'abcdef' | od -An -tx1 | tr -d ' \n')" 10 a.mp4 b.mkv
}

start_runner() { runner_start "$work/runner.log" "$runner" "$@" --state-dir "$work/state"; }

# Only this namespace's processes: other tests may run proxies of their own meanwhile.
proxies() {
  for p in $(ip netns pids "$LUMORA_LAN_SERVER_NS"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = proxy_vorn ] && echo "$p"
  done
  true
}
no_proxies() { [ -z "$(proxies)" ]; }

stop_runner() {
  runner_stop || exit 1
  wait_until 2 no_proxies || fail "a proxy_vorn process outlived the runner: $(proxies)"
}

start_runner --folder "$videos"
first=$(client) || fail "client against the first run"
echo "first run: $first"
stop_runner

start_runner
second=$(client) || fail "client against the resumed run"
echo "resumed run: $second"
stop_runner

# Serving is announced before the proxy is up: the copy of the proxy an earlier run left behind
# is replaced first, which takes a moment.
start_runner
runner_url > /dev/null || fail "the resumed run did not serve"
stop_runner
! grep -q 'did not give up in time' "$work/runner.log" || fail "the start under way outlived the stop"
echo "PASS"
