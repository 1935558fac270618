#!/usr/bin/env bash
# Whole-decode bombs on all processors: a lossless WebP of 16383 × 16383 black pixels (about
# 10 KB; its decoder holds about 2.1 GB), eight and fifteen copies compressed by one pluff-cli run
# at its default width (a worker per processor). Each line gives the run's peak resident memory
# against a quarter of this machine's memory, its exit status, the outputs written and the inputs
# refused by name (pluff-cli stops a batch at its first refused input and names that one). Then the
# same with the decode budget set below one bomb (PLUFF_DECODE_MEMORY=1GB): every run refused, by
# name, at the memory of a few rows.
#
# Measured (Release build, 15 processors, 23.5 GiB, a quarter 6025 MB; one run each, the machine
# shared with other builds):
#   8 bombs                       peak 3966 MB  exit 0   8 written, 0 refused
#   15 bombs                      peak 4160 MB  exit 0  15 written, 0 refused
#   8 bombs, 1 GB for decodes     peak   54 MB  exit 1   0 written, 1 refused by name
#   15 bombs, 1 GB for decodes    peak   54 MB  exit 1   0 written, 1 refused by name
# (before the decode budget: eight bombs on eight processors peaked at 15.7 GB, and fifteen ran a
# 24 GB machine out of memory).
# Usage: bench/decode-bombs.sh [build folder]   (default: build)
set -euo pipefail
# shellcheck source=bench/large-inputs.sh
source "$(dirname "$0")/large-inputs.sh"

build=${1:-build}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

start_work bombs
vips black "$work/bomb.v" 16383 16383 --bands 3
vips webpsave "$work/bomb.v" "$work/bomb.webp" --lossless
rm "$work/bomb.v"
quarter=$(awk '/^MemTotal:/ { printf "%.0f", $2 / 1024 / 4 }' /proc/meminfo)
echo "one bomb: $(stat -c %s "$work/bomb.webp") bytes; a quarter of this machine's memory: $quarter MB; $(nproc) processors"

printf "%-30s %9s %6s %8s %8s\n" "run" "peak MB" "exit" "written" "refused"
run() { # label, number of bombs, then environment assignments for pluff-cli
    local label=$1 count=$2 i status
    shift 2
    rm -rf "$work/in" "$work/out"
    mkdir -p "$work/in"
    for ((i = 1; i <= count; i++)); do cp "$work/bomb.webp" "$work/in/bomb-$i.webp"; done
    status=0
    env "$@" /usr/bin/time -f "%M" -o "$work/time" "$cli" compress -o "$work/out" "$work/in"/*.webp \
        >/dev/null 2>"$work/err" || status=$?
    local written refused
    written=0
    [ -d "$work/out" ] && written=$(find "$work/out" -type f | wc -l)
    refused=$(grep -c "bomb-[0-9]*\.webp: " "$work/err" || true)
    printf "%-30s %9.0f %6s %8s %8s\n" "$label" "$(awk 'END { print $1 / 1024 }' "$work/time")" "$status" "$written" "$refused"
    grep -m1 "bomb-[0-9]*\.webp: " "$work/err" | sed 's/^/    /' || true
}
run "8 bombs" 8
run "15 bombs" 15
run "8 bombs, 1 GB for decodes" 8 PLUFF_DECODE_MEMORY=1GB
run "15 bombs, 1 GB for decodes" 15 PLUFF_DECODE_MEMORY=1GB
