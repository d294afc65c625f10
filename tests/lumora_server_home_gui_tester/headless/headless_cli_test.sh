#!/usr/bin/env bash
# The runner's command line: each case ends before anything touches the network.
#   headless_cli_test.sh RUNNER
set -u
runner=$1 failures=0
# shellcheck source=tests/support/shell/lumora_test.sh
. "$(dirname "$0")/../../support/shell/lumora_test.sh"
check() { # expected-status expected-text-in-output args...
  local status=$1 text=$2; shift 2
  # A case that hangs instead of ending is a failure of its own (status 124), not the whole run's.
  local output; output=$(timeout "$(scaled 30)" "$runner" "$@" 2>&1); local got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "FAIL: lumora_headless $* -> status $got (want $status), output: $output"; failures=$((failures + 1))
  fi
}
check 0 "--state-dir DIR" --help
check 1 "does not exist or is not a folder" --folder /nonexistent/videos
check 1 "does not exist or is not a folder" --folder /etc/hostname
check 2 "unknown option --bogus" --bogus
check 2 "missing its folder" --folder
check 2 "unknown option --folderx" --folderx /tmp
check 1 "does not exist or is not a folder" --folder=
check 0 "--web-port N" --help
check 0 "--no-dlna" --help
check 2 "unknown option --no-dlna=1" --no-dlna=1
check 2 "missing its port" --web-port
check 2 "port number from 0 to 65535, not 65536" --web-port 65536
check 2 "port number from 0 to 65535, not 80x" --web-port=80x
check 2 "port number from 0 to 65535, not -1" --web-port -1
[ "$failures" -eq 0 ] && echo PASS
exit "$failures"
