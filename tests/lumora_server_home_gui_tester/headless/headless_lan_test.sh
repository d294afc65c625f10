#!/usr/bin/env bash
# End to end on a private LAN: lumora_headless serves a folder in the server namespace; a client
# made of independent parts finds it from the client namespace, gets its room and a file range.
# The runner is then stopped and started again without a folder: it resumes from its store.
# Last it is asked to end while it resumes, its proxy still starting: it ends cleanly all the same.
#   headless_lan_test.sh RUNNER SERVER_CODE    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1 code=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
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

start_runner() {
  "$runner" "$@" --state-dir "$work/state" > "$work/runner.log" 2>&1 &
  pid=$!
}

stop_runner() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "runner ended with $status"; cat "$work/runner.log"; exit 1; }
  # Only this namespace's processes: other tests may run proxies of their own meanwhile.
  proxies() { for p in $(ip netns pids "$LUMORA_LAN_SERVER_NS"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = proxy_vorn ] && echo "$p"; done; true; }
  for _ in $(seq 20); do [ -z "$(proxies)" ] && return 0; sleep 0.1; done
  fail "a proxy_vorn process outlived the runner: $(proxies)"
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
for _ in $(seq 1 500); do grep -q 'Web player: http' "$work/runner.log" && break; sleep 0.01; done
grep -q 'Web player: http' "$work/runner.log" || fail "the resumed run did not serve"
stop_runner
! grep -q 'did not give up in time' "$work/runner.log" || fail "the start under way outlived the stop"
echo "PASS"
