#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the editor.  The
# release is built with clang, the compiler the test command checks the
# program with (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# ccache keys a compile it does not hold yet on the compiler's own list of
# the files it read, sparing a run of the preprocessor (scripts/test.sh).
export CCACHE_DEPEND=true
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIP_TESTS=OFF -DKIP_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/release --target kipwriter
exec build/release/program/kipwriter "$@"
