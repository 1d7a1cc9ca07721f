#!/usr/bin/env bash
# Builds marrowlume.exe for 64-bit Windows with MinGW-w64 (build/windows/marrowlume.exe, statically linked).
# With "test", also runs the Windows test suite under Wine in a fresh Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The catalogue is embedded at build time by the host's generator.
cmake --preset release >/dev/null
cmake --build --preset release --target generate_builtins
# The picture codecs: Debian's sources, built for MinGW once and cached.
codecs="$(scripts/mingw-codecs.sh)"
cmake --preset windows -DMARROWLUME_MINGW_CODECS="${codecs}" >/dev/null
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
# A new prefix is a copy of a pristine one made once per Wine version (booting one takes half a minute).
template="${XDG_CACHE_HOME:-${HOME}/.cache}/marrowlume/wine-prefix-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)"
if [[ ! -f "${template}/.complete" ]]; then
  mkdir -p "$(dirname "${template}")"
  fresh="$(mktemp -d "${template}.XXXXXX")"
  # The server saves the registry when it ends: wait for it before the copy is taken.
  WINEPREFIX="${fresh}" wine wineboot -i >/dev/null 2>&1
  WINEPREFIX="${fresh}" wineserver -w
  touch "${fresh}/.complete"
  rm -rf "${template}"
  mv -T "${fresh}" "${template}"
fi
cp -a "${template}/." "${WINEPREFIX}/"
rm -f "${WINEPREFIX}/.complete"
run_tests() {
  wineserver -p
  # Wine's services start with the first program and live as long as the server: started here, they hold this
  # script's output open rather than one test's, which ctest would wait on.
  wine wineboot >/dev/null 2>&1 </dev/null
  ctest --preset windows
}
# As root (CI), the server and the tests get a network namespace of their own with just a loopback, so the
# program's fixed port 1122 meets no program of the machine; elsewhere they share the machine's.
if [[ $(id -u) -eq 0 ]] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  export -f run_tests
  unshare -n bash -c 'ip link set lo up && run_tests'
else
  run_tests
fi
