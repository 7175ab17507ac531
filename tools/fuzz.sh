#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang, AddressSanitizer
# and UBSan, and runs each for a while from its seeds (fuzz/seeds/<name>).
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
#   tools/fuzz.sh --ci     every target for 20 s, as CI runs it
# Any finding (crash, sanitizer report, leak, an input slower than 10 s)
# ends the script with a non-zero status; the input that caused it is kept as
# build-fuzz/crash-<name>-*. Needs clang 16 and its libFuzzer runtime:
#   apt-get install clang-16 libclang-rt-16-dev
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if [ "$seconds" = "--ci" ]; then seconds=20; fi
shift || true
cc="${FUZZ_CC:-clang-16}"
cxx="${FUZZ_CXX:-clang++-16}"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOURNVALE_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n="$(basename "$f" _fuzz.cpp)"
    targets+=("$n")
  done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
for n in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$n"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/seeds/$n" ]; then seeds=("fuzz/seeds/$n"); fi
  echo "== fuzz_$n for ${seconds}s"
  log="build-fuzz/fuzz-$n.log"
  if "build-fuzz/fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$n-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs)' "$log" || true
  else
    tail -n 60 "$log" >&2
    echo "fuzz_$n found a failing input: see $log and build-fuzz/crash-$n-*" >&2
    exit 1
  fi
done
