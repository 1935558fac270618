#!/usr/bin/env bash
# Sets up this machine, builds Pluff (Release) and starts it; arguments are opened in it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUFF_BUILD_TESTS=OFF -DPLUFF_BUILD_BENCH=OFF >/dev/null
cmake --build build --target pluff pluff-cli
exec ./build/Pluff/pluff "$@"
