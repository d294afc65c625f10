#!/usr/bin/env bash
# The headless package's maintainer scripts, run the way dpkg runs them but against stand-ins
# for the tools they call (adduser, deluser, deb-systemd-helper, ...), which record each call:
# nothing on this machine is touched. Purging must remove the service's user and state folder;
# removing must stop the system and user services; installing must neither enable nor start them.
#   maintainer_scripts_test.sh DEB_FOLDER
set -euo pipefail
debs=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "maintainer_scripts_test: $*" >&2; exit 1; }

deb=$(ls "$debs"/lumora-server-headless_*.deb)
dpkg-deb -e "$deb" "$work/control"

# Stand-ins: each appends its name and arguments to calls.log. getent knows the user "lumora"
# only once adduser made it (or when the case says it exists).
mkdir -p "$work/bin" "$work/root"
for tool in adduser deluser delgroup deb-systemd-helper deb-systemd-invoke systemctl; do
  cat > "$work/bin/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >> "$work/calls.log"
[ "$tool" = adduser ] && touch "$work/user-exists"
case "$tool \$*" in
  "deb-systemd-helper debian-installed"*|"deb-systemd-helper --user debian-installed"*) exit 1 ;;
  "deb-systemd-helper --quiet was-enabled"*|"deb-systemd-helper --user --quiet was-enabled"*) exit 1 ;;
esac
exit 0
STUB
done
cat > "$work/bin/getent" <<STUB
#!/bin/sh
[ -e "$work/user-exists" ] && echo "lumora:x:999:999::/var/lib/lumora-server:/usr/sbin/nologin"
[ -e "$work/user-exists" ]
STUB
chmod +x "$work/bin"/*

# On a machine booted with systemd the scripts also talk to the running managers.
systemd_runs=false
[ -d /run/systemd/system ] && systemd_runs=true

run_case() { # name script args... ; expectations follow in "want"/"refuse" lines
  local name=$1 script=$2; shift 2
  rm -f "$work/calls.log"; touch "$work/calls.log"
  PATH="$work/bin:$PATH" DPKG_ROOT="$work/root" DPKG_MAINTSCRIPT_NAME=$script \
    sh -e "$work/control/$script" "$@" || fail "$name: $script $* ended with $?"
  calls=$(cat "$work/calls.log")
}
want() { grep -qxF -- "$1" <<<"$calls" || fail "$case_name: no call '$1' in:"$'\n'"$calls"; }
refuse() { if grep -qE -- "$1" <<<"$calls"; then fail "$case_name: unwanted call matching '$1' in:"$'\n'"$calls"; fi; }

case_name="first install"
rm -f "$work/user-exists"
run_case "$case_name" postinst configure
want "adduser --system --group --quiet --home /var/lib/lumora-server --no-create-home --gecos Lumora Server lumora"
want "deb-systemd-helper update-state lumora-headless.service"
want "deb-systemd-helper --user update-state lumora-headless.service"
refuse '(^| )enable|start|restart'

case_name="upgrade keeps the user"
run_case "$case_name" postinst configure 1.0.0-1
refuse '^adduser'
refuse '(^| )enable|(^| )start'
# DPKG_ROOT is set: an install into another root never talks to this machine's managers.
refuse '^deb-systemd-invoke|^systemctl'

case_name="remove stops the services"
mkdir -p "$work/root/var/lib/lumora-server"
run_case "$case_name" prerm remove
refuse '^deb-systemd-invoke'   # DPKG_ROOT set: not this machine's services
calls=$(PATH="$work/bin:$PATH" sh -e "$work/control/prerm" remove >/dev/null; cat "$work/calls.log")
if $systemd_runs; then
  want "deb-systemd-invoke stop lumora-headless.service"
  want "deb-systemd-invoke --user stop lumora-headless.service"
fi
run_case "$case_name" postrm remove
want "deb-systemd-helper mask lumora-headless.service"
want "deb-systemd-helper --user mask lumora-headless.service"
refuse '^deluser|^delgroup'
[ -d "$work/root/var/lib/lumora-server" ] || fail "remove took the service's state"

case_name="purge removes the user and the state"
mkdir -p "$work/root/var/lib/lumora-server/lumora_headless"
touch "$work/root/var/lib/lumora-server/lumora_headless/serverstatestoremodel.sqlite"
run_case "$case_name" postrm purge
want "deb-systemd-helper purge lumora-headless.service"
want "deb-systemd-helper --user purge lumora-headless.service"
want "deluser --system --quiet lumora"
want "delgroup --system --quiet --only-if-empty lumora"
[ ! -e "$work/root/var/lib/lumora-server" ] || fail "purge left /var/lib/lumora-server"

case_name="purge without the user"
rm -f "$work/user-exists"
run_case "$case_name" postrm purge
refuse '^deluser|^delgroup'

echo "maintainer_scripts_test: ok"
