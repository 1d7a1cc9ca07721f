#!/usr/bin/env bash
# Builds marrowlume.exe for 64-bit Windows with MinGW-w64 (build/windows/marrowlume.exe, statically linked).
# With "test", also runs the Windows test suite under Wine in a fresh Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The catalogue is embedded at build time by the host's generator.
cmake --preset release >/dev/null
cmake --build --preset release --target generate_builtins
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "built $(pwd)/build/windows/marrowlume.exe"

[[ "${1:-}" == "test" ]] || exit 0

# One Wine prefix for the run, with its server kept alive between the tests (a cold start costs seconds).
WINEPREFIX="$(mktemp -d /tmp/marrowlume-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "${WINEPREFIX}"
}
trap cleanup EXIT
# The persistent server first: once wineboot has started one, "wineserver -p" refuses to start another.
wineserver -p
wine wineboot -i >/dev/null 2>&1
ctest --preset windows
