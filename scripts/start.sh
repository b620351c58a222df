#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIP_TESTS=OFF -DKIP_BENCH=OFF
cmake --build build/release --target kipwriter
exec build/release/app/kipwriter "$@"
