#!/usr/bin/env bash
# Runs a command with DISPLAY pointing at a private Xvfb server (1920 x 1080, 24-bit, black root) that this
# script starts on a free display number and stops afterwards. Exits with the command's status. XVFB_SCREEN sets
# another size (WIDTHxHEIGHT); XVFB_OPTIONS adds options to the server's command line; XVFB_WINDOW_MANAGER names a
# window manager (openbox) to run on it, ready before the command starts. The server does not reset
# when its last client leaves (-noreset): a program started while it resets, after the one before was killed,
# could not open the display.
set -u

for attempt in $(seq 1 30); do
  number=$((200 + RANDOM % 700))
  [[ -e /tmp/.X${number}-lock || -e /tmp/.X11-unix/X${number} ]] && continue
  # shellcheck disable=SC2086 # the options are words
  Xvfb ":${number}" -screen 0 "${XVFB_SCREEN:-1920x1080}x24" -nolisten tcp -noreset -br ${XVFB_OPTIONS:-} >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    kill -0 "${server}" 2>/dev/null || break
    [[ -S /tmp/.X11-unix/X${number} ]] && break
    sleep 0.05
  done
  # The lock file names the server that owns the display: make sure it is ours.
  if kill -0 "${server}" 2>/dev/null && [[ -S /tmp/.X11-unix/X${number} ]] &&
     [[ "$(tr -d ' \n' < "/tmp/.X${number}-lock" 2>/dev/null)" == "${server}" ]]; then
    manager=
    if [[ -n "${XVFB_WINDOW_MANAGER:-}" ]]; then
      DISPLAY=":${number}" "${XVFB_WINDOW_MANAGER}" >/dev/null 2>&1 &
      manager=$!
      # Ready once it has named itself on the root window.
      for _ in $(seq 1 200); do
        DISPLAY=":${number}" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
      done
    fi
    DISPLAY=":${number}" "$@"
    status=$?
    if [[ -n "${manager}" ]]; then
      kill "${manager}" 2>/dev/null
      wait "${manager}" 2>/dev/null
    fi
    kill "${server}" 2>/dev/null
    wait "${server}" 2>/dev/null
    exit "${status}"
  fi
  kill "${server}" 2>/dev/null
  wait "${server}" 2>/dev/null
done
echo "with_xvfb.sh: could not start Xvfb" >&2
exit 1
