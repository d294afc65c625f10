#!/usr/bin/env bash
# The TV media server of the real runner (server namespace) as TVs meet it (client namespace):
# gssdp-discover finds it, Net::UPnP browses the whole tree and reads a byte range, a stdlib-Python
# client checks the details, faults, limits and eventing; SIGTERM says byebye and closes port
# 1900; --no-dlna listens on nothing.
#   tv_media_server_lan_test.sh RUNNER    (run inside tests/support/in_lan)
set -euo pipefail
runner=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/shell/runner.sh
. "$here/../../../support/shell/runner.sh"
work=$(mktemp -d "${LUMORA_TEST_ROOT:-${TMPDIR:-/tmp}}/tv-lan.XXXXXX")
watcher_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  runner_end_quietly
  if [ -n "$watcher_pid" ]; then kill -TERM "$watcher_pid" 2>/dev/null || true; wait "$watcher_pid" 2>/dev/null || true; fi
  [ -n "${LUMORA_KEEP_TEST_ROOT:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; cat "$work/runner.log" 2>/dev/null || true; exit 1; }
in_client() { ip netns exec "$LUMORA_LAN_CLIENT_NS" "$@"; }

# SSDP's multicast group, on the pair's own link only.
ip route add 239.0.0.0/8 dev "$LUMORA_LAN_SERVER_IF"
in_client ip route add 239.0.0.0/8 dev "$LUMORA_LAN_CLIENT_IF"

videos="$work/videos"
mkdir -p "$videos/Shows/Some Show/Season 1" "$videos/Movies/Film (2010)"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$videos/Film.One.mp4"
printf '1\n00:00:00,000 --> 00:00:01,000\nHello\n' > "$videos/Film.One.en.srt"
# A film with a SubRip track of its own, which TVs get converted.
printf '1\n00:00:00,500 --> 00:00:02,000\nInside the film\n' > "$work/inside.srt"
ffmpeg -nostdin -loglevel error -i "$videos/Film.One.mp4" -i "$work/inside.srt" -map 0 -map 1 -c copy -c:s srt \
  -metadata:s:s:0 language=fre "$videos/Subbed.mkv"
# A table of names and places: escaping, bytes that are not UTF-8, nested folders.
for name in "A & <b> \"q\" 'x'.mp4" $'Caf\xe9 latin-1.mp4' "Shows/Some Show/Season 1/Some Show S01E01.mp4" \
            "Movies/Film (2010)/Film (2010).mp4" "Episode 10.mp4" "Episode 2.mp4"; do
  cp "$videos/Film.One.mp4" "$videos/$name"
done

# The first start picks the folder; later ones resume serving from the stored state, as a
# restarted service does.
folder_option=(--folder "$videos")
program=$runner
film_link_redirects() {
  [ "$(curl -s --max-time "$(scaled 5)" -o /dev/null -w '%{http_code}' \
         "http://$LUMORA_LAN_SERVER_ADDR:8470/files/Film.One.mp4")" = 307 ]
}
start_runner() {
  runner_start "$work/runner.log" "$program" "${folder_option[@]}" --state-dir "$work/state" --web-port 8470 "$@"
  folder_option=()
  runner_url > /dev/null || exit 1
  # Serving is whole once the video link is known (a stable link redirects to it): a stop while
  # the start is still under way is another test's matter.
  wait_until 30 film_link_redirects || fail "the stable link never redirected"
}
stop_runner() { runner_stop || exit 1; }
in_log() { grep -q "$1" "$work/runner.log"; }
listening_on_1900() { ss -Hulnp 'sport = :1900' | grep -c . || true; }

# --no-dlna: nothing on port 1900, no description port, nothing found.
start_runner --no-dlna
[ "$(listening_on_1900)" -eq 0 ] || fail "--no-dlna listens on 1900"
found=$(in_client gssdp-discover -i "$LUMORA_LAN_CLIENT_IF" --timeout "$(scaled 2)" -t urn:schemas-upnp-org:device:MediaServer:1 || true)
[[ "$found" != *"resource available"* ]] || fail "--no-dlna still answers: $found"
grep -q 'TV media server' "$work/runner.log" && fail "--no-dlna started the TV media server"
stop_runner

# Without its module beside it the runner still serves, and says why TVs cannot see it.
mkdir "$work/alone"
cp "$runner" "$work/alone/"
program="$work/alone/$(basename "$runner")"
start_runner
wait_until 5 in_log 'TV media server: cannot start' || fail "the TV media server neither started nor said why not"
grep -q 'TV media server: cannot start: the TV module .*/lumora_tv_media_server.so is missing' "$work/runner.log" \
  || fail "no word of the missing module"
[ "$(listening_on_1900)" -eq 0 ] || fail "listens on 1900 without its module"
stop_runner
program=$runner

start_runner
wait_until 5 in_log 'TV media server: "Lumora - [^"]*" at http://' || fail "the TV media server never started"
location=$(grep -o 'TV media server: "Lumora - [^"]*" at http://[^ ]*' "$work/runner.log" | sed 's/.* at //')
[[ "$location" == "http://$LUMORA_LAN_SERVER_ADDR:"* ]] || fail "not on the chosen address: $location"
udn=$(cat "$work/state/tv-media-server-udn")

found=$(in_client gssdp-discover -i "$LUMORA_LAN_CLIENT_IF" --timeout "$(scaled 3)" -t urn:schemas-upnp-org:device:MediaServer:1)
[[ "$found" == *"$udn::urn:schemas-upnp-org:device:MediaServer:1"* && "$found" == *"Location: ${location%/*}/"* ]] \
  || fail "gssdp-discover: $found"

# The runner lists the whole tree, hidden folders left out.
(cd "$videos" && find . \( -name '*.mp4' -o -name '*.mkv' \) -not -path '*/.*' -printf '%P\n') > "$work/expected"
in_client perl "$here/browse_tree.pl" "$work/expected" "$videos" || fail "Net::UPnP"
in_client /usr/bin/python3 "$here/tv_client.py" "$location" "$videos" "$LUMORA_LAN_CLIENT_ADDR" 8470 || fail "the Python client"

# SIGTERM: byebye seen, port 1900 closed; the next start is the same device. A control point
# reports a byebye only for a device it has already found, so the watcher must have found this
# one before the stop. Its lines are read as they come (line-buffered); `ip netns exec` and
# stdbuf replace themselves, so the pid is the watcher's own.
ip netns exec "$LUMORA_LAN_CLIENT_NS" stdbuf -oL gssdp-discover -i "$LUMORA_LAN_CLIENT_IF" -m all -t urn:schemas-upnp-org:device:MediaServer:1 \
  --timeout "$(scaled 60)" > "$work/byebye" 2>&1 &
watcher_pid=$!
watcher_saw() { grep -A1 "^resource $1\$" "$work/byebye" | grep -q "USN: *$udn::"; }
wait_until 10 watcher_saw available || fail "gssdp-discover never found the device: $(cat "$work/byebye")"
stop_runner
wait_until 10 watcher_saw unavailable || fail "no byebye: $(cat "$work/byebye")"
kill -TERM "$watcher_pid" 2>/dev/null || true
wait "$watcher_pid" || true
watcher_pid=
[ "$(listening_on_1900)" -eq 0 ] || fail "port 1900 still open"
start_runner
wait_until 5 in_log 'TV media server: "' || fail "the TV media server never started again"
[ "$(cat "$work/state/tv-media-server-udn")" = "$udn" ] || fail "a new UDN after a restart"
[ "$(listening_on_1900)" -gt 0 ] || fail "not listening after a restart"
stop_runner
echo "tv media server LAN test passed"
