#!/usr/bin/env bash
# Builds the fuzz preset (clang 19, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every
# fuzz target for a bounded time, two at a time.
#
# Usage: scripts/fuzz.sh [target...]        targets by short name (games_list, admin_router, ...); default: all
#   FUZZ_SECONDS=600 scripts/fuzz.sh        a longer run (default 60 seconds per target)
#   FUZZ_JOBS=1                             targets run at the same time (default 2)
#   FUZZ_NICE=19                            niceness of the fuzz runs (default 0)
#   FUZZ_BUILD_ONLY=1                       build the targets, run none
#   FUZZ_KEEP=dir                           keep every target's run directory (log, corpus, findings) under dir
#
# Each target starts from a scratch copy of fuzz/corpus/<target>, so the committed corpus is never written, and
# uses fuzz/<target>.dict when there is one. Any crash, leak, time-out or out-of-memory fails the script; the input
# that found it is kept (crash-*, leak-*, timeout-*, oom-*) in a directory that the output names. To replay one:
#   build/fuzz/fuzz/fuzz_<target> <file>
# Every target's final statistics (executions per second, total executions) are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-2}"
niceness="${FUZZ_NICE:-0}"

all_targets=()
for source in fuzz/*.cpp; do all_targets+=("$(basename "${source}" .cpp)"); done
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# Stack traces with names and lines.
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]]; then
  symbolizer="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)"
  if [[ -n "${symbolizer}" ]]; then export ASAN_SYMBOLIZER_PATH="${symbolizer}"; fi
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
if [[ -n "${FUZZ_BUILD_ONLY:-}" ]]; then exit 0; fi

if [[ -n "${FUZZ_KEEP:-}" ]]; then
  work="$(mkdir -p "${FUZZ_KEEP}" && cd "${FUZZ_KEEP}" && pwd)"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/marrowlume-fuzz.XXXXXX")"
fi

# Runs one target in work/<target>; its status goes to work/<target>/status.
run_target() {
  local target="$1" dir="${work}/$1"
  local binary="build/fuzz/fuzz/fuzz_${target}"
  rm -rf "${dir}"
  mkdir -p "${dir}/corpus"
  if [[ -d "fuzz/corpus/${target}" ]]; then cp -R "fuzz/corpus/${target}/." "${dir}/corpus/"; fi
  local options=(-max_total_time="${seconds}" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
                 -artifact_prefix="${dir}/")
  if [[ -f "fuzz/${target}.dict" ]]; then options+=(-dict="fuzz/${target}.dict"); fi
  local status=0
  nice -n "${niceness}" "${binary}" "${options[@]}" "${dir}/corpus" >"${dir}/log" 2>&1 || status=$?
  echo "${status}" >"${dir}/status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time, in ${work}"
running=0
for target in "${targets[@]}"; do
  if [[ ! -x "build/fuzz/fuzz/fuzz_${target}" ]]; then
    echo "fuzz: no target ${target}" >&2
    exit 2
  fi
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "${target}" &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-14s %12s %14s  %s\n' target exec/s executions result
for target in "${targets[@]}"; do
  dir="${work}/${target}"
  status="$(cat "${dir}/status" 2>/dev/null || echo missing)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "${dir}/log" | tail -1)"
  total="$(sed -n 's/^stat::number_of_executed_units: *//p' "${dir}/log" | tail -1)"
  findings="$(find "${dir}" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) |
    sort)"
  result=ok
  if [[ "${status}" != 0 || -n "${findings}" ]]; then
    result="FAILED (status ${status})"
    failed=1
  fi
  printf '%-14s %12s %14s  %s\n' "${target}" "${speed:-?}" "${total:-?}" "${result}"
  if [[ "${result}" != ok ]]; then
    for finding in ${findings}; do echo "    finding: ${finding}"; done
    echo "    log: ${dir}/log"
    grep -m 5 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|admin router:|games list:|image region:|picture|search page:|store records:)' \
      "${dir}/log" | sed 's/^/    /' || true
  fi
done

if ((failed)); then
  echo "fuzz: FAILED; run directories kept in ${work}"
  exit 1
fi
if [[ -z "${FUZZ_KEEP:-}" ]]; then rm -rf "${work}"; fi
echo "fuzz: all targets ran clean"
