#!/usr/bin/env bash
# The hostile-network probes against the real runner, in a private namespace pair:
# idle sockets at an open-file limit of 1,024, proxy_vorn killed while streaming, the log after
# 20 frames of 1 MiB.
#   bench/hardening/run.sh [BUILD_DIR]        (as root)
# LUMORA_PROBE_NOFILE=SOFT:HARD sets the runner's open-file limits (default 1024:1024, so raising the
# soft limit gains nothing and the exhausted path is what is measured).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
if [ -z "${LUMORA_LAN_SERVER_NS:-}" ]; then
  exec "$here/../../tests/support/in_lan" "$0" "$build"
fi
work=$(mktemp -d)
runner_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() { [ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/videos" "$work/home"
head -c $((8 * 1024 * 1024)) /dev/urandom > "$work/videos/film.mp4"

HOME="$work/home" XDG_RUNTIME_DIR="$work/home" prlimit --nofile="${LUMORA_PROBE_NOFILE:-1024:1024}" \
  "$build/bin/lumora_headless" --folder "$work/videos" --state-dir "$work/state" > "$work/runner.log" 2>&1 &
runner_pid=$!
for _ in $(seq 100); do grep -q "Web player: " "$work/runner.log" && break; sleep 0.1; done
port=$(sed -n 's/.*WebSocket server .* started on port \([0-9]*\)\..*/\1/p' "$work/runner.log" | head -1)
[ -n "$port" ] || { echo "the runner did not start"; cat "$work/runner.log"; exit 1; }
echo "runner $runner_pid on $LUMORA_LAN_SERVER_ADDR:$port, open-file limit $(prlimit --pid "$runner_pid" --nofile --noheadings -o SOFT)"
status=0
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/probe.py" \
  "$LUMORA_LAN_SERVER_ADDR" "$port" "$runner_pid" "$work/runner.log" || status=$?
[ -z "${LUMORA_PROBE_SHOW_LOG:-}" ] || grep -v "HttpRequest" "$work/runner.log" | tail -40
exit "$status"
