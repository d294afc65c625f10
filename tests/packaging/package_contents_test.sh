#!/usr/bin/env bash
# What the two packages hold and how Debian's own tools judge them: control fields, Depends
# (with the libraries of the programs carried inside App and lumora_headless), every path and
# its mode, the desktop entry, the AppStream data, man pages, copyright, changelog, conffiles,
# the systemd units (systemd-analyze verify) and lintian, which must report no error or warning.
#   package_contents_test.sh DEB_FOLDER BUILD_DIR
set -uo pipefail
debs=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

desktop=$(ls "$debs"/lumora-server_*.deb) headless=$(ls "$debs"/lumora-server-headless_*.deb) || {
  echo "package_contents_test: the packages are not in $debs" >&2; exit 1; }
for deb in "$desktop" "$headless"; do
  name=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$work/$name"
  dpkg-deb -e "$deb" "$work/$name.control"
done
D=$work/lumora-server H=$work/lumora-server-headless

# --- Control fields ------------------------------------------------------------------------------
for deb in "$desktop" "$headless"; do
  name=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Section)" = video ] || fail "$name: Section is not video"
  [ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "$name: Priority is not optional"
  [ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "$name: has a Homepage"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 4 ] || fail "$name: no long description"
  if dpkg-deb -I "$deb" control | grep -Eiq 'https?://|www\.'; then fail "$name: a network address in control"; fi
done

# Depends: the package's own programs (CPack's dpkg-shlibdeps), the programs they carry as
# resources, and the libraries they open by soname.
depends_names() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u; }
carried=$(sed -n 's/^set(LUMORA_CARRIED_PROGRAM_FILES "\(.*\)")$/\1/p' "$build/packaging/built_programs.cmake" | tr ';' ' ')
[ -n "$carried" ] || fail "no carried programs listed in $build/packaging/built_programs.cmake"
mkdir -p "$work/shlibdeps/debian" && : > "$work/shlibdeps/debian/control"
for program in $carried; do
  needed=$(cd "$work/shlibdeps" && dpkg-shlibdeps --ignore-missing-info -O "$program" 2>/dev/null |
           sed 's/^shlibs:Depends=//' | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  [ -n "$needed" ] || fail "dpkg-shlibdeps found nothing for $program"
  for deb in "$desktop" "$headless"; do
    for package in $needed; do
      depends_names "$deb" | grep -qx "$package" ||
        fail "$(basename "$deb"): $(basename "$program") needs $package, not in Depends"
    done
  done
done
for deb in "$desktop" "$headless"; do
  for package in libavahi-core7 libc6 libqt6core6; do
    depends_names "$deb" | grep -qx "$package" || fail "$(basename "$deb"): Depends lacks $package"
  done
done
depends_names "$desktop" | grep -qx libqt6quick6 || fail "lumora-server: Depends lacks libqt6quick6"
depends_names "$headless" | grep -qx adduser || fail "lumora-server-headless: Depends lacks adduser (postinst)"
if depends_names "$headless" | grep -Eqx 'libqt6(quick|gui|widgets)6'; then
  fail "lumora-server-headless depends on Qt's graphical libraries"
fi

# --- Paths and modes -----------------------------------------------------------------------------
# Every file of each package: "type mode path" (l for links, with their target).
listing() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf 'f %m /%P\n' \) -o \( -type l -printf 'l %l /%P\n' \)) | sort
}
expected_desktop="f 644 /usr/lib/x86_64-linux-gnu/lumora-server/liblumora_server_home_gui_package.so
f 644 /usr/lib/x86_64-linux-gnu/lumora-server/lumora_tv_media_server.so
f 644 /usr/share/applications/lumora-server.desktop
f 644 /usr/share/doc/lumora-server/changelog.Debian.gz
f 644 /usr/share/doc/lumora-server/copyright
f 644 /usr/share/icons/hicolor/256x256/apps/lumora-server.png
f 644 /usr/share/lintian/overrides/lumora-server
f 644 /usr/share/man/man1/App.1.gz
f 644 /usr/share/man/man1/proxy_vorn.1.gz
f 644 /usr/share/metainfo/org.lumora.LumoraServer.metainfo.xml
f 755 /usr/lib/x86_64-linux-gnu/lumora-server/App
l ../lib/x86_64-linux-gnu/lumora-server/App /usr/bin/App"
expected_headless="f 644 /etc/lumora-server/headless.conf
f 644 /lib/systemd/system/lumora-headless.service
f 644 /usr/lib/systemd/user/lumora-headless.service
f 644 /usr/lib/x86_64-linux-gnu/lumora-server-headless/lumora_tv_media_server.so
f 644 /usr/share/doc/lumora-server-headless/changelog.Debian.gz
f 644 /usr/share/doc/lumora-server-headless/copyright
f 644 /usr/share/doc/lumora-server-headless/examples/headless.conf
f 644 /usr/share/lintian/overrides/lumora-server-headless
f 644 /usr/share/man/man1/lumora_headless.1.gz
f 755 /usr/bin/lumora_headless"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
expected_desktop=${expected_desktop//x86_64-linux-gnu/$arch}
expected_headless=${expected_headless//x86_64-linux-gnu/$arch}
diff <(echo "$expected_desktop" | sort) <(listing "$D") >&2 || fail "lumora-server: other files than expected (above)"
diff <(echo "$expected_headless" | sort) <(listing "$H") >&2 || fail "lumora-server-headless: other files than expected (above)"
for deb in "$desktop" "$headless"; do
  if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then fail "$(basename "$deb"): files not owned by root"; fi
  if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' | grep -q .; then fail "$(basename "$deb"): a folder not 0755"; fi
done
[ -x "$D/usr/bin/App" ] || fail "/usr/bin/App does not lead to a program"
file -L "$D/usr/bin/App" "$H/usr/bin/lumora_headless" | grep -v 'stripped$' | grep -q . &&
  fail "a program still has its symbols: $(file -L "$D/usr/bin/App" "$H/usr/bin/lumora_headless")"

# --- Desktop entry and AppStream data ------------------------------------------------------------
entry=$D/usr/share/applications/lumora-server.desktop
desktop-file-validate "$entry" >&2 || fail "desktop-file-validate rejects the entry"
grep -qx 'Exec="/usr/bin/App"' "$entry" || fail "the entry does not start /usr/bin/App: $(grep ^Exec "$entry")"
grep -qx 'Icon=lumora-server' "$entry" || fail "the entry names another icon"
metainfo=$D/usr/share/metainfo/org.lumora.LumoraServer.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$metainfo" >&2 || fail "appstreamcli rejects the metainfo"
fi
grep -q '<launchable type="desktop-id">lumora-server.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the shipped entry"
grep -q '<id>org.lumora.LumoraServer</id>' "$metainfo" || fail "the metainfo's id is not its file name"

# --- Man pages, copyright, changelog -------------------------------------------------------------
for page in "$D"/usr/share/man/man1/*.gz "$H"/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page is not gzip"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  title=$(zcat "$page" | sed -n 's/^\.TH \([^ ]*\) 1 .*/\1/p')
  [ "$title" = "$(basename "$page" .1.gz | tr '[:lower:]' '[:upper:]')" ] || fail "$(basename "$page"): title $title"
done
# The headless page describes every option the runner's --help lists.
for option in $("$H/usr/bin/lumora_headless" --help | grep -o -- '--[a-z-]*' | sort -u); do
  zcat "$H/usr/share/man/man1/lumora_headless.1.gz" | sed 's/\\-/-/g' | grep -q -- "$option" ||
    fail "lumora_headless(1) lacks $option"
done
for doc in "$D/usr/share/doc/lumora-server" "$H/usr/share/doc/lumora-server-headless"; do
  head -1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/' || fail "$doc/copyright is not machine-readable"
  version=$(zcat "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)
  [ "$version" = "$(dpkg-deb -f "$desktop" Version)" ] || fail "$doc: changelog says $version"
done

# --- Maintainer scripts and conffiles ------------------------------------------------------------
for script in "$work"/lumora-server.control/{pre,post}{inst,rm}; do
  [ ! -e "$script" ] || fail "lumora-server has a maintainer script: $(basename "$script")"
done
[ "$(cat "$work/lumora-server-headless.control/conffiles")" = /etc/lumora-server/headless.conf ] ||
  fail "headless.conf is not a conffile"
for script in postinst prerm postrm; do
  sh -n "$work/lumora-server-headless.control/$script" || fail "$script does not parse"
done

# --- systemd units ---------------------------------------------------------------------------------
# The system unit in the unpacked tree, with the few targets it is ordered against.
for target in sysinit basic shutdown multi-user network-online default; do
  cp /lib/systemd/system/$target.target "$H/lib/systemd/system/"
done
out=$(systemd-analyze verify --man=no --root="$H" /lib/systemd/system/lumora-headless.service 2>&1) ||
  fail "systemd-analyze verify (system unit): $out"
[ -z "$out" ] || fail "systemd-analyze verify (system unit): $out"
# The user manager has no --root: a copy whose program path points into the tree.
mkdir -p "$work/user-unit"
sed "s|/usr/bin/lumora_headless|$H/usr/bin/lumora_headless|" "$H/usr/lib/systemd/user/lumora-headless.service" \
  > "$work/user-unit/lumora-headless.service"
out=$(systemd-analyze verify --man=no --user "$work/user-unit/lumora-headless.service" 2>&1) ||
  fail "systemd-analyze verify (user unit): $out"
[ -z "$out" ] || fail "systemd-analyze verify (user unit): $out"

# --- lintian ---------------------------------------------------------------------------------------
lintian_out=$(lintian --fail-on none --display-info "$desktop" "$headless" 2>&1 | grep -v '^running with root privileges')
echo "$lintian_out"
if grep -E '^(E|W): ' <<<"$lintian_out" >/dev/null; then fail "lintian reports errors or warnings (above)"; fi

if [ "$failures" -ne 0 ]; then
  echo "package_contents_test: $failures failure(s)" >&2
  exit 1
fi
echo "package_contents_test: ok"
