#!/usr/bin/env bash
# Sets up the machine, builds the release program and runs it with the given arguments.
# Without a display (DISPLAY unset), the launcher window goes to a virtual Xvfb screen started here and
# stopped when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target marrowlume

if [[ -n "${DISPLAY:-}" ]]; then
  exec build/release/marrowlume "$@"
fi

number=99
while [[ -e /tmp/.X${number}-lock || -e /tmp/.X11-unix/X${number} ]]; do number=$((number + 1)); done
Xvfb ":${number}" -screen 0 1920x1080x24 -nolisten tcp -br >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${xvfb}" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [[ -S /tmp/.X11-unix/X${number} ]] && break
  sleep 0.05
done
export DISPLAY=":${number}"
echo "run.sh: no display, so the launcher runs on the virtual screen ${DISPLAY}" \
     "(screenshot: DISPLAY=${DISPLAY} import -window root screen.png; panel: http://localhost:1122/)" >&2
status=0
build/release/marrowlume "$@" || status=$?
exit "${status}"
