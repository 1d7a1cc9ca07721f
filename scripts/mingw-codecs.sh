#!/usr/bin/env bash
# Builds the picture codecs that the Linux build links (libjpeg-turbo, libpng, giflib, libwebp) as static MinGW-w64
# libraries from Debian's own source packages, the versions of the host's development packages, and prints the
# prefix that holds them. The prefix is cached, keyed by those versions, the compiler and this script: a second
# run builds nothing. Only the libraries are built.
set -Eeuo pipefail

target=x86_64-w64-mingw32
cc=${target}-gcc-posix
# source package:the host's development package built from it
libraries=(libjpeg-turbo:libjpeg62-turbo-dev libpng1.6:libpng-dev giflib:libgif-dev libwebp:libwebp-dev)

fail() {
  echo "mingw-codecs: $*" >&2
  exit 1
}

versions=()
for library in "${libraries[@]}"; do
  name=${library%%:*}
  dev=${library#*:}
  source=$(dpkg-query -W -f='${source:Package}=${source:Version}' "${dev}" 2>/dev/null) ||
    fail "${dev} is not installed: run scripts/setup.sh"
  [[ ${source%%=*} == "${name}" ]] || fail "${dev} comes from ${source%%=*}, not ${name}"
  versions+=("${source}")
done

key=$({
  printf '%s\n' "${versions[@]}"
  "${cc}" --version | head -n1
  nasm -v
  cat "$0"
} | sha256sum | cut -c1-16)
cache="${XDG_CACHE_HOME:-${HOME}/.cache}/marrowlume"
prefix="${cache}/mingw-codecs-${key}"
if [[ -f "${prefix}/.complete" ]]; then
  touch "${prefix}"  # in use: kept by the clean-up below
  echo "${prefix}"
  exit 0
fi

mkdir -p "${cache}"
work=$(mktemp -d /tmp/marrowlume-codecs.XXXXXX)
staging=$(mktemp -d "${prefix}.XXXXXX")
log="${work}/build.log"
trap 'rm -rf "${work}" "${staging}"' EXIT
trap 'echo "mingw-codecs: failed; the last lines of the log:" >&2; tail -n 30 "${log}" >&2' ERR
start=${SECONDS}
echo "mingw-codecs: building ${versions[*]} for ${target} (once; cached in ${cache})" >&2

upstream() {
  local v=${1#*:}
  echo "${v%-*}"
}

# Unpacks a source package into the work directory, signatures and checksums checked by apt. A host package
# whose source the archive no longer offers gets the archive's newest source of the same upstream version; the
# version built is recorded in the prefix.
fetch() {
  local name=${1%%=*} version=${1#*=} candidate
  for candidate in "${version}" $(apt-cache showsrc "${name}" 2>/dev/null | sed -n 's/^Version: //p' | sort -rVu); do
    [[ $(upstream "${candidate}") == $(upstream "${version}") ]] || continue
    if (cd "${work}" && apt-get source -q "${name}=${candidate}") >>"${log}" 2>&1; then
      echo "${name}=${candidate}" >>"${staging}/versions.txt"
      [[ ${candidate} == "${version}" ]] ||
        echo "mingw-codecs: ${name} ${version} cannot be fetched; built ${candidate}, the same upstream version" >&2
      return 0
    fi
  done
  fail "no source of ${name} ${version} in the source lists (run scripts/setup.sh)"
}

for source in "${versions[@]}"; do fetch "${source}"; done
directory() { find "${work}" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

# The compiles go through ccache, keyed without the temporary directory's name.
export CCACHE_BASEDIR="${work}" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
mkdir -p "${staging}/include" "${staging}/lib"
compile=(ccache "${cc}" -O2 -DNDEBUG)

# Compiles the C files given into one static library.
archive() {
  local lib=$1 source_dir=$2
  shift 2
  printf '%s\n' "$@" | (cd "${source_dir}" && xargs -P2 -I{} "${compile[@]}" -c {} -o {}.o) >>"${log}" 2>&1
  (cd "${source_dir}" && "${target}-ar" rcs "${staging}/lib/${lib}" "${@/%/.o}")
}

# libjpeg-turbo: its own CMake build of the static library, with the SIMD code (nasm).
jpeg=$(directory libjpeg-turbo)
cmake -S "${jpeg}" -B "${jpeg}/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 -DCMAKE_C_COMPILER="${cc}" \
  -DCMAKE_RC_COMPILER="${target}-windres" -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=ON \
  -DREQUIRE_SIMD=ON -DCMAKE_INSTALL_PREFIX="${staging}" >>"${log}" 2>&1
cmake --build "${jpeg}/build" --target jpeg-static -j2 >>"${log}" 2>&1
cp "${jpeg}/build/libjpeg.a" "${staging}/lib/"
cp "${jpeg}"/{jpeglib.h,jmorecfg.h,jerror.h} "${jpeg}/build/jconfig.h" "${staging}/include/"

# libpng: the default configuration, with the SSE2 row filters as Debian builds it; zlib is Debian's MinGW build.
png=$(directory libpng1.6)
cp "${png}/scripts/pnglibconf.h.prebuilt" "${png}/pnglibconf.h"
archive libpng16.a "${png}" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c \
  pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c intel/intel_init.c \
  intel/filter_sse2_intrinsics.c
cp "${png}"/{png.h,pngconf.h,pnglibconf.h} "${staging}/include/"

# giflib: the library's sources as its Makefile lists them.
gif=$(directory giflib)
archive libgif.a "${gif}" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
  openbsd-reallocarray.c quantize.c
cp "${gif}/gif_lib.h" "${staging}/include/"

# libwebp: its own CMake build of the decoder library (the decoding sources of the library the Linux build links),
# with its SIMD code chosen at run time as there.
webp=$(directory libwebp)
cmake -S "${webp}" -B "${webp}/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 -DCMAKE_C_COMPILER="${cc}" \
  -DCMAKE_RC_COMPILER="${target}-windres" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DBUILD_SHARED_LIBS=OFF \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
  -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
  -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF >>"${log}" 2>&1
cmake --build "${webp}/build" --target webpdecoder -j2 >>"${log}" 2>&1
cp "${webp}/build/libwebpdecoder.a" "${staging}/lib/"
mkdir -p "${staging}/include/webp"
cp "${webp}"/src/webp/{decode.h,types.h} "${staging}/include/webp/"

touch "${staging}/.complete"
rm -rf "${prefix}"
mv -T "${staging}" "${prefix}"
# Builds for other versions not used for a week are not needed any more (clones of other branches share the cache).
find "${cache}" -mindepth 1 -maxdepth 1 -name 'mingw-codecs-????????????????' ! -name "mingw-codecs-${key}" \
  ! -newermt '-7 days' -exec rm -rf {} +
echo "mingw-codecs: built in $((SECONDS - start)) s" >&2
echo "${prefix}"
