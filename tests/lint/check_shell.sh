#!/usr/bin/env bash
# Runs shellcheck over every tracked shell script: *.sh, and files without an extension whose
# shebang names a shell (tests/support/, .ci/run, the Debian maintainer scripts...).
# usage: check_shell.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
# shellcheck source=tests/lint/tracked_files.sh
. "$(dirname "$0")/tracked_files.sh"
require_checkout "$source"
command -v shellcheck >/dev/null || { echo "shellcheck is missing (scripts/install-deps.sh)" >&2; exit 1; }

mapfile -d '' files < <(tracked_files "$source" '*.sh'; tracked_scripts "$source" '^#!.*[/ ](ba|da)?sh( |$)')
cd "$source"
# Every severity, style included: what it reports in this tree is worth fixing, and a finding
# that is not is silenced on its own line with the reason.
if ! shellcheck --format=gcc --external-sources "${files[@]}"; then
  echo "shellcheck: findings above (fix, or '# shellcheck disable=SCxxxx # reason' on the line before)" >&2
  exit 1
fi
echo "shellcheck: ${#files[@]} scripts clean"
