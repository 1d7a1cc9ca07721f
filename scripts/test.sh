#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the release build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the concurrent parts (the web host and the
# administration service), a bounded run of every fuzz target, and the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for preset in release asan; do
  echo "== ${preset}: build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  echo "== ${preset}: tests"
  ctest --preset "${preset}"
done

echo "== tsan: build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target webhost_test app_test load_test
echo "== tsan: tests"
ctest --preset tsan -R '^(WebHost|AdminTest|AdminLoad)'
echo "== fuzz"; FUZZ_SECONDS=60 scripts/fuzz.sh

echo "== windows: cross build and tests under Wine"
scripts/windows.sh test
