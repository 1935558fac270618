#!/usr/bin/env bash
# Sets up this machine, builds Pluff with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUFF_BUILD_TESTS=ON -DPLUFF_BUILD_BENCH=ON >/dev/null
cmake --build build-tests
jobs=$(nproc)
ctest --test-dir build-tests --output-on-failure -j "$jobs"
