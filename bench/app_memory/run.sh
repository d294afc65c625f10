#!/usr/bin/env bash
# The desktop app's memory beside a bare Qt Quick program (bare_window: one window of the app's
# size with a rectangle and a text), both on the same virtual display with a tray host (trayer),
# each run with a throwaway HOME, inside a private network pair (App serves there). Rounds
# alternate the programs; medians are printed.
#   - shown:   App on a first start (no folder, server stopped), window shown and settled;
#   - serving: App serving VIDEOS video files (stored as running), their details read, window
#              hidden in the tray for HIDDEN seconds.
# Targets: shown <= 1.3x bare, serving hidden <= 1.1x bare (resident memory). Also printed: the
# times from start to the first window and to serving (web port answering), for comparisons
# between builds.
#   bench/app_memory/run.sh [BUILD_DIR] [ROUNDS] [VIDEOS] [HIDDEN]
# APP_MEMORY_KEEP_SMAPS=DIR keeps each measurement's /proc/PID/smaps; APP_MEMORY_HEAPTRACK=DIR
# runs App under heaptrack (see measure.py). APP_MEMORY_BEFORE=BUILD_DIR measures that build's App
# too, in the same rounds (the two builds in turns, which goes first alternating), so a change is
# judged on the same machine load; each build's App is set against its own bare window.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-3}
count=${3:-1000}
hidden=${4:-60}
# App loads its native plug-in when it is beside it: it is part of what is measured.
cmake --build "$build" --target App lumora_server_home_gui_package_plugin bare_window stored_state_tool >/dev/null
before=${APP_MEMORY_BEFORE:+$(cd "$APP_MEMORY_BEFORE" && pwd)}
[ -z "$before" ] || cmake --build "$before" --target App lumora_server_home_gui_package_plugin bare_window >/dev/null
state_tool=$(find "$build/tests" -name stored_state_tool -type f -perm -u+x | head -1)

work=$(mktemp -d "${TMPDIR:-/tmp}/app-memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
"$root/tests/lumora_media_probe/make_media_fixtures.sh" "$work/fixtures"
mkdir "$work/videos"
fixtures=(h264_aac.mp4 h264_ac3.mkv hevc.mkv)
for i in $(seq 1 "$count"); do
  source=${fixtures[$((i % 3))]}
  cp "$work/fixtures/$source" "$work/videos/$(printf 'Family holiday in Lisbon, part %04d (2019).%s' "$i" "${source##*.}")"
done

echo "videos: $count, hidden for ${hidden} s, rounds: $rounds, load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
measure() { # BUILD ROUNDS_FILE
  "$root/tests/support/isolated" "$root/tests/support/in_lan" "$root/tests/support/private_x11" \
    "$root/tests/support/on_display" /usr/bin/python3 "$root/bench/app_memory/measure.py" \
    "$1/bench/bare_window" "$1/bin/App" "$state_tool" "$work/videos" "$hidden" >>"$2"
}
for round in $(seq 1 "$rounds"); do
  if [ -n "$before" ] && [ $((round % 2)) -eq 1 ]; then
    measure "$before" "$work/rounds.before"
    echo "round $round, before: $(tail -1 "$work/rounds.before")"
  fi
  measure "$build" "$work/rounds"
  echo "round $round: $(tail -1 "$work/rounds")"
  if [ -n "$before" ] && [ $((round % 2)) -eq 0 ]; then
    measure "$before" "$work/rounds.before"
    echo "round $round, before: $(tail -1 "$work/rounds.before")"
  fi
done

summary() { # ROUNDS_FILE
/usr/bin/python3 - "$1" <<'PY'
import json, statistics, sys
rounds = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
median = lambda key, field: statistics.median(r[key][field] for r in rounds)
bare = median("bare", "rss")
print(f"{'':34s} {'resident':>9s} {'anonymous':>10s} {'ratio':>7s}")
print(f"{'bare Qt Quick window':34s} {bare:7.1f} MB {median('bare', 'anon'):8.1f} MB")
for key, label, target in [("shown", "App, window shown", 1.3), ("servingShown", "App serving, window shown", None),
                           ("serving", "App serving, hidden", 1.1)]:
    rss = median(key, "rss")
    aim = f" (target <= {target}x)" if target else ""
    print(f"{label:34s} {rss:7.1f} MB {median(key, 'anon'):8.1f} MB {rss / bare:6.2f}x{aim}")
times = lambda key: statistics.median(r[key] for r in rounds)
print(f"App: first window {times('firstWindowSeconds'):.2f} s, serving {times('servingSeconds'):.2f} s, "
      f"details of every video read {times('detailsSeconds'):.2f} s after start (medians)")
PY
}
if [ -n "$before" ]; then
  echo "before ($before):"
  summary "$work/rounds.before"
  echo "this build ($build):"
fi
summary "$work/rounds"
