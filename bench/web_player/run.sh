#!/usr/bin/env bash
# The web player with 10,000 videos in headless Chromium slowed 4x (as a cheap phone), beside
# nginx's autoindex listing of the same folder in the same browser and run. Prints the time until
# the list is on screen and filterable, the time per filter keystroke, the page weight, and the
# ratios. Targets: list <= 1 s after navigation and <= 2x the listing's; <= 50 ms per keystroke.
#   bench/web_player/run.sh [BUILD_DIR] [VIDEOS] [ROUNDS] [trace]   (ROUNDS 0: only the traced round)
# With `trace`, one more round is traced and its busy time summarised per event and per keystroke
# (web_player_bench.py); LUMORA_BENCH_TRACE_FILE=path also keeps the raw trace for Perfetto, and
# LUMORA_BENCH_TRACE_RATE=1 traces unslowed: thread times the machine's load does not inflate.
# LUMORA_BENCH_FOLDERS=5000 spreads the videos over that many folders two levels deep (a hundred
# in each top folder), as a library of series is kept: the page then shows the top folder first and
# nginx lists the top folder.
# Runs as root inside a private pair of network namespaces (tests/support/in_lan) it makes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
videos=${2:-10000}
rounds=${3:-3}
trace=${4:-}

if [ -z "${LUMORA_LAN_SERVER_NS:-}" ]; then
  cmake --build "$build" --target lumora_headless >/dev/null
  exec "$root/tests/support/isolated" "$root/tests/support/in_lan" "$0" "$build" "$videos" "$rounds" "$trace"
fi

# From here on: inside the server namespace.
work=$(mktemp -d "${LUMORA_TEST_ROOT:-/tmp}/web-player-bench.XXXXXX")
runner_pid="" nginx_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill -TERM "$runner_pid" 2>/dev/null && wait "$runner_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
addr=$LUMORA_LAN_SERVER_ADDR
folder="$work/videos"
mkdir -p "$folder"
chmod 755 "$work" "$folder"

# Names of the kind a home folder holds; empty files are enough for a listing.
folders=${LUMORA_BENCH_FOLDERS:-0}
/usr/bin/python3 - "$folder" "$videos" "$folders" <<'EOF'
import os, sys
folder, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
leaves = []
for f in range(folders):
    leaf = os.path.join(folder, f"Series {f // 100 + 1}", f"Season {f % 100 + 1}")
    os.makedirs(leaf, exist_ok=True)
    leaves.append(leaf)
topics = ["Holiday", "Birthday", "Concert", "School play", "Garden", "Wedding", "Football match",
          "Road trip", "Christmas", "Beach day", "Hiking", "Grandma's visit"]
places = ["Lisbon", "Rome", "the lake", "home", "Paris", "the mountains", "Berlin", "the park"]
extensions = [".mp4", ".mp4", ".mkv", ".mov", ".webm", ".avi"]
for i in range(count):
    name = f"{topics[i % 12]} in {places[(i // 12) % 8]} {2000 + i % 25} - part {i // 96 + 1}{extensions[i % 6]}"
    open(os.path.join(leaves[i % len(leaves)] if leaves else folder, name), "w").close()
EOF
export LUMORA_BENCH_FOLDERS=$folders
LUMORA_BENCH_TOP_ENTRIES=$(find "$folder" -mindepth 1 -maxdepth 1 | wc -l)
export LUMORA_BENCH_TOP_ENTRIES

"$build/bin/lumora_headless" --folder "$folder" --state-dir "$work/state" --web-port 8470 >"$work/runner.log" 2>&1 &
runner_pid=$!

mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
user root;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen $addr:8480;
    location / { root $folder; autoindex on; }
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

for _ in $(seq 600); do grep -q "Web player: " "$work/runner.log" && break; sleep 0.05; done
web=$(grep -o "Web player: http://[^ ]*" "$work/runner.log" | head -1 | cut -d' ' -f3)
[ -n "$web" ] || { echo "the runner did not open its web port"; cat "$work/runner.log"; exit 1; }

ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/web_player_bench.py" \
  "$web" "http://$addr:8480/" "$videos" "$rounds" "$trace"
