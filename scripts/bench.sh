#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs every one of them
# (or those whose names match the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIP_TESTS=OFF -DKIP_BENCH=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Every benchmark that bench/ declares must be a target of this build: one
# left out (by a condition on a target that only the tests make) stops the
# run here rather than going missing from the results.
declared=$(grep -rhoE 'kip_bench\(NAME [A-Za-z0-9_]+' bench --include=CMakeLists.txt | awk '{print $2}' | sort -u)
targets=$(ninja -C build/bench -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$targets"))
if [ -n "$missing" ]; then
  echo "bench.sh: benchmarks without a target in build/bench:" $missing >&2
  exit 1
fi
cmake --build build/bench
filter="${1:-}"
for b in build/bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$(basename "$b")" in *"$filter"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b"
done
