#!/usr/bin/env bash
# A whole batch as a photographer's: 50 camera-like JPEGs of 12 to 24 megapixels, fitted within
# 2048 pixels and compressed to JPEG quality 80 on all cores, by pluff-cli — in two steps (resize to
# recipes, then compress) and in one (a saved preset that fits within 2048 at quality 80, as the
# window's presets are used) — against vipsthumbnail (libvips-tools, one process per core) and sharp
# without and with mozjpeg (one node process, as many images at once as cores). Wall time is the
# median of RUNS runs, the five taking turns; bytes are the outputs' sum. Last, the single-thread
# encode of one 2048-pixel photograph by our encoder against libjpeg-turbo's own pipeline
# (jpeg_encode_tool).
#
# Usage: bench/jpeg-batch.sh [build folder]      (default: build)
#   The photographs are the real ones of jpeg-photos.sh (both sets), each scaled from its source
#   (enlarged where smaller) to between 12 and 24 megapixels, every other one mirrored, and saved
#   as 4:2:0 JPEG quality 92 in ~/.cache/pluff-bench/batch-v1 once.
#   CORES the cores used (default: 8, or all when fewer; the programs are held to processors
#   0…CORES-1 when that is fewer than the machine has); RUNS the runs of each (default 3).
# sharp is installed from npm into bench/jpeg-compare/ on the first run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/jpeg-photos.sh"

build=${1:-build}
build=$(cd "$build" && pwd)
cli="$build/Pluff/pluff-cli"
encoder="$build/bench/jpeg_encode_tool"
[ -x "$cli" ] || { echo "no $cli: build the pluff-cli target first" >&2; exit 1; }
[ -x "$encoder" ] || { echo "no $encoder: build the jpeg_encode_tool target first" >&2; exit 1; }
for tool in vips vipsthumbnail node npm; do
    command -v $tool >/dev/null || { echo "$tool is missing (libvips-tools, nodejs, npm)" >&2; exit 1; }
done
all=$(nproc)
cores=${CORES:-$((all < 8 ? all : 8))}
runs=${RUNS:-3}
pin=()
[ "$cores" -lt "$all" ] && pin=(taskset -c "0-$((cores - 1))")

install_sharp

# ---- The batch ------------------------------------------------------------------------------
batch="$bench_cache/batch-v1"
make_camera_photo() { # source out megapixels mirror
    local source=$1 out=$2 mp=$3 mirror=$4 w h scale
    export VIPS_WARNING=0
    w=$(vipsheader -f width "$source") h=$(vipsheader -f height "$source")
    scale=$(awk -v w="$w" -v h="$h" -v mp="$mp" 'BEGIN { printf "%.6f", sqrt(mp * 1e6 / (w * h)) }')
    vips resize "$source" "$out.t.v" "$scale" --kernel lanczos3
    [ "$(vipsheader -f bands "$out.t.v")" -ge 3 ] || { vips colourspace "$out.t.v" "$out.c.v" srgb && mv "$out.c.v" "$out.t.v"; }
    [ "$mirror" = 1 ] && vips flip "$out.t.v" "$out.f.v" horizontal && mv "$out.f.v" "$out.t.v"
    vips extract_band "$out.t.v" "$out.b.v" 0 --n 3 && vips cast "$out.b.v" "$out.u.v" uchar &&
        vips jpegsave "$out.u.v" "$out.tmp.jpg" --Q 92 --subsample-mode on && mv "$out.tmp.jpg" "$out"
    rm -f "$out".*.v
}
export -f make_camera_photo
if [ "$(ls "$batch"/*.jpg 2>/dev/null | wc -l)" -lt 50 ]; then
    mkdir -p "$batch"
    photo_files all | grep -v /opencv-doc/ | awk '{ print $2 }' > "$bench_cache/batch-sources"
    sources=$(wc -l < "$bench_cache/batch-sources")
    [ "$sources" -gt 0 ] || { echo "no photographs" >&2; exit 1; }
    for i in $(seq 0 49); do
        source=$(sed -n "$((i % sources + 1))p" "$bench_cache/batch-sources")
        printf '%s %s/photo-%02d.jpg %s %s\n' "$source" "$batch" "$i" $((12 + i * 12 / 49)) $(((i / sources) % 2))
    done | xargs -P "$cores" -n 4 bash -c 'make_camera_photo "$@"' _
fi
count=$(ls "$batch"/*.jpg | wc -l)
megapixels=$(for f in "$batch"/*.jpg; do vipsheader -f width "$f"; vipsheader -f height "$f"; done |
    paste - - | awk '{ s += $1 * $2 } END { printf "%.0f", s / 1e6 }')

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
ls "$batch"/*.jpg > "$work/files"

# The preset: the settings pluff-cli resize gives (fit within 2048 × 2048) at JPEG quality 80, saved in
# a presets file of the run's own (XDG_DATA_HOME), never the user's.
"$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/preset-source" "$(head -1 "$work/files")" >/dev/null
mkdir -p "$work/data/Pluff"
node -e '
const fs = require("fs");
const [recipe, out] = process.argv.slice(1);
const bytes = fs.readFileSync(recipe);
const header = JSON.parse(bytes.subarray(16, 16 + bytes.readUInt32LE(12)).toString());
const settings = JSON.parse(header.params);
Object.assign(settings.compression, { enabled: true, format: "jpeg", mode: "lossy", quality: 0.8 });
fs.writeFileSync(out, JSON.stringify([{ id: "bench-fit-2048", name: "Fit 2048", settings }]));
' "$(ls "$work/preset-source"/*.pluffRecipe)" "$work/data/Pluff/presets.json"

# ---- The four, taking turns ----------------------------------------------------------------------
run() { # name: one run into $work/NAME (emptied first); prints the wall seconds
    local name=$1 out="$work/$1" start
    rm -rf "$out" "$work/recipes"
    mkdir -p "$out"
    start=$(date +%s%N)
    case $name in
    pluff-cli)
        "${pin[@]}" "$cli" resize --mode fitWithin --max-width 2048 --max-height 2048 -o "$work/recipes" "$batch" >/dev/null &&
            "${pin[@]}" "$cli" compress --jobs "$cores" --quality 80 -o "$out" "$work/recipes" >/dev/null ;;
    pluff-cli-preset)
        XDG_DATA_HOME="$work/data" "${pin[@]}" "$cli" preset -p bench-fit-2048 --jobs "$cores" -o "$out" "$batch" >/dev/null ;;
    vipsthumbnail)
        "${pin[@]}" xargs -P "$cores" -n 4 vipsthumbnail --size 2048 -o "$out/%s.jpg[Q=80]" < "$work/files" ;;
    sharp | sharp-mozjpeg)
        (cd "$compare_dir" && UV_THREADPOOL_SIZE=$cores JOBS=$cores "${pin[@]}" node encode.js batch "$out" 2048 80 \
            $([ "$name" = sharp-mozjpeg ] && echo mozjpeg) < "$work/files") ;;
    esac
    awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}
contenders="pluff-cli pluff-cli-preset vipsthumbnail sharp sharp-mozjpeg"
for i in $(seq 1 "$runs"); do
    for name in $contenders; do echo "$name $(run "$name")" >> "$work/times"; done
done

echo "$count photographs, $megapixels megapixels, JPEG 4:2:0 quality 92 → fit within 2048 px, JPEG quality 80, $cores cores"
echo "wall: median of $runs runs, taking turns; ratio = pluff-cli's wall ÷ this one's"
for name in $contenders; do
    wall=$(awk -v n="$name" '$1 == n { print $2 }' "$work/times" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    outputs=$(ls "$work/$name" | wc -l)
    bytes=$(cat "$work/$name"/* | wc -c)
    echo "$name $wall $outputs $bytes"
done | awk '{ wall[NR] = $2; line[NR] = $0 } END {
    for (i = 1; i <= NR; i++) {
        split(line[i], f, " ");
        printf "%-17s %7.2f s wall %7.1f MP/s   %3d files %11d bytes   ratio %.2f\n", f[1], f[2], mp / f[2], f[3], f[4], wall[1] / f[2]
    }
    printf "against plain sharp: pluff-cli %.2f, pluff-cli preset %.2f\n", wall[1] / wall[4], wall[2] / wall[4] }' mp="$megapixels"

# ---- Single-thread encode of a 2048-pixel photograph --------------------------------------------
vips thumbnail "$(head -1 "$work/files")" "$work/time.ppm" 2048 2>/dev/null
read -r ow oc < <("$encoder" "$work/time.ppm" "$work/t.jpg" 80 --repeat 7 --threads 1)
read -r lw lc < <("$encoder" "$work/time.ppm" "$work/t.jpg" 80 --repeat 7 --threads 1 --libjpeg)
echo
awk -v ow="$ow" -v oc="$oc" -v lw="$lw" -v lc="$lc" -v size="$(vipsheader "$work/time.ppm" | cut -d: -f2 | cut -d, -f1)" 'BEGIN {
    printf "single-thread encode at quality 80,%s (median of 7, pixels in memory to bytes in memory):\n", size;
    printf "ours %.1f ms wall %.1f ms processor, libjpeg-turbo %.1f ms wall %.1f ms processor, ratio %.2f wall %.2f processor\n",
        ow, oc, lw, lc, ow / lw, oc / lc }'
