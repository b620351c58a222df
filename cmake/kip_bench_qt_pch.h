// Headers precompiled for the benchmarks of the GUI libraries (see kip_bench):
// Google Benchmark's and the GUI libraries' common set of Qt classes.
#include <benchmark/benchmark.h>

#include "kip_qt_pch.h"
