#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it:
#   scripts/fuzz.sh <target> [seconds]
# A target <name>_fuzzer lives in fuzz/<name>/, with its seeds in fuzz/<name>/seeds
# (and, when there is one, a committed corpus in fuzz/<name>/corpus).  New inputs
# go to build/fuzz/corpus/<target>, crashes to build/fuzz/artifacts/<target>/.
# Any sanitizer report (undefined behaviour included), leak, timeout or failed
# check stops the run, and the script then exits non-zero.  Several runs may
# start at once: the build is serialised by a lock.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?name a fuzz target from build/fuzz/fuzz}"
seconds="${2:-300}"
scripts/deps.sh
mkdir -p build/fuzz
(
  flock 9
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIP_FUZZ=ON -DKIP_TESTS=OFF -DKIP_BENCH=OFF -DKIP_GUI=ON >/dev/null
  cmake --build build/fuzz -j "${KIP_JOBS:-3}" --target "$target"
) 9>build/fuzz.lock
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
corpus="build/fuzz/corpus/$target"
artifacts="build/fuzz/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
inputs=()
for sub in seeds corpus; do
  [ -d "fuzz/${target%_fuzzer}/$sub" ] && inputs+=("fuzz/${target%_fuzzer}/$sub")
done
exec build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "${inputs[@]}"
