#!/usr/bin/env bash
# WebSocket load: CLIENTS concurrent connections on 127.0.0.1, each sending one createRoom against
# a list of VIDEOS videos (all sent at once, once everybody is connected), then holding the
# connection through several heartbeats. The same clients then run against a bare Qt WebSocket
# server that answers every message with a text of the same size as the room envelope. Prints
# p50/p99 answer latency, failures and resident memory of each, and the ratios.
# Target: p99 <= 1.5x the echo's, no failures.
#   bench/web_socket/run.sh [BUILD_DIR] [CLIENTS] [VIDEOS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
clients=${2:-1000}
videos=${3:-1000}
rounds=${4:-3}
heartbeat_ms=1000
hold_ms=3500
cmake --build "$build" --target web_socket_bench >/dev/null
bench=$build/bench/web_socket_bench
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-ws-bench.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server in the background (its arguments after the role), waits for its port.
start_server() {
  "$bench" "$@" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(awk '/^port /{print $2}' "$work/server.out")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "server $1 did not start" >&2
  cat "$work/server.err" >&2
  exit 1
}
stop_server() {
  if kill "$server_pid"; then wait "$server_pid" || true; fi
  server_pid=
}
rss_kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

# One round against the running server: the client's line, then the server's peak RSS in KiB.
measure() {
  timeout 120 "$bench" client "$port" "$clients" "$hold_ms"
  echo " $(rss_kib "$server_pid" VmHWM)"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

lumora_lines=() echo_lines=() reply_bytes=0
for ((r = 0; r < rounds; r++)); do
  start_server lumora "$videos" "$heartbeat_ms" "$work/app_logs.txt"
  lumora_lines+=("$(measure | tr -d '\n')")
  stop_server
  reply_bytes=$(echo "${lumora_lines[-1]}" | awk '{print $7}')
  start_server echo "$reply_bytes"
  echo_lines+=("$(measure | tr -d '\n')")
  stop_server
done

report() { # name, lines...
  local name=$1; shift
  printf '%s\n' "$@" >"$work/$name.lines"
  col() { awk -v c="$1" '{print $c}' "$work/$name.lines" | median; }
  failed=$(awk '{s += $3} END {print s}' "$work/$name.lines")
  printf '%-7s p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  failures %d  fewest heartbeats %s  peak RSS %6.1f MiB\n' \
    "$name" "$(col 4)" "$(col 5)" "$(col 6)" "$failed" "$(col 8)" "$(awk -v k="$(col 9)" 'BEGIN {print k / 1024}')"
}
echo "$clients clients on 127.0.0.1, createRoom against $videos videos (answer $reply_bytes bytes)," \
     "held ${hold_ms} ms with a ${heartbeat_ms} ms heartbeat; medians of $rounds rounds"
report lumora "${lumora_lines[@]}"
report echo "${echo_lines[@]}"
l99=$(printf '%s\n' "${lumora_lines[@]}" | awk '{print $5}' | median)
e99=$(printf '%s\n' "${echo_lines[@]}" | awk '{print $5}' | median)
l50=$(printf '%s\n' "${lumora_lines[@]}" | awk '{print $4}' | median)
e50=$(printf '%s\n' "${echo_lines[@]}" | awk '{print $4}' | median)
awk -v a="$l50" -v b="$e50" 'BEGIN {printf "ratio lumora/echo p50: %.2f\n", a / b}'
awk -v a="$l99" -v b="$e99" 'BEGIN {printf "ratio lumora/echo p99: %.2f (target <= 1.50)\n", a / b}'
