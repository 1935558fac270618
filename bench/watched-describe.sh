#!/usr/bin/env bash
# A watched folder whose preset names files by their descriptions, fed a batch of ten photos at
# once, behind a local model server that never answers and behind one that takes 20 s per answer
# (bench/WatchedDescribeTool.cpp). Reports the time until every output is written and how many
# questions reached the model: behind the hanging server about one model deadline (60 s) plus the
# encode time, behind the slow one one question per photo. Builds nothing.
# Usage: bench/watched-describe.sh [build folder]
set -euo pipefail

build=${1:-build}
tool="$build/bench/watched_describe_tool"
pluff="$build/Pluff/pluff"
[ -x "$tool" ] || { echo "no $tool: build the watched_describe_tool target first" >&2; exit 1; }
[ -x "$pluff" ] || { echo "no $pluff: build first" >&2; exit 1; }
/usr/bin/time -f "  whole tool: %e s, peak %M KB" "$tool" "$pluff" hang 10
/usr/bin/time -f "  whole tool: %e s, peak %M KB" "$tool" "$pluff" slow 10 20
