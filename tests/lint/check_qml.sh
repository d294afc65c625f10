#!/usr/bin/env bash
# qmllint (Qt's own) over every tracked QML file, against the build's QML modules.
# usage: check_qml.sh SOURCE_DIR QML_MODULE_DIR (the build's qml/ folder)
set -euo pipefail
source=$(cd "$1" && pwd)
modules=$(cd "$2" && pwd)
# shellcheck source=tests/lint/tracked_files.sh
. "$(dirname "$0")/tracked_files.sh"
require_checkout "$source"
qmllint=/usr/lib/qt6/bin/qmllint
[ -x "$qmllint" ] || { echo "$qmllint is missing (qt6-declarative-dev-tools)" >&2; exit 1; }
qt_qml=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_QML)

# What fails the check ("warning"), what is only shown ("info") and what is off, and why.
# Everything is spelled out, so a Qt update that changes a default changes nothing here.
levels=(
  --unqualified warning        # a name found only through the parent scope breaks when the component moves, and keeps qmlcachegen from compiling the binding
  --property warning           # a binding or read of a property the type does not have is dropped at run time with one console line
  --type warning               # unresolved types and type mismatches: the view fails to load or binds the wrong value
  --signal warning             # a handler whose parameters do not match its signal receives undefined
  --required warning           # a required property left unset makes the component fail to create
  --alias warning              # an alias to nothing
  --import warning             # an import that does not resolve; every type through it is then unknown
  --inheritance-cycle warning  # a component that derives from itself never loads
  --deferred-property-id warning  # an id on a deferred property makes it immediate and breaks Controls' customisation
  --with warning               # `with` hides where names come from
  --deprecated warning         # what Qt deprecates goes in the next version we build with
  --unused-imports warning     # every import costs loading time; the fix is one deleted line
  --multiline-strings info     # a style choice, harmless in a binding
  --compiler disable           # reports what Qt 6.4's QML compiler cannot translate yet, not faults of ours
  --controls-sanity disable    # performance rules for Qt Quick Controls' own implementation
  --multiple-attached-objects disable  # a performance hint, off by default in Qt too
)

# Debian's Qt5Compat.GraphicalEffects lists a private plugins.qmltypes it does not ship, so every
# file importing the effects gets an import warning. A private import folder in front of Qt's own
# gives that module the missing (empty) types file; Qt's folder still serves everything else.
work=$(mktemp -d "${TMPDIR:-/tmp}/lint-qml.XXXXXX")
trap 'rm -rf "$work"' EXIT
effects=$qt_qml/Qt5Compat/GraphicalEffects/private
if [ -f "$effects/qmldir" ] && [ ! -f "$effects/plugins.qmltypes" ]; then
  mkdir -p "$work/imports/Qt5Compat/GraphicalEffects/private"
  for file in "$effects"/*; do ln -s "$file" "$work/imports/Qt5Compat/GraphicalEffects/private/"; done
  rm "$work/imports/Qt5Compat/GraphicalEffects/private/qmldir"
  cp "$effects/qmldir" "$work/imports/Qt5Compat/GraphicalEffects/private/qmldir"
  printf 'import QtQuick.tooling 1.2\nModule {}\n' >"$work/imports/Qt5Compat/GraphicalEffects/private/plugins.qmltypes"
fi
mkdir -p "$work/imports"

mapfile -d '' files < <(tracked_files "$source" '*.qml')
cd "$source"
# --bare puts the folders in this order: ours, then the build's modules, then Qt's. Every level
# is given here, so a .qmllint.ini an editor may write changes nothing (--ignore-settings would
# also drop the -I folders in Qt 6.4).
failed=()
for file in "${files[@]}"; do
  if ! "$qmllint" --bare -I "$work/imports" -I "$modules" -I "$qt_qml" "${levels[@]}" "$file"; then
    failed+=("$file")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "qmllint: ${#failed[@]} of ${#files[@]} files have findings: ${failed[*]}" >&2
  exit 1
fi
echo "qmllint: ${#files[@]} files clean"
