#!/usr/bin/env bash
# Every tracked C++ file is laid out as clang-format 14 writes it with the top-level
# .clang-format. To fix: git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i
# usage: check_format.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
# shellcheck source=tests/lint/tracked_files.sh
. "$(dirname "$0")/tracked_files.sh"
require_checkout "$source"
command -v clang-format-14 >/dev/null || { echo "clang-format-14 is missing (scripts/install-deps.sh)" >&2; exit 1; }

mapfile -d '' files < <(tracked_files "$source" '*.cpp' '*.hpp' '*.h')
cd "$source"
# Batches in parallel; xargs exits non-zero when any batch found a difference.
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 25 -P "$(nproc)" clang-format-14 --dry-run --Werror; then
  echo "clang-format: the files above differ from .clang-format's layout (clang-format -i FILE)" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files as .clang-format lays them out"
