#!/usr/bin/env bash
# proxy_vorn beside nginx on the same folder, driven by wrk in one run:
#   (a) random 1 MiB ranges of a 1 GiB file, 64 connections
#   (b) the whole 1 GiB file, 4 connections
#   (c) a 4 KiB file, 64 connections (both log every request to a file)
#   (d) resident memory holding 1,000 idle keep-alive connections
#   (e) at an open-file limit of 1,024 (one nginx worker), 1,100 silent connections: processor
#       time while they are held, and how long a client arriving after them waits for its
#       answer (both servers drop a silent connection after 5 s)
# Prints each figure and the ratio proxy_vorn / nginx. Needs root (a private network namespace:
# proxy_vorn listens on every interface, so everything runs where only loopback exists).
#   bench/proxy_vorn/run.sh [BUILD_DIR] [SECONDS_PER_RUN] [ROUNDS]
# Each scenario alternates the servers ROUNDS times and keeps the best run of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
seconds=${2:-4}
rounds=${3:-3}

if [ -z "${LUMORA_BENCH_IN_NS:-}" ]; then
  exec unshare --net -- env LUMORA_BENCH_IN_NS=1 "$0" "$build" "$seconds" "$rounds"
fi
ip link set lo up

proxy_bin=$build/bin/proxy_vorn
[ -x "$proxy_bin" ] || { echo "no $proxy_bin: build first" >&2; exit 1; }
for tool in nginx wrk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/proxy_vorn_bench.XXXXXX")
nginx_pid='' proxy_pid='' holder_pid=''
cleanup() {
  for pid in $holder_pid $proxy_pid $nginx_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/videos" "$work/nginx"

echo "Writing a 1 GiB file in $work ..."
dd if=/dev/urandom of="$work/videos/big.mp4" bs=1M count=1024 status=none
head -c 4096 /dev/urandom > "$work/videos/small.mp4"
cat "$work/videos/big.mp4" > /dev/null  # both servers start from a warm page cache

nginx_port=18431 proxy_port=18432
cores=$(nproc)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $cores;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/access.log;
  sendfile on;
  keepalive_timeout 300s;
  keepalive_requests 100000000;
  types { video/mp4 mp4; }
  server {
    listen 127.0.0.1:$nginx_port;
    location /abc/video/ { alias $work/videos/; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
"$proxy_bin" -port=$proxy_port -videoPath="$work/videos/" -videoLocation=/abc/video/ \
  2> "$work/proxy.log" &
proxy_pid=$!
for port in $nginx_port $proxy_port; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done

# One wrk run; prints "<requests per second> <bytes per second> <errors>".
drive() {
  local port=$1 connections=$2 target=$3 script=$4
  wrk -t"$(( connections < 4 ? connections : 4 ))" -c"$connections" -d"${seconds}s" --timeout 60s \
    -s "$here/$script" "http://127.0.0.1:$port$target" | awk '/^RESULT/ { print $2, $3, $4 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

report() {
  local name=$1 unit=$2 nginx=$3 proxy=$4 target=$5 compare=$6
  local r
  r=$(ratio "$proxy" "$nginx")
  local verdict
  verdict=$(awk -v r="$r" -v t="$target" -v c="$compare" \
    'BEGIN { ok = (c == ">=") ? (r >= t) : (r <= t); print ok ? "met" : "MISSED" }')
  printf '%-44s nginx %14.1f  proxy_vorn %14.1f %-6s ratio %s (target %s %s: %s)\n' \
    "$name" "$nginx" "$proxy" "$unit" "$r" "$compare" "$target" "$verdict"
}

# Processor ticks (user and system) spent so far by the given processes.
ticks_of() { local sum=0 pid; for pid in "$@"; do sum=$((sum + $(awk '{ print $14 + $15 }' /proc/"$pid"/stat))); done; echo $sum; }
nginx_workers() { pgrep -P "$nginx_pid" | tr '\n' ' '; }

# Alternates the two servers for a few rounds and keeps each one's best round, so that a
# passing load on the machine does not decide the ratio. Below the ratio: each server's spread
# (worst and best round); the ratio of each proxy_vorn round to the nginx round just before it,
# the two closest in time and so under the most alike load; and each server's processor time per
# request (or per GiB), which a load elsewhere on the machine changes far less than the throughput.
scenario() {
  local name=$1 connections=$2 target=$3 script=$4 field=$5 unit=$6 goal=$7
  local -A runs=() cpu=()
  local paired='' paired_nginx=0
  for _ in $(seq "$rounds"); do
    for server in nginx proxy; do
      local port=$nginx_port pids
      pids=$(nginx_workers)
      if [ $server = proxy ]; then port=$proxy_port pids=$proxy_pid; fi
      local result value errors before after
      # shellcheck disable=SC2086 # one argument per process
      before=$(ticks_of $pids)
      result=$(drive $port "$connections" "$target" "$script")
      # shellcheck disable=SC2086
      after=$(ticks_of $pids)
      errors=$(echo "$result" | awk '{ print $3 }')
      [ "$errors" = 0 ] || echo "  warning: $server had $errors errors in $name" >&2
      value=$(echo "$result" | awk -v f="$field" '{ print (f == "rps") ? $1 : $2 / 1048576 }')
      runs[$server]+="$value "
      if [ $server = nginx ]; then paired_nginx=$value; else paired+="$(ratio "$value" "$paired_nginx") "; fi
      # Processor time per request in microseconds, or per GiB in milliseconds.
      cpu[$server]+="$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v v="$value" -v s="$seconds" \
        -v f="$field" 'BEGIN { c = t / hz; print (v > 0) ? ((f == "rps") ? c * 1e6 / (v * s) : c * 1e3 * 1024 / (v * s)) : 0 }') "
    done
  done
  local best_n best_p
  best_n=$(echo "${runs[nginx]}" | tr ' ' '\n' | sort -g | tail -1)
  best_p=$(echo "${runs[proxy]}" | tr ' ' '\n' | sort -g | tail -1)
  report "$name" "$unit" "$best_n" "$best_p" "$goal" ">="
  local per; per=$([ "$field" = rps ] && echo "us/req" || echo "ms/GiB")
  printf '%-44s nginx %s  proxy_vorn %s\n' "    rounds, worst..best" "$(spread "${runs[nginx]}")" "$(spread "${runs[proxy]}")"
  printf '%-44s %s (median %s)\n' "    ratio of each round to the nginx one before" "$paired" "$(median "$paired" %.2f)"
  printf '%-44s nginx %s  proxy_vorn %s %s\n' "    processor time, median" "$(median "${cpu[nginx]}")" \
    "$(median "${cpu[proxy]}")" "$per"
}
spread() { echo "$1" | tr ' ' '\n' | sort -g | awk 'NF { v[n++] = $1 } END { printf "%.1f..%.1f (%.0f%%)", v[0], v[n-1], (v[n-1] > 0) ? 100 * (v[n-1] - v[0]) / v[n-1] : 0 }'; }
median() { echo "$1" | tr ' ' '\n' | sort -g | awk -v f="${2:-%.1f}" 'NF { v[n++] = $1 } END { printf f, (n % 2) ? v[int(n/2)] : (v[n/2-1] + v[n/2]) / 2 }'; }

echo "Each scenario: ${rounds} rounds of ${seconds}s per server, best kept; $cores cores; wrk on the same machine."
echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
scenario "(a) random 1 MiB ranges of 1 GiB, 64 conns" 64 /abc/video/big.mp4 random_range.lua rps req/s 1.0
scenario "(b) whole 1 GiB file, 4 conns" 4 /abc/video/big.mp4 plain.lua bps MiB/s 1.0
scenario "(c) 4 KiB file, 64 conns, logging" 64 /abc/video/small.mp4 plain.lua rps req/s 1.0
echo "Load average after (a)..(c): $(cut -d' ' -f1-3 /proc/loadavg)"

# (d) Resident memory: every process of the server, with 1,000 idle keep-alive connections.
rss_of() { awk '/^VmRSS:/ { sum += $2 } END { print sum + 0 }' "$@" 2>/dev/null; }
nginx_processes() { echo /proc/"$nginx_pid"/status; for child in $(pgrep -P "$nginx_pid"); do echo /proc/"$child"/status; done; }
# Holds 1,000 connections on a port; prints the server's RSS in KiB meanwhile.
held_rss() {
  local port=$1; shift
  rm -f "$work/held"
  /usr/bin/python3 "$here/hold_connections.py" "$port" 1000 /abc/video/small.mp4 > "$work/held" &
  holder_pid=$!
  for _ in $(seq 600); do grep -q ready "$work/held" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$work/held" || { echo "could not hold 1,000 connections on $port" >&2; exit 1; }
  rss_of "$@"
  kill "$holder_pid"; wait "$holder_pid" 2>/dev/null || true
  holder_pid=
}
mapfile -t nginx_status < <(nginx_processes)
nginx_rss=$(held_rss "$nginx_port" "${nginx_status[@]}")
proxy_rss=$(held_rss $proxy_port /proc/"$proxy_pid"/status)
nginx_mib=$(awk -v k="$nginx_rss" 'BEGIN { print k / 1024 }')
proxy_mib=$(awk -v k="$proxy_rss" 'BEGIN { print k / 1024 }')
r=$(ratio "$proxy_rss" "$nginx_rss")
printf '%-44s nginx %14.1f  proxy_vorn %14.1f %-6s ratio %s (target <= 1.0: %s)\n' \
  "(d) RSS, 1,000 idle keep-alive conns" "$nginx_mib" "$proxy_mib" MiB "$r" \
  "$(awk -v r="$r" 'BEGIN { print (r <= 1.0) ? "met" : "MISSED" }')"
echo "(nginx counts the master and its $cores workers; proxy_vorn is one process with $cores threads)"

# (e) More silent connections than descriptors. Each server runs a second time, alone at an
# open-file limit of 1,024 that it cannot raise, dropping request heads that take over 5 s.
limit_port_n=18433 limit_port_p=18434
mkdir -p "$work/nginx-limit"
cat > "$work/nginx-limit/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile 1024;
pid $work/nginx-limit/nginx.pid;
error_log $work/nginx-limit/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  client_header_timeout 5s;
  types { video/mp4 mp4; }
  server {
    listen 127.0.0.1:$limit_port_n;
    location /abc/video/ { alias $work/videos/; }
  }
}
CONF
# Prints "<processor seconds per second while held> <seconds until a later client is answered>".
limit_probe() {
  local port=$1; shift
  rm -f "$work/held"
  /usr/bin/python3 "$here/hold_connections.py" "$port" 1100 - > "$work/held" &
  holder_pid=$!
  for _ in $(seq 600); do grep -q ready "$work/held" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$work/held" || { echo "could not open 1,100 connections on $port" >&2; exit 1; }
  sleep 0.5
  local before after waited
  before=$(ticks_of "$@"); sleep 2; after=$(ticks_of "$@")
  waited=$(curl -s -o /dev/null --max-time 60 -w '%{time_total}' "http://127.0.0.1:$port/abc/video/small.mp4" || echo 60)
  kill "$holder_pid"; wait "$holder_pid" 2>/dev/null || true
  holder_pid=
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v w="$waited" 'BEGIN { printf "%.3f %.2f\n", t / hz / 2, w }'
}
prlimit --nofile=1024:1024 nginx -p "$work/nginx-limit" -c "$work/nginx-limit/nginx.conf" -g 'daemon off;' &
limit_nginx=$!
prlimit --nofile=1024:1024 "$proxy_bin" -port=$limit_port_p -videoPath="$work/videos/" \
  -videoLocation=/abc/video/ -headTimeout=5 2> "$work/proxy-limit.log" &
limit_proxy=$!
nginx_pid="$nginx_pid $limit_nginx" proxy_pid="$proxy_pid $limit_proxy"
for port in $limit_port_n $limit_port_p; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done
read -r nginx_cpu nginx_wait <<< "$(limit_probe $limit_port_n $limit_nginx $(pgrep -P "$limit_nginx"))"
read -r proxy_cpu proxy_wait <<< "$(limit_probe $limit_port_p $limit_proxy)"
printf '%-44s nginx %14.3f  proxy_vorn %14.3f %-6s\n' "(e) 1,100 silent conns at 1,024 fds: CPU" \
  "$nginx_cpu" "$proxy_cpu" "s/s"
r=$(ratio "$proxy_wait" "$nginx_wait")
printf '%-44s nginx %14.2f  proxy_vorn %14.2f %-6s ratio %s (target <= 1.5: %s)\n' \
  "(e) ... a later client answered after" "$nginx_wait" "$proxy_wait" s "$r" \
  "$(awk -v r="$r" 'BEGIN { print (r <= 1.5) ? "met" : "MISSED" }')"
