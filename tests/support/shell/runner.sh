# shellcheck shell=bash
# The real runner (lumora_headless) started in the background by a shell test, as the Python tests'
# browser_session.Runner does: serving once it logs its web player's address, a failure if it ends
# first. Sourced (it sources lumora_test.sh):
#   # shellcheck source=tests/support/shell/runner.sh
#   . "$support/shell/runner.sh"
# Sets runner_pid and runner_log.

# shellcheck source=tests/support/shell/lumora_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/lumora_test.sh"

runner_pid=
runner_log=

# runner_start LOG COMMAND [ARGUMENTS...]: runs the runner (or a command that execs it) in the
# background, its output in LOG.
runner_start() {
  runner_log=$1
  shift
  "$@" > "$runner_log" 2>&1 &
  runner_pid=$!
}

_runner_url_or_end() {
  grep -q 'Web player: http://[^ ]*/' "$runner_log" || ended "$runner_pid"
}

# runner_url: waits for the runner's web player address and prints it; fails, with its log on
# standard error, if the runner ends first or logs nothing within 30 s (scaled).
runner_url() {
  local bound=30
  wait_until "$bound" _runner_url_or_end \
    || { echo "the runner did not log its web player address within $(scaled "$bound") s"; cat "$runner_log"; return 1; } >&2
  grep -q 'Web player: http://[^ ]*/' "$runner_log" \
    || { echo "the runner ended before its web port opened"; cat "$runner_log"; return 1; } >&2
  grep -o 'Web player: http://[^ ]*/' "$runner_log" | tail -1 | cut -d' ' -f3
}

# runner_stop: SIGTERM; the runner must end with status 0 within 30 s (scaled), or its log goes to
# standard error.
runner_stop() {
  local status=0 bound=30
  kill -TERM "$runner_pid"
  wait_until "$bound" ended "$runner_pid" \
    || { echo "the runner still runs $(scaled "$bound") s after SIGTERM"; cat "$runner_log"; return 1; } >&2
  wait "$runner_pid" || status=$?
  runner_pid=
  [ "$status" -eq 0 ] || { echo "the runner ended with status $status on SIGTERM"; cat "$runner_log"; return 1; } >&2
}

# runner_end_quietly: for an EXIT trap: ends a runner still running, whatever it says; one that
# does not end on SIGTERM is killed, so the trap itself never hangs.
runner_end_quietly() {
  if [ -n "$runner_pid" ]; then
    kill -TERM "$runner_pid" 2>/dev/null || true
    wait_until 30 ended "$runner_pid" || kill -KILL "$runner_pid" 2>/dev/null || true
    wait "$runner_pid" 2>/dev/null || true
    runner_pid=
  fi
}
