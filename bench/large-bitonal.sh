#!/usr/bin/env bash
# Pictures that compress to almost nothing, in every output format: complete 1-bit PNGs of
# 16000 × 16000 (256 megapixels) and 30000 × 30000 (900 megapixels, under the gigapixel limit), a
# white block on black, rendered by pluff-cli compress at full size to each format. Prints, per
# picture and format, the exit status, the median wall seconds and the median peak resident
# megabytes of RUNS runs (default 1), and the output's size. No run should pass 2.5 GB or, for the
# 900-megapixel picture, 60 s; formats that cannot hold a picture (WebP, AVIF, HEIC past their
# sides, JPEG XL past what its encoder does within the memory one image may take) refuse it at once.
# Usage: bench/large-bitonal.sh [build folder]   (default: build)
set -euo pipefail
# shellcheck source=bench/large-inputs.sh
source "$(dirname "$0")/large-inputs.sh"

build=${1:-build}
runs=${RUNS:-1}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

start_work bitonal
export XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/home"

for side in 16000 30000; do
  vips black "$work/black.v" "$side" "$side"
  vips draw_rect "$work/black.v" 255 $((side / 10)) $((side / 10)) $((side / 2)) $((side / 3)) --fill
  vips pngsave "$work/black.v" "$work/bitonal$side.png" --bitdepth 1
  rm -f "$work/black.v"
done

printf '%-7s %-9s %6s %9s %9s %12s\n' side format status seconds peakMB bytes
for side in 16000 30000; do
  for format in original jpeg png webp avif heic jpegXL tiff; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    status=0
    "$cli" compress -f "$format" -o "$work/out" "$work/bitonal$side.png" >/dev/null 2>&1 || status=$?
    figures=$(measure "$cli" compress --overwrite -f "$format" -o "$work/out" "$work/bitonal$side.png")
    bytes=$(find "$work/out" -type f -printf '%s\n' | head -1)
    printf '%-7s %-9s %6s %9s %9s %12s\n' "$side" "$format" "$status" ${figures} "${bytes:--}"
  done
done
