// Headers precompiled for the benchmarks (see kip_bench): Google Benchmark's
// and the standard set.
#include <benchmark/benchmark.h>

#include "kip_lib_pch.h"
