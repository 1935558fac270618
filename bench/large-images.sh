#!/usr/bin/env bash
# Large images against libvips' own tools, in one run on the same files: a photo enlarged to
# 130 megapixels (14000 × 9320) and a flat 900-megapixel picture (30000 × 30000), rendered by
# pluff-cli fitted within 2048 pixels and at full size, as JPEG (quality 80) and WebP (quality 80),
# against vipsthumbnail (fitted) and vips copy (full size); the photo also as a WebP and as a tiled
# TIFF pyramid, fitted. Each figure is the median of RUNS runs
# (default 3); the ratios are pluff-cli's over the tool's.
# The fitted jobs render a recipe written once by pluff-cli resize; that step is timed on its own.
# WebP cannot hold a side above 16383 pixels, so the 900-megapixel picture is JPEG only.
# Usage: bench/large-images.sh [build folder]   (default: build; RUNS=5 for more runs)
set -euo pipefail
# shellcheck source=bench/large-inputs.sh
source "$(dirname "$0")/large-inputs.sh"

build=${1:-build}
runs=${RUNS:-3}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

start_work large vipsthumbnail
mkdir -p "$work/out"

echo "making the inputs…"
make_photo "$work"
vips black "$work/flat.jpg[Q=90]" 30000 30000 --bands 3
# The same photo as a WebP and as a tiled TIFF pyramid, for the other formats' reduced decodes.
vips copy "$work/photo.jpg" "$work/photo-webp.webp[Q=90]"
vips tiffsave "$work/photo.jpg" "$work/photo-pyramid.tif" --tile --pyramid --compression deflate
"$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/recipes" "$work/photo.jpg" "$work/flat.jpg" \
    "$work/photo-webp.webp" "$work/photo-pyramid.tif" >/dev/null

printf "%-34s %16s %16s %7s %7s\n" "job ($runs runs, medians)" "pluff-cli" "libvips tool" "time ×" "memory ×"
compare() { # label, pluff-cli arguments (one string), tool command (one string)
    local ot om tt tm
    # shellcheck disable=SC2086
    read -r ot om <<<"$(measure "$cli" $2)"
    # shellcheck disable=SC2086
    read -r tt tm <<<"$(measure $3)"
    awk -v l="$1" -v ot="$ot" -v om="$om" -v tt="$tt" -v tm="$tm" \
        'BEGIN { printf "%-34s %7.2f s %5.0f MB %7.2f s %5.0f MB %7.2f %7.2f\n", l, ot, om, tt, tm, ot / tt, om / tm }'
}

out="$work/out"
rec="$work/recipes"
read -r rt rm <<<"$(measure "$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/again" --overwrite "$work/photo.jpg")"
echo "(pluff-cli resize, writing the 130-MP recipe the fitted jobs render: $rt s, $rm MB)"
compare "130 MP fit 2048, JPEG" "compress --overwrite --quality 80 -o $out $rec/photo.pluffRecipe" \
    "vipsthumbnail $work/photo.jpg -s 2048 -o $out/t.jpg[Q=80]"
compare "130 MP fit 2048, WebP" "compress --overwrite --format webp --quality 80 -o $out $rec/photo.pluffRecipe" \
    "vipsthumbnail $work/photo.jpg -s 2048 -o $out/t.webp[Q=80]"
compare "130 MP full size, JPEG" "compress --overwrite --quality 80 -o $out $work/photo.jpg" \
    "vips copy $work/photo.jpg $out/c.jpg[Q=80]"
compare "130 MP full size, WebP" "compress --overwrite --format webp --quality 80 -o $out $work/photo.jpg" \
    "vips copy $work/photo.jpg $out/c.webp[Q=80]"
compare "130 MP WebP source fit 2048, JPEG" "compress --overwrite --quality 80 -o $out $rec/photo-webp.pluffRecipe" \
    "vipsthumbnail $work/photo-webp.webp -s 2048 -o $out/t.jpg[Q=80]"
compare "130 MP TIFF pyramid fit 2048, JPEG" "compress --overwrite --quality 80 -o $out $rec/photo-pyramid.pluffRecipe" \
    "vipsthumbnail $work/photo-pyramid.tif -s 2048 -o $out/t.jpg[Q=80]"
compare "900 MP fit 2048, JPEG" "compress --overwrite --quality 80 -o $out $rec/flat.pluffRecipe" \
    "vipsthumbnail $work/flat.jpg -s 2048 -o $out/t.jpg[Q=80]"
compare "900 MP full size, JPEG" "compress --overwrite --quality 80 -o $out $work/flat.jpg" \
    "vips copy $work/flat.jpg $out/c.jpg[Q=80]"
