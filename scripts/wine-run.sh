#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's emulator for the Windows build. The Wine prefix is $WINEPREFIX
# (scripts/windows.sh makes a fresh one per test run), else a private one under /tmp.
set -uo pipefail
# No Mono or Gecko installer prompts, no desktop menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEPREFIX="${WINEPREFIX:-/tmp/marrowlume-wine-$(id -u)}"
# What Wine itself says (its errors, and each process's start, libraries and end) goes to a file of its own,
# shown only when the program fails without printing anything: Wine failing before or while the program starts.
# "-all" first, or Debian's wine script prints a hint about 32-bit Wine.
trace_channels="${WINE_RUN_TRACE:--all,err+all,+process,+loaddll}"
# Windows programs end their lines with CR LF; ctest reads Unix lines. The output goes through a file, not a
# pipe: Wine's helper processes inherit the program's output and would hold a pipe open after it ends.
output="$(mktemp)"
said="$(mktemp)"
trap 'rm -f "${output}" "${said}"' EXIT
# Without address randomization: Debian's Wine has no preloader, and a randomized heap of its loader can take the
# address of Wine's shared user data, which ends the program before it runs (scripts/windows.sh says more). Where
# the system refuses that personality, Wine starts as it is.
norandom=()
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then norandom=(setarch "$(uname -m)" --addr-no-randomize); fi
started=${EPOCHREALTIME}
WINEDEBUG="${trace_channels}" "${norandom[@]}" wine "$@" >"${output}" 2>"${said}"
status=$?
ended=${EPOCHREALTIME}
tr -d '\r' <"${output}"
# The program's own standard error, without Wine's lines.
grep -av -E '^[0-9a-f]{4}:(err|warn|fixme|trace):' "${said}" | tr -d '\r' >&2
if ((status != 0)) && [[ ! -s "${output}" ]]; then
  # A program killed, or Wine failing before it ran: say what Wine said, and what else ran then.
  {
    elapsed=$(( ${ended/./} - ${started/./} ))
    printf 'wine-run.sh: wine %s ended with status %d after %d.%03d s and printed nothing\n' "$*" "${status}" \
      $((elapsed / 1000000)) $((elapsed % 1000000 / 1000))
    echo "wine-run.sh: what Wine said (${trace_channels}):"
    tail -n 200 "${said}"
    if [[ -n "${WINE_RUN_SERVER_LOG:-}" && -s "${WINE_RUN_SERVER_LOG}" ]]; then
      echo "wine-run.sh: what the Wine server said last (${WINE_RUN_SERVER_LOG}):"
      tail -n 40 "${WINE_RUN_SERVER_LOG}"
    fi
    echo "wine-run.sh: the Wine processes and tests at its end:"
    ps -eo pid,ppid,etimes,stat,args --sort=pid 2>/dev/null | cut -c1-200 |
      grep -a -E 'wine|\.exe|\\\\|ctest|\.py' | grep -av -E ' (ps|cut|grep) ' | tail -n 60
  } >&2
fi
exit "${status}"
