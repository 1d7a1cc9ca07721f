#!/usr/bin/env bash
# Prints the Unix path of the Wine profile directory (the home directory of Windows programs run by wine-run.sh).
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEPREFIX="${WINEPREFIX:-/tmp/marrowlume-wine-$(id -u)}"
profile="$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r\n')"
wine winepath -u "${profile}" 2>/dev/null | tr -d '\r\n'
echo
