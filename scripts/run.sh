#!/usr/bin/env bash
# Sets up the machine, builds the release program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target marrowlume
exec build/release/marrowlume "$@"
