#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
# Needs clang 16 or later (for <expected>) and its libFuzzer runtime:
#   apt-get install clang-19 libclang-rt-19-dev
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
cc="${FUZZ_CC:-clang-19}"
cxx="${FUZZ_CXX:-clang++-19}"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOURNVALE_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n="$(basename "$f" _fuzz.cpp)"
    targets+=("$n")
  done
fi
for n in "${targets[@]}"; do
  cmake --build build-fuzz -j2 --target "fuzz_$n"
done
for n in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$n"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/seeds/$n" ]; then seeds=("fuzz/seeds/$n"); fi
  echo "== fuzz_$n for ${seconds}s"
  "build-fuzz/fuzz/fuzz_$n" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$n-" "$corpus" "${seeds[@]}"
done
