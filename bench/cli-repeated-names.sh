#!/usr/bin/env bash
# Naming a library's worth of outputs: 30,000 small JPEGs in 100 camera folders, compressed by
# pluff-cli into one folder. In the first batch every folder holds the same 300 names (IMG_0001.jpg …
# IMG_0300.jpg, as cameras number them), so the 30,000 outputs share 300 names and are numbered
# "-1" … "-99"; in the second every name is distinct. The same batch of repeated names is then run
# again into the folder the first run filled, where every name steps past the earlier run's files.
# The renders are the same in all three, so the times differ only by the naming: they should be
# within 1.2× of each other. Reports wall time (median of RUNS), the ratios and peak memory.
# Usage: bench/cli-repeated-names.sh [build folder]   (default: build)
#   RUNS runs of each (default 3); FOLDERS and NAMES the shape (default 100 × 300). The inputs and
#   outputs go under TMPDIR (default /tmp); TMPDIR=/dev/shm keeps the disk's flushes, one per
#   output, out of the figures.
set -euo pipefail

build=${1:-build}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build the pluff-cli target first" >&2; exit 1; }
command -v vips >/dev/null || { echo "the vips tool is missing (libvips-tools)" >&2; exit 1; }
runs=${RUNS:-3}
folders=${FOLDERS:-100}
names=${NAMES:-300}
outputs=$((folders * names))

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One 64 × 48 JPEG, linked under every name (links cost no disk and read as separate files).
vips gaussnoise "$work/noise.v" 64 48 --sigma 40 --mean 120
vips cast "$work/noise.v" "$work/base.jpg[Q=90]" uchar
rm -f "$work/noise.v"
for f in $(seq -w 1 "$folders"); do
    mkdir -p "$work/repeated/$f" "$work/distinct/$f"
    for n in $(seq -f %04g 1 "$names"); do
        ln "$work/base.jpg" "$work/repeated/$f/IMG_$n.jpg"
        ln "$work/base.jpg" "$work/distinct/$f/IMG_${f}_$n.jpg"
    done
done

# label, input set, whether the output folder is emptied before each run
measure() {
    local label=$1 set=$2 fresh=$3 i start end times=() rss=0
    for ((i = 0; i < runs; i++)); do
        [ "$fresh" = fresh ] && rm -rf "$work/out-$set"
        if [ "$fresh" = again ]; then
            rm -rf "$work/out-$set"
            "$cli" compress -o "$work/out-$set" "$work/$set"/* >/dev/null
        fi
        start=$(date +%s.%N)
        /usr/bin/time -f "%M" -o "$work/rss" "$cli" compress -o "$work/out-$set" "$work/$set"/* >/dev/null
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc)")
        rss=$(( $(cat "$work/rss") > rss ? $(cat "$work/rss") : rss ))
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    echo "$median" > "$work/last"
    awk -v l="$label" -v t="$median" -v n="$outputs" -v r="$rss" \
        'BEGIN { printf "%-44s %7.2f s  %8.0f outputs/s  peak %5.0f MB\n", l, t, n / t, r / 1024 }'
}

echo "$outputs outputs of 64 × 48 JPEGs from $folders folders, $(nproc) cores, median of $runs"
measure "$names names, each $folders times" repeated fresh
repeated=$(cat "$work/last")
measure "$outputs distinct names" distinct fresh
distinct=$(cat "$work/last")
measure "$names names again, beside the first run's" repeated again
again=$(cat "$work/last")
echo "repeated / distinct: $(echo "scale=2; $repeated / $distinct" | bc)   again / distinct: $(echo "scale=2; $again / $distinct" | bc)"
