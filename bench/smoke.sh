#!/usr/bin/env bash
# Runs one benchmark program as a smoke test: every benchmark family once,
# one iteration on its first (smallest) input, leaving out the peers' runs
# (fontTools, FontForge, FreeType), so that no benchmark rots unseen.
# Benchmarks that time a peer inside their own body see KIP_BENCH_SMOKE=1.
set -euo pipefail
bin="$1"
export KIP_BENCH_SMOKE=1
# Benchmarks keep their fixtures (loaded fonts, documents) for the life of the
# process; what they still hold at exit is no leak of the program's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
if [ ! -x "$bin" ]; then
  echo "no benchmark program $bin (not built?)" >&2
  exit 1
fi
listing=$("$bin" --benchmark_list_tests=true)
mapfile -t names <<< "$listing"
declare -A seen=()
picked=()
for n in "${names[@]}"; do
  [ -n "$n" ] || continue
  family="${n%%/*}"
  if [[ "$n" =~ [Pp]eer|[Ff]ont[Tt]ools|[Ff]ont[Ff]orge|[Ff]ree[Tt]ype ]]; then
    continue
  fi
  [ -z "${seen[$family]:-}" ] || continue
  seen[$family]=1
  # Escape the regular-expression characters a benchmark name may hold.
  picked+=("$(printf '%s' "$n" | sed 's/[][().*+?^$|\\{}]/\\&/g')")
done
if [ ${#picked[@]} -eq 0 ]; then
  echo "no benchmark to run in $bin"
  exit 0
fi
filter="^($(IFS='|'; echo "${picked[*]}"))\$"
exec "$bin" --benchmark_filter="$filter" --benchmark_min_time=0 --benchmark_repetitions=1
