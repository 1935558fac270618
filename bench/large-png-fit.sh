#!/usr/bin/env bash
# A fitted render of a large PNG as pluff-cli makes it (a resize recipe fitting within 2048
# pixels, then compress from the recipe, JPEG and PNG out) against vipsthumbnail on the same
# files: a photo-like PNG of 64 and of 256 megapixels (8000 × 8000, 16000 × 16000). The render
# reads the picture once, in order, so its peak memory stays near vipsthumbnail's and does not
# grow with the input's pixel count. Wall seconds and peak resident megabytes, medians of RUNS
# runs (default 3); the ratios are pluff-cli's over vipsthumbnail's.
# Usage: bench/large-png-fit.sh [build folder]
set -euo pipefail
# shellcheck source=bench/large-inputs.sh
source "$(dirname "$0")/large-inputs.sh"

build=${1:-build}
runs=${RUNS:-3}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

start_work large-png vipsthumbnail
mkdir -p "$work/out"

echo "making the inputs…"
make_photo "$work"
for side in 8000 16000; do
    vips thumbnail "$work/photo.jpg" "$work/base.v" "$side" --height "$side" --size force
    vips pngsave "$work/base.v" "$work/png$side.png" --compression 1
    rm -f "$work/base.v"
done
"$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/recipes" "$work/png8000.png" \
    "$work/png16000.png" >/dev/null

printf "%-30s %16s %16s %7s %7s\n" "job ($runs runs, medians)" "pluff-cli" "vipsthumbnail" "time ×" "memory ×"
for side in 8000 16000; do
    megapixels=$((side * side / 1000000))
    read -r tt tm <<<"$(measure vipsthumbnail "$work/png$side.png" -s 2048 -o "$work/out/t.jpg[Q=80]")"
    for format in jpeg png; do
        read -r ot om <<<"$(measure "$cli" compress --overwrite -f "$format" -o "$work/out" "$work/recipes/png$side.pluffRecipe")"
        awk -v l="$megapixels MP PNG fit 2048, $format" -v ot="$ot" -v om="$om" -v tt="$tt" -v tm="$tm" \
            'BEGIN { printf "%-30s %7.2f s %5.0f MB %7.2f s %5.0f MB %7.2f %7.2f\n", l, ot, om, tt, tm, ot / tt, om / tm }'
    done
done
