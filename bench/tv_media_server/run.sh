#!/usr/bin/env bash
# The TV media server beside MiniDLNA (Debian's minidlna, unpacked into a temporary folder and
# run only in the server namespace) on the same folder of VIDEOS videos: Browse of the container
# holding them all, in pages of 50 as TVs ask, time per page of each and the ratio; then memory:
# the runner's resident size with and without its TV media server, and MiniDLNA's.
#   bench/tv_media_server/run.sh [BUILD_DIR] [VIDEOS] [ROUNDS]
# Runs as root inside a private pair of network namespaces (tests/support/in_lan) it makes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
videos=${2:-10000}
rounds=${3:-3}

if [ -z "${LUMORA_LAN_SERVER_NS:-}" ]; then
  cmake --build "$build" --target lumora_headless >/dev/null
  # MiniDLNA, never installed: unpacked into a temporary folder with the two libraries this
  # machine may lack, here, where the package mirror is reachable; it runs only in the namespace.
  minidlna=$(mktemp -d "${TMPDIR:-/tmp}/minidlna.XXXXXX")
  trap 'rm -rf "$minidlna"' EXIT
  (cd "$minidlna" && apt-get download -q minidlna libid3tag0 libexif12 >/dev/null 2>&1 \
    && for deb in ./*.deb; do dpkg-deb -x "$deb" root; done)
  chmod 755 "$minidlna"
  "$root/tests/support/isolated" "$root/tests/support/in_lan" env LUMORA_BENCH_MINIDLNA="$minidlna/root" \
    "$0" "$build" "$videos" "$rounds"
  exit
fi

# From here on: inside the server namespace.
work=$(mktemp -d "${LUMORA_TEST_ROOT:-/tmp}/tv-media-server-bench.XXXXXX")
runner_pid="" mini_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill -TERM "$runner_pid" 2>/dev/null && wait "$runner_pid" 2>/dev/null
  [ -n "$mini_pid" ] && kill -TERM "$mini_pid" 2>/dev/null && wait "$mini_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# SSDP's multicast group, on the pair's own link only (in_lan names the links).
server_link=${LUMORA_LAN_SERVER_IF:?} client_link=${LUMORA_LAN_CLIENT_IF:?}
ip route add 239.0.0.0/8 dev "$server_link"
ip netns exec "$LUMORA_LAN_CLIENT_NS" ip route add 239.0.0.0/8 dev "$client_link"
addr=$LUMORA_LAN_SERVER_ADDR

mini="$LUMORA_BENCH_MINIDLNA/usr/sbin/minidlnad"
libraries="$LUMORA_BENCH_MINIDLNA/usr/lib/x86_64-linux-gnu"
mkdir -p "$work/minidlna"

# One small real film, hard-linked under VIDEOS names, so both servers read real files.
folder="$work/videos"
mkdir -p "$folder"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 2 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/film.mp4"
/usr/bin/python3 - "$folder" "$videos" "$work/film.mp4" <<'PY'
import os, sys
folder, count, film = sys.argv[1], int(sys.argv[2]), sys.argv[3]
topics = ["Holiday", "Birthday", "Concert", "School play", "Garden", "Wedding", "Football match",
          "Road trip", "Christmas", "Beach day", "Hiking", "Grandma's visit"]
places = ["Lisbon", "Rome", "the lake", "home", "Paris", "the mountains", "Berlin", "the park"]
for i in range(count):
    os.link(film, os.path.join(folder, f"{topics[i % 12]} in {places[(i // 12) % 8]} {2000 + i % 25} - part {i // 96 + 1}.mp4"))
PY

resident() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
start_runner() {
  "$build/bin/lumora_headless" --folder "$folder" --state-dir "$work/state" --web-port 8470 "$@" >"$work/runner.log" 2>&1 &
  runner_pid=$!
  for _ in $(seq 1 600); do grep -q 'Web player: http://' "$work/runner.log" && return 0; sleep 0.1; done
  echo "the runner never served"; exit 1
}
stop_runner() { kill -TERM "$runner_pid"; wait "$runner_pid" || true; runner_pid=""; }

# The runner without its TV media server, settled, for the memory it costs.
start_runner --no-dlna
sleep 20
without=$(resident "$runner_pid")
stop_runner

start_runner
location=""
for _ in $(seq 1 200); do
  location=$(grep -o 'TV media server: "[^"]*" at http://[^ ]*' "$work/runner.log" | sed 's/.* at //' || true)
  [ -n "$location" ] && break
  sleep 0.1
done
[ -n "$location" ] || { echo "the TV media server never started"; cat "$work/runner.log"; exit 1; }

cat >"$work/minidlna/minidlna.conf" <<CONF
media_dir=V,$folder
db_dir=$work/minidlna/db
log_dir=$work/minidlna/log
port=8200
network_interface=$server_link
friendly_name=MiniDLNA bench
inotify=no
notify_interval=900
CONF
mkdir -p "$work/minidlna/db" "$work/minidlna/log"
LD_LIBRARY_PATH="$libraries" "$mini" -f "$work/minidlna/minidlna.conf" -P "$work/minidlna/pid" -R -S >"$work/minidlna/out.log" 2>&1 &
mini_pid=$!

echo "Browse of $videos videos in pages of 50, $rounds rounds (one connection per request):"
ip netns exec "$LUMORA_LAN_CLIENT_NS" /usr/bin/python3 "$here/tv_browse_bench.py" "$videos" "$rounds" \
  "lumora=$location" "minidlna=http://$addr:8200/rootDesc.xml"
sleep 1
with=$(resident "$runner_pid")
mini_resident=$(resident "$mini_pid")
echo "Memory with $videos videos (resident, KiB): runner $with, runner without TV media server $without," \
  "TV media server's share $((with - without)), minidlnad $mini_resident"
awk -v a=$((with - without)) -v b="$mini_resident" \
  'BEGIN { printf "Ratio of the TV media server\047s share to minidlnad: %.2f\n", a / b }'
