#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libfmt-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libcurl4-openssl-dev
  python3 python3-pil
  nlohmann-json3-dev libboost-dev libssl-dev
  chromium
  libglfw3-dev libx11-dev libgl1-mesa-dri xvfb xdotool x11-utils imagemagick openbox libxtst6
  libstb-dev fonts-dejavu-core libfontconfig-dev fonts-noto-cjk
  libicu-dev
  wrk
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nasm iproute2 nsis
  clang-19 libclang-rt-19-dev
)
# Node.js builds the administration client; a machine that has it from elsewhere keeps its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
# Source packages (the Windows build compiles Debian's codec sources): the binary archives' source lists.
src_list=/etc/apt/sources.list.d/marrowlume-src.sources
if [[ -f /etc/apt/sources.list.d/debian.sources ]] &&
   ! sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | cmp -s - "${src_list}"; then
  echo "setup: adding Debian's source lists"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "${src_list}" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The client's compiler and the browser tests' driver, pinned by the lock file; reinstalled when it changes.
webclient="$(dirname "$0")/../webclient"
lock_stamp="${webclient}/node_modules/.lock-sha256"
lock_sum="$(sha256sum "${webclient}/package-lock.json" | cut -d' ' -f1)"
if [[ ! -f "${lock_stamp}" || "$(cat "${lock_stamp}")" != "${lock_sum}" ]]; then
  echo "setup: installing the web client's npm packages"
  (cd "${webclient}" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "${lock_sum}" >"${lock_stamp}"
fi
