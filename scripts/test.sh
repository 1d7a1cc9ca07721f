#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the release build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the concurrent parts (the web host and the
# administration service), a bounded run of every fuzz target, and the Windows build's tests under Wine.
# Prints the wall time of every stage and the total at the end, also when a stage fails.
#
#   scripts/test.sh          the whole run (what CI runs)
#   scripts/test.sh quick    the release build and its unit tests only: no browser, display, load, sanitizer,
#                            fuzz or Wine tests
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-all}"
case "${mode}" in
  all | quick) ;;
  *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;;
esac

stage_names=()
stage_seconds=()
run_start=${SECONDS}
report() {
  local status=$?
  echo
  echo "== stage times (${mode})"
  local i
  for i in "${!stage_names[@]}"; do
    printf '%-22s %4d:%02d\n' "${stage_names[i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  local total=$((SECONDS - run_start))
  printf '%-22s %4d:%02d\n' "total" $((total / 60)) $((total % 60))
  if ((status != 0)); then echo "test.sh: FAILED in stage: ${current_stage:-?}"; fi
}
trap report EXIT

# stage NAME COMMAND...: runs the command as one timed stage.
stage() {
  current_stage="$1"
  shift
  echo "== ${current_stage}"
  local start=${SECONDS}
  "$@"
  stage_names+=("${current_stage}")
  stage_seconds+=($((SECONDS - start)))
}

configure_and_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$@"
}

stage "setup" scripts/setup.sh

stage "release: build" configure_and_build release
if [[ "${mode}" == quick ]]; then
  stage "release: unit tests" ctest --preset release -LE '^(browser|display|load)$'
  exit 0
fi
stage "release: tests" ctest --preset release

stage "asan: build" configure_and_build asan
stage "asan: tests" ctest --preset asan

stage "tsan: build" configure_and_build tsan --target webhost_test app_test load_test marrowlume program_test
stage "tsan: tests" ctest --preset tsan -R '^(WebHost|AdminTest|AdminLoad|opengl_too_few_layers|opengl_grid_follows_panel)'

stage "fuzz: build" env FUZZ_BUILD_ONLY=1 scripts/fuzz.sh
stage "fuzz: run" env FUZZ_SECONDS=60 scripts/fuzz.sh

stage "windows: build" scripts/windows.sh
stage "windows: tests" scripts/windows.sh test
