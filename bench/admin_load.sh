#!/usr/bin/env bash
# Load on the administration service: 1,000 scanned installations and a cached icon, driven by wrk on loopback.
# Prints requests per second and the 99th percentile latency for "/installations" and a cached "/icons/..." at
# 16 connections. Uses the release build (scripts/run.sh or cmake --build --preset release builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v wrk >/dev/null || { apt-get install -y -qq wrk >/dev/null; }
server=${BUILD_DIR:-build/release}/tests/panel/panel_server
[[ -x $server ]] || cmake --build --preset release --target panel_server

work=$(mktemp -d)
trap 'exec 3>&-; kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.marrowlume/images" "$work/games"
for i in $(seq 1 1000); do
  mkdir -p "$work/games/Game $i/data"
  : > "$work/games/Game $i/game$i.exe"
  : > "$work/games/Game $i/data/level.pak"
done
printf '%s' "$work/games/*" > "$HOME/.marrowlume/settings.txt"

/usr/bin/python3 - "$work/cover.png" <<'PY'
import sys
from PIL import Image
image = Image.new("RGB", (600, 400))
image.putdata([((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256) for y in range(400) for x in range(600)])
image.save(sys.argv[1])
PY
id=$("$server" hash "$work/cover.png")
cp "$work/cover.png" "$HOME/.marrowlume/images/$id"
printf 'Game 1\ngame1.exe\ngame1.exe\n%s_100_0_400_400\nhttp://127.0.0.1:1/cover.png\n' "$id" > "$HOME/.marrowlume/games.txt"

coproc SERVER { "$server" http://127.0.0.1:1; }
pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
exec 3>&"${SERVER[1]}"
icon="/icons/${id}_100_0_400_400"
curl -sf -o /dev/null -H "Host: localhost:$port" "http://127.0.0.1:$port$icon"

for target in /installations "$icon"; do
  echo "== $target"
  wrk -t2 -c16 -d10s --latency -H "Host: localhost:$port" "http://127.0.0.1:$port$target" |
    grep -E 'Requests/sec|^ +99%|Non-2xx|Socket errors'
done
