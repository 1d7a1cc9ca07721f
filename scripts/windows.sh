#!/usr/bin/env bash
# The Windows build: marrowlume.exe for 64-bit Windows with MinGW-w64, statically linked.
#
#   scripts/windows.sh           builds build/windows/marrowlume.exe
#   scripts/windows.sh package   the same, then the release in build/windows/package/: the portable zip, the
#                                per-user installer and SHA256SUMS
#   scripts/windows.sh test      the release, then the Windows test suite under Wine in a fresh Wine prefix,
#                                and beside it a second release from a copy of the sources in another directory
#                                (byte for byte the same, or the run fails)
#
# The build's time stamp, the program's version, is the commit's time (SOURCE_DATE_EPOCH unless already set), so
# the same commit gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-build}"
case "${mode}" in
  build | package | test) ;;
  *) echo "usage: scripts/windows.sh [package|test]" >&2; exit 2 ;;
esac
scripts/setup.sh

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
fi
# The catalogue is embedded at build time by the host's generator.
cmake --preset release >/dev/null
cmake --build --preset release --target generate_builtins
# The picture codecs: Debian's sources, built for MinGW once and cached.
codecs="$(scripts/mingw-codecs.sh)"
cmake --preset windows -DMARROWLUME_MINGW_CODECS="${codecs}" >/dev/null
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH}" cmake --build --preset windows
echo "built $(pwd)/build/windows/marrowlume.exe"

[[ "${mode}" == build ]] && exit 0
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH}" /usr/bin/python3 packaging/windows/package.py . build/windows build/windows/package
[[ "${mode}" == package ]] && exit 0

# The same release from a copy of the sources (the working tree's files, so uncommitted changes count) in another
# directory, through the shared compiler cache: the program only, with the host's catalogue generator. It runs
# beside the tests, which spend much of their time waiting for Wine.
reproduce() {
  local started=${SECONDS} root copy file different=0
  root="$(pwd)"
  copy="$(mktemp -d /tmp/marrowlume-release.XXXXXX)"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [[ -e "${file}" ]]; then printf '%s\0' "${file}"; fi; done |
    tar --null -T - -cf - | tar -C "${copy}" -xf -
  ln -s "${root}/webclient/node_modules" "${copy}/webclient/node_modules"
  (
    cd "${copy}"
    cmake --preset windows -DMARROWLUME_MINGW_CODECS="${codecs}" -DMARROWLUME_TESTS=OFF \
      -DMARROWLUME_HOST_GENERATE_BUILTINS="${root}/build/release/src/game/generate_builtins" >/dev/null
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH}" cmake --build --preset windows --target marrowlume >/dev/null
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH}" /usr/bin/python3 packaging/windows/package.py . build/windows \
      build/windows/package >/dev/null
  ) || return 1
  for file in build/windows/marrowlume.exe build/windows/package/*; do
    if ! cmp -s "${file}" "${copy}/${file}"; then
      echo "windows.sh: ${file} differs when packaged in ${copy}"
      different=1
    fi
  done
  ((different == 0)) || return 1
  rm -rf "${copy}"
  echo "windows.sh: reproduced the release byte for byte in another directory ($((SECONDS - started)) s)"
}
reproduced="$(mktemp /tmp/marrowlume-reproduce.XXXXXX)"
reproduce >"${reproduced}" 2>&1 &
reproducer=$!

# Debian's Wine has no preloader to reserve its fixed addresses before the loader's heap is placed, and the kernel
# places that heap anywhere in a gigabyte after the loader: about one start in a thousand it lands on the shared user
# data that Wine maps at 0x7ffe0000, and the program ends with status 1 before it runs ("failed to map the shared
# user data", an error WINEDEBUG=-all hides). Every Wine program of the run starts without address randomization
# (inherited by all that the tests start), so the heap lies right after the loader. Where the system refuses that
# personality, the run goes on as before.
norandom=()
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then norandom=(setarch "$(uname -m)" --addr-no-randomize); fi

# One Wine prefix for the run, with its server kept alive between the tests (a cold start costs seconds).
WINEPREFIX="$(mktemp -d /tmp/marrowlume-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# What the server itself says (a client it had to end, say), shown by wine-run.sh beside a failure that printed
# nothing, and at the end of a failed run.
export WINE_RUN_SERVER_LOG="${WINEPREFIX}.server.log"
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "${WINEPREFIX}" "${WINE_RUN_SERVER_LOG}"
  if kill -0 "${reproducer}" 2>/dev/null; then kill "${reproducer}" 2>/dev/null || true; fi
  rm -f "${reproduced}"
}
trap cleanup EXIT
# A new prefix is a copy of a pristine one made once per Wine version (booting one takes half a minute).
template="${XDG_CACHE_HOME:-${HOME}/.cache}/marrowlume/wine-prefix-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)"
if [[ ! -f "${template}/.complete" ]]; then
  mkdir -p "$(dirname "${template}")"
  fresh="$(mktemp -d "${template}.XXXXXX")"
  # The server saves the registry when it ends: wait for it before the copy is taken.
  WINEPREFIX="${fresh}" "${norandom[@]}" wine wineboot -i >/dev/null 2>&1
  WINEPREFIX="${fresh}" wineserver -w
  touch "${fresh}/.complete"
  rm -rf "${template}"
  mv -T "${fresh}" "${template}"
fi
cp -a "${template}/." "${WINEPREFIX}/"
rm -f "${WINEPREFIX}/.complete"
# A font of East Asian scripts in the system's font folder, as Windows has one, for the names the launcher draws.
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "${WINEPREFIX}/drive_c/windows/Fonts/"
run_tests() {
  wineserver -p 2>>"${WINE_RUN_SERVER_LOG}"
  # Wine's services start with the first program and live as long as the server: started here, they hold this
  # script's output open rather than one test's, which ctest would wait on.
  "${norandom[@]}" wine wineboot >/dev/null 2>&1 </dev/null
  "${norandom[@]}" ctest --preset windows
}
# As root (CI), the server and the tests get a network namespace of their own with just a loopback, so the
# program's fixed port 1122 meets no program of the machine; elsewhere they share the machine's.
tested=0
if [[ $(id -u) -eq 0 ]] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  export -f run_tests
  export norandom_text="${norandom[*]}"
  unshare -n bash -c 'read -r -a norandom <<<"${norandom_text}"; ip link set lo up && run_tests' || tested=$?
else
  run_tests || tested=$?
fi
compared=0
wait "${reproducer}" || compared=$?
cat "${reproduced}"
if ((tested != 0)) && [[ -s "${WINE_RUN_SERVER_LOG}" ]]; then
  echo "windows.sh: the Wine server said:"
  tail -n 100 "${WINE_RUN_SERVER_LOG}"
fi
((tested == 0 && compared == 0))
