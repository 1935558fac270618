#!/usr/bin/env bash
# The peak memory of the stock-photo client refusing a gibibyte-sized search answer, in each form
# the answer may take (bench/StockPhotoRepliesTool.cpp): plain, with its length, and as a gzip
# bomb. Each form runs in a process of its own; its line gives the outcome (all `unavailable`),
# the wall time and the peak resident memory. Builds nothing.
# Usage: bench/stock-photo-replies.sh [build folder]
set -euo pipefail

build=${1:-build}
tool="$build/bench/stock_photo_replies_tool"
[ -x "$tool" ] || { echo "no $tool: build the stock_photo_replies_tool target first" >&2; exit 1; }
for form in plain length gzip; do
    "$tool" "$form"
done
