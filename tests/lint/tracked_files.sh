# shellcheck shell=bash
# Sourced by the lint checks: which tracked files of the source tree to check.

# require_checkout SOURCE_DIR: a tree without git (an unpacked release) has no list of tracked
# files, so the check is skipped (exit 77, which CTest reports as skipped).
require_checkout() {
  if ! git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
    echo "$1 is not a git checkout: nothing to check" >&2
    exit 77
  fi
}

# tracked_files SOURCE_DIR PATTERN...: NUL-separated paths relative to SOURCE_DIR. A file renamed
# or removed in the working copy but not yet committed is left out rather than reported.
tracked_files() {
  local source=$1 path
  shift
  while IFS= read -r -d '' path; do
    if [ -f "$source/$path" ]; then printf '%s\0' "$path"; fi
  done < <(git -C "$source" ls-files -z -- "$@")
}

# tracked_scripts SOURCE_DIR SHEBANG_REGEX: tracked files without an extension (fuzzing seeds
# aside) whose first line matches the regex, NUL-separated.
tracked_scripts() {
  local source=$1 regex=$2 path
  while IFS= read -r -d '' path; do
    case $path in */seeds/* | */*_seeds/*) continue ;; esac
    case ${path##*/} in *.*) continue ;; esac
    if head -n1 "$source/$path" | grep -Eq "$regex"; then printf '%s\0' "$path"; fi
  done < <(tracked_files "$source" .)
}
