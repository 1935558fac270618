#!/usr/bin/env bash
# The headless main job on a batch: 50 generated 12-megapixel JPEGs, fitted within 2048 pixels and
# compressed to JPEG quality 80 by pluff-cli with all cores, against the same batch through
# vipsthumbnail run in parallel. Reports images per second, megapixels per second and peak memory.
# Usage: bench/cli-compress-folder.sh [build folder]   (default: build)
set -euo pipefail

build=${1:-build}
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
command -v vips >/dev/null || { echo "the vips tool is missing (libvips-tools)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# One smooth, noisy 4000 × 3000 picture, copied 50 times.
vips gaussnoise "$work/r.v" 4000 3000 --sigma 40 --mean 120
vips gaussnoise "$work/g.v" 4000 3000 --sigma 40 --mean 130
vips gaussnoise "$work/b.v" 4000 3000 --sigma 40 --mean 110
vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
vips gaussblur "$work/rgb.v" "$work/smooth.v" 1.5
vips cast "$work/smooth.v" "$work/base.jpg[Q=92]" uchar
for i in $(seq -w 1 50); do cp "$work/base.jpg" "$work/in/photo-$i.jpg"; done
rm -f "$work"/*.v

images=50
megapixels=$((images * 12))
measure() { # label, command…
    local label=$1; shift
    local start end rss
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
    end=$(date +%s.%N)
    rss=$(cat "$work/rss")
    awk -v l="$label" -v s="$start" -v e="$end" -v n="$images" -v mp="$megapixels" -v r="$rss" \
        'BEGIN { t = e - s; printf "%-28s %6.2f s  %6.2f images/s  %7.1f MP/s  peak %5.0f MB\n", l, t, n / t, mp / t, r / 1024 }'
    echo "$end - $start" | bc > "$work/last"
}

echo "50 × 12 MP JPEG → fit within 2048 px, JPEG quality 80, $(nproc) cores"
measure "pluff-cli resize (recipes)" "$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/recipes" "$work/in"
measure "pluff-cli compress" "$cli" compress --quality 80 -o "$work/out" "$work/recipes"
pluff=$(cat "$work/last")
mkdir -p "$work/vt"
measure "vipsthumbnail (parallel)" sh -c "ls '$work'/in/*.jpg | xargs -P $(nproc) -n 4 vipsthumbnail --size 2048 -o '$work/vt/%s.jpg[Q=80]'"
vt=$(cat "$work/last")
echo "pluff-cli compress / vipsthumbnail time: $(echo "scale=2; $pluff / $vt" | bc)"
