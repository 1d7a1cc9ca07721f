#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's emulator for the Windows build. The Wine prefix is $WINEPREFIX
# (scripts/windows.sh makes a fresh one per test run), else a private one under /tmp.
set -uo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts, no desktop menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEPREFIX="${WINEPREFIX:-/tmp/marrowlume-wine-$(id -u)}"
# Windows programs end their lines with CR LF; ctest reads Unix lines. The output goes through a file, not a
# pipe: Wine's helper processes inherit the program's output and would hold a pipe open after it ends.
output="$(mktemp)"
trap 'rm -f "${output}"' EXIT
wine "$@" >"${output}"
status=$?
tr -d '\r' <"${output}"
if ((status != 0)) && [[ ! -s "${output}" ]]; then
  # A program killed, or Wine failing before it ran: say so, or ctest shows a bare failure.
  echo "wine-run.sh: wine $* ended with status ${status} and printed nothing" >&2
fi
exit "${status}"
