#!/usr/bin/env bash
# Our lossless PNG optimiser (preset 2, the program's default) against optipng -o2 on the same
# PNGs: generated screenshots, and photos (generated ones plus the photographs opencv-doc ships,
# when it is installed). Each optimiser runs as one process over a whole set, a few times in
# turn; prints per set the total bytes, the median wall time and our/optipng ratios of both, and
# checks that every one of our outputs decodes to its input's pixels.
# Usage: bench/png-vs-optipng.sh [build folder] [runs]   (defaults: build, 3)
set -euo pipefail

build=${1:-build}
runs=${2:-3}
tool="$build/bench/png_optimize_tool"
samples="$build/bench/png_samples_tool"
for t in "$tool" "$samples"; do
    [ -x "$t" ] || { echo "no $t: build the png_optimize_tool and png_samples_tool targets first" >&2; exit 1; }
done
command -v optipng >/dev/null || { echo "optipng is missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "the vips tool is missing (libvips-tools)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-png-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$samples" "$work"
photos=/usr/share/doc/opencv-doc/examples/data
for name in baboon fruits building starry_night leuvenA aloeL board lena; do
    [ -f "$photos/$name.jpg" ] && vips copy "$photos/$name.jpg" "$work/photos/$name.png"
done

seconds() { # command… → wall seconds of one run
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
total() { du -cb "$@" | tail -1 | cut -f1; }

printf '%-12s %6s %12s %12s %8s %9s %9s %8s\n' set files input_bytes optipng_bytes ratio optipng_s ours_s ratio
for set in screenshots photos; do
    files=("$work/$set"/*.png)
    ours=() theirs=()
    for ((i = 0; i < runs; ++i)); do
        rm -rf "$work/out-o" "$work/out-p"; mkdir -p "$work/out-o"
        theirs+=("$(seconds optipng -o2 -quiet -dir "$work/out-o" "${files[@]}")")
        ours+=("$(seconds "$tool" --dir "$work/out-p" "${files[@]}")")
    done
    t=$(printf '%s\n' "${theirs[@]}" | median)
    o=$(printf '%s\n' "${ours[@]}" | median)
    bo=$(total "$work/out-o"/*.png)
    bp=$(total "$work/out-p"/*.png)
    for f in "${files[@]}"; do
        "$tool" --same "$f" "$work/out-p/$(basename "$f")" || echo "pixels differ: $(basename "$f")" >&2
    done
    printf '%-12s %6d %12d %12d %8.3f %9.3f %9.3f %8.3f\n' "$set" "${#files[@]}" "$(total "${files[@]}")" "$bo" \
        "$(echo "$bp / $bo" | bc -l)" "$t" "$o" "$(echo "$o / $t" | bc -l)"
done
echo "(ratio: ours / optipng -o2, bytes then wall time; below 1 is better)"
