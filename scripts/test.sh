#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
#
# The sanitizer build uses clang, as the release build does (scripts/start.sh):
# it compiles this code base a good third faster than GCC, which keeps the
# test command within its time on two cores, and its UndefinedBehaviorSanitizer
# also checks calls through function pointers and dynamic types.
#
# The libraries of the sanitizer build are optimised by the release build's
# compiler at -O2 (see kip_library), so code whose result depends on the
# optimiser fails here too, eight files of a library compiled as one (the
# unity build, see kip_unity).  Compiling test files is most of the build: they build at -O0
# with GoogleTest's headers precompiled, eight files of a program compiled as
# one (the unity build, see kip_unity), bar the whole-font tests and the
# tests' support code, whose checking loops build at -O2 without
# instrumentation (see kip_test).  -g1 keeps the line tables
# the sanitizers' reports need at a fraction of full debug information's
# compile and link time; the tests' own code builds without it and without
# UndefinedBehaviorSanitizer (KIP_TEST_CODE_OPTIONS); mold (when present)
# links.  The benchmarks are left out (-DKIP_BENCH=OFF): scripts/bench.sh
# builds and runs them, and a plain configure smoke-runs each (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# ccache (found by CMakeLists.txt) is shared by every clone on the machine.
# Every clone builds through one stable path, a link to the clone that runs
# now, so the compiler sees the same paths from any clone: objects and
# precompiled headers (which hold their paths) come from the cache that the
# last build filled.  The build folder itself stays inside the clone.
root=$PWD
stable="${XDG_CACHE_HOME:-$HOME/.cache}/kipwriter/src"
mkdir -p "$(dirname "$stable")"
ln -sfn "$root" "$stable"
export CCACHE_BASEDIR="$stable"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-40G}
# A compile the cache does not hold yet (every compile of a fresh machine)
# takes its key from the compiler's own list of the files it read (-MD)
# rather than from a second run of the preprocessor: a tenth of the build's
# time.  Every header of that list and the precompiled header a compile
# takes are still hashed, so a change to any of them still misses.
export CCACHE_DEPEND=true
# A build folder configured through another path is configured again.
if [ -f build/asan/CMakeCache.txt ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$stable" build/asan/CMakeCache.txt; then
  rm -rf build/asan/CMakeCache.txt build/asan/CMakeFiles
fi
jobs=$(nproc)
t0=$(date +%s)
cmake -S "$stable" -B "$stable/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIP_SANITIZE=ON -DKIP_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
t1=$(date +%s)
# Built from inside the stable path, so the compilers' working folder is it too.
cd "$stable/build/asan"
ninja -j "$jobs"
t2=$(date +%s)
echo "configure $((t1 - t0)) s, build $((t2 - t1)) s on $jobs cores"
# The whole-font tests allocate and free many large buffers: AddressSanitizer
# fills no allocation with garbage (it finds no fault by that), records ten
# frames of each allocation's stack, and holds 32 MB of freed memory back
# from reuse (use after free is caught within that span), which spares a
# quarter of their time in page faults and fills.  Freed pages stay with the
# process rather than going back to the system every five seconds: each
# return is a madvise per free run of pages, and on a machine whose other
# cores run the process's threads, every one of them flushes their address
# translations; the whole-font tests spent about a tenth of their time, and
# half their system time, there.  Nothing the sanitizers check changes.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:max_malloc_fill_size=0:malloc_context_size=10:quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# The oracles' Python writes no byte-code cache beside the system's modules.
export PYTHONDONTWRITEBYTECODE=1
# A missing font package, tool or Python module fails its tests here.
export KIP_REQUIRE_ORACLES=1
ctest --output-on-failure --timeout 900 -j "$jobs" "$@"
