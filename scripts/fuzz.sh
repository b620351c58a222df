#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them:
#   scripts/fuzz.sh <target> [seconds]
# A target <name>_fuzzer lives in fuzz/<name>/, with its seeds in fuzz/<name>/seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIP_FUZZ=ON -DKIP_TESTS=OFF -DKIP_BENCH=OFF -DKIP_GUI=OFF
cmake --build build/fuzz
target="${1:?name a fuzz target from build/fuzz/fuzz}"
seconds="${2:-300}"
corpus="build/fuzz/corpus/$target"
mkdir -p "$corpus"
seeds="fuzz/${target%_fuzzer}/seeds"
[ -d "$seeds" ] || seeds=""
build/fuzz/fuzz/"$target" -max_total_time="$seconds" "$corpus" $seeds
