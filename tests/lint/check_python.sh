#!/usr/bin/env bash
# Runs pyflakes over the tracked Python scripts (tests and benchmarks): unused imports and
# variables, undefined names, redefinitions, broken f-strings. Style is not checked (flake8 would):
# the scripts share no line length or layout yet, and a style pass over files other people are
# changing would cost more than it finds. pyflakes has no per-line silencing: fix what it finds.
# usage: check_python.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
# shellcheck source=tests/lint/tracked_files.sh
. "$(dirname "$0")/tracked_files.sh"
require_checkout "$source"
command -v pyflakes3 >/dev/null || { echo "pyflakes3 is missing (scripts/install-deps.sh)" >&2; exit 1; }

mapfile -d '' files < <(tracked_files "$source" '*.py'; tracked_scripts "$source" '^#!.*python')
cd "$source"
if ! pyflakes3 "${files[@]}"; then
  echo "pyflakes: findings above" >&2
  exit 1
fi
echo "pyflakes: ${#files[@]} scripts clean"
