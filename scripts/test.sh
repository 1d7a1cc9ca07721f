#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the release build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, and the ThreadSanitizer build of the concurrent parts (the web host and
# the administration service).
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
cmake --build --preset tsan --target webhost_test app_test
echo "== tsan: tests"
ctest --preset tsan -R '^(WebHost|AdminTest)'
