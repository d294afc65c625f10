# shellcheck shell=bash
# What the shell tests share: bounds scaled by the run's time factor and waiting for a condition,
# as tests/support/python/lumora_test.py does for the Python tests. Sourced:
#   # shellcheck source=tests/support/shell/lumora_test.sh
#   . "$support/shell/lumora_test.sh"

# scaled SECONDS: a bound of SECONDS times LUMORA_TEST_TIME_FACTOR (2 on a 2-core machine, more in
# the sanitizer tree), in whole seconds rounded up, as `timeout`, `sleep` and gssdp-discover take
# it. A bound catches a stall; it never measures how fast this machine is.
scaled() {
  awk -v s="$1" -v f="${LUMORA_TEST_TIME_FACTOR:-1}" 'BEGIN { b = s * f; w = int(b); print (w < b ? w + 1 : w) }'
}

# Centiseconds since boot: a clock that no change of the date moves.
_lumora_now() {
  local up
  read -r up _ < /proc/uptime
  echo $((10#${up/./}))
}

# wait_until SECONDS COMMAND [ARGUMENTS...]: runs the command every 50 ms until it succeeds;
# returns 1 once SECONDS (scaled) have passed without that.
wait_until() {
  local limit deadline
  limit=$(awk -v s="$1" -v f="${LUMORA_TEST_TIME_FACTOR:-1}" 'BEGIN { printf "%d\n", s * f * 100 }')
  shift
  deadline=$(($(_lumora_now) + limit))
  until "$@"; do
    [ "$(_lumora_now)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# ended PID: the process has ended (or is a zombie its parent has not waited for yet).
ended() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat:0:1}" = Z ]
}
