#!/usr/bin/env bash
# Runs a command with a Wine server of its own, on a copy of $WINEPREFIX (removed afterwards). Wine's desktop takes
# the monitors of the X display that its first window opens on and keeps them while its server lives: a test on an
# Xvfb screen of its own, beside others on screens of other sizes, needs a server of its own.
set -u
shared="${WINEPREFIX:-/tmp/marrowlume-wine-$(id -u)}"
private="$(mktemp -d /tmp/marrowlume-wine-own.XXXXXX)"
if [[ -f "${shared}/system.reg" ]]; then
  python3 "$(dirname "$0")/../support/wineprefix.py" "${shared}" "${private}" || { rm -rf "${private}"; exit 1; }
fi
export WINEPREFIX="${private}" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
"$@"
status=$?
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -rf "${private}"
exit "${status}"
