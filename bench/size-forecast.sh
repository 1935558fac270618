#!/usr/bin/env bash
# How near the quick size figure of a slow encode comes to the exact size, and how much sooner
# (Pluff/Encode/SizeForecast.h): the window-speed photos (24 megapixels, camera-like; made by
# bench/window-speed.sh into CACHE) forecast and encoded in lossy WebP, lossless WebP and
# optimised PNG. One line per photo and format: bytes and milliseconds of each, the error in
# per cent. Builds nothing.
# Usage: bench/size-forecast.sh [build folder]
set -euo pipefail

build=${1:-build}
tool="$build/bench/size_forecast_tool"
[ -x "$tool" ] || { echo "no $tool: build the size_forecast_tool target first" >&2; exit 1; }
cache=${CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pluff-bench/window-speed}
photos=("$cache"/*.jpg)
[ -e "${photos[0]}" ] || { echo "no photos in $cache: run bench/window-speed.sh once" >&2; exit 1; }

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for format in "webp 0.5" "webp-lossless 0.5" "png 0.5"; do
    set -- $format
    echo
    echo "$1 (quality $2)"
    if [ "$1" = webp-lossless ]; then LOSSLESS=1 "$tool" webp "$2" "${photos[@]}"; else "$tool" "$1" "$2" "${photos[@]}"; fi
done
