#!/usr/bin/env bash
# How quickly the main window answers, on Qt's offscreen platform: the window program started as
# main() starts it (bench/WindowSpeedTool.cpp) with 24-megapixel camera-like JPEGs, each run in a
# fresh home. Prints the median (and min–max) of RUNS runs, in milliseconds and megabytes:
#   - three photos: launch → first preview pixels, before picture, after picture, after size, list
#     sizes; then format and quality changes made through the inspector: change → after picture
#     drawn, → after size shown, → list sizes, → list sizes all exact (a slow encode of a large
#     picture shows a quick forecast of its size first, Pluff/Encode/SizeForecast.h); peak memory;
#   - ten photos: launch, the same format and quality changes, then every image selected in turn;
#     peak and final memory.
#   - batches (PART=batch): BATCHES (default "1000 3000") 4-megapixel JPEGs dropped on the running
#     window: the longest time the window did not answer (target: at most 250 ms), the time until
#     every image is listed and every size is shown, the peak memory and the memory after Remove
#     All; then EXPORT_BATCH (default 300) exported as soon as they are listed, while their sizes
#     are still estimated: the export's time and the full-size encodes in all (one per image is
#     the least there can be).
# The photos are the photographs of opencv-doc enlarged to 6000 × 4000 with a little grain (so
# they encode as a camera's do, about 8 MB each), and for the batches the same at 2448 × 1632
# (0.6 to 1.4 MB), made once into CACHE (default ${XDG_CACHE_HOME:-~/.cache}/pluff-bench/window-speed);
# a batch links them over and over under names of its own. Builds nothing.
# Usage: bench/window-speed.sh [build folder]     (RUNS=3, PART=three|ten|both|batch)
#
# Batches, PART=batch on 15 processors shared with other work (load 2–20), 29 Dec 2026 (1,000:
# median of 3 runs; 3,000 and the export: 1 run), once the estimator gathers its estimating images
# once per batch, the list remakes only the captions of rows that changed, each image is probed
# once for its pixel size and only Pluff's own loaders are asked to read a file (before these:
# 178 and 3,127 ms not answering, every size after 32.0 and 150.9 s; before the import read each
# photo's sizes beside its thumbnail, 9,118 and 37,881 ms not answering):
#                                   1,000 photos   3,000 photos
#   longest time not answering            46 ms         142 ms   target 250 ms: met
#   every image listed                   3.3 s         10.1 s
#   every size shown                    19.2 s         55.9 s
#   peak memory                          644 MB      1,345 MB
#   memory when every size is shown      566 MB      1,242 MB
#   memory after Remove All              235 MB        238 MB
# Remove All of 3,000 images is one pause of about 325 ms. 300 photos exported as soon as
# listed: 300 full-size encodes in all, one per image (299 while the export ran), the export
# 2.3 s, every size 3.5 s after the drop, its longest pause 49 ms (was 2.4 s), peak 773 MB,
# 463 MB after Remove All.
set -euo pipefail

build=${1:-build}
runs=${RUNS:-3}
part=${PART:-both}
tool="$build/bench/window_speed_tool"
[ -x "$tool" ] || { echo "no $tool: build the window_speed_tool target first" >&2; exit 1; }
command -v vips >/dev/null || { echo "the vips tools are missing (libvips-tools)" >&2; exit 1; }
sources=/usr/share/doc/opencv-doc/examples/data
cache=${CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pluff-bench/window-speed}
mkdir -p "$cache"

# photo NAME: $cache/NAME.jpg, the opencv-doc photograph enlarged to 6000 × 4000 with grain.
photo() {
    local out="$cache/$1.jpg" in="$sources/$1.jpg" tmp w h
    [ -s "$out" ] && return 0
    [ -r "$in" ] || { echo "no $in (opencv-doc)" >&2; exit 1; }
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/pluff-window-speed-XXXXXX")
    w=$(vipsheader -f width "$in"); h=$(vipsheader -f height "$in")
    vips resize "$in" "$tmp/big.v" "$(awk -v w="$w" 'BEGIN { print 6000 / w }')" \
        --vscale "$(awk -v h="$h" 'BEGIN { print 4000 / h }')" --kernel cubic
    vips gaussnoise "$tmp/noise.v" 6000 4000 --sigma 5 --mean 0
    vips add "$tmp/big.v" "$tmp/noise.v" "$tmp/sum.v"
    vips cast "$tmp/sum.v" "$tmp/photo.v" uchar
    vips copy "$tmp/photo.v" "$tmp/photo.jpg[Q=92,subsample-mode=on]"
    mv "$tmp/photo.jpg" "$out"
    rm -rf "$tmp"
}
# small NAME: $cache/NAME-4mp.jpg, the 6000 × 4000 photograph made 2448 × 1632.
small() {
    local out="$cache/$1-4mp.jpg"
    [ -s "$out" ] && return 0
    vips resize "$cache/$1.jpg" "$out[Q=90]" 0.408
}
names=(aloeL building leuvenA ela_original fruits baboon home orange squirrel_cls starry_night)
for name in "${names[@]}"; do photo "$name"; done
three=("$cache/aloeL.jpg" "$cache/building.jpg" "$cache/leuvenA.jpg")
ten=()
for name in "${names[@]}"; do ten+=("$cache/$name.jpg"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-window-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT

# one_run OUT ARGS…: the tool in a fresh home, its figures appended to OUT.
one_run() {
    local out=$1 home
    shift
    home=$(mktemp -d "$work/home-XXXXXX")
    mkdir -m 700 "$home/run" "$home/tmp"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
        XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus QT_QPA_PLATFORM=offscreen \
        "$tool" "$@" >>"$out" 2>"$home/log" || { echo "a run failed:" >&2; cat "$home/log" >&2; }
    grep -v "^$" "$home/log" | grep -iv "notice\|info" | sed 's/^/  (log) /' >&2 || true
    rm -rf "$home"
}

# summary OUT: each figure's median, min and max over the runs, in the order first printed.
summary() {
    awk '{ if (!($1 in n)) order[++k] = $1; v[$1, ++n[$1]] = $2 }
         END {
             printf "%-44s %8s %8s %8s %5s\n", "figure (ms, or MB)", "median", "min", "max", "runs"
             for (i = 1; i <= k; i++) {
                 f = order[i]; m = n[f]
                 for (a = 1; a <= m; a++) s[a] = v[f, a]
                 for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (s[b] < s[a]) { t = s[a]; s[a] = s[b]; s[b] = t }
                 med = m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2
                 printf "%-44s %8.0f %8.0f %8.0f %5d\n", f, med, s[1], s[m], m
             }
         }' "$1"
}

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); offscreen platform; $runs runs each"
if [ "$part" = three ] || [ "$part" = both ]; then
    for ((i = 0; i < runs; i++)); do one_run "$work/three" --changes "${three[@]}"; done
    echo
    echo "three 24-megapixel JPEGs: launch, then format and quality changes"
    summary "$work/three"
fi
if [ "$part" = batch ]; then
    for name in "${names[@]}"; do small "$name"; done
    # batch_of N FOLDER: N photos in FOLDER, the ten cycled, each under a name of its own.
    batch_of() {
        mkdir -p "$2"
        for ((i = 0; i < $1; i++)); do
            ln -f "$cache/${names[i % ${#names[@]}]}-4mp.jpg" "$2/photo-$i.jpg"
        done
    }
    for n in ${BATCHES:-1000 3000}; do
        batch_of "$n" "$work/batch-$n"
        for ((i = 0; i < runs; i++)); do one_run "$work/batch-$n.out" --batch "$work/batch-$n"/*.jpg; done
        echo
        echo "$n 4-megapixel JPEGs dropped on the window: answers, sizes, memory"
        summary "$work/batch-$n.out"
        rm -rf "$work/batch-$n"
    done
    n=${EXPORT_BATCH:-300}
    batch_of "$n" "$work/export-$n"
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/exported" && mkdir -p "$work/exported"
        one_run "$work/export-$n.out" --batch --export-to "$work/exported" "$work/export-$n"/*.jpg
    done
    echo
    echo "$n 4-megapixel JPEGs exported as soon as they are listed, while their sizes are estimated"
    summary "$work/export-$n.out"
    exit 0
fi
if [ "$part" != three ]; then
    for ((i = 0; i < runs; i++)); do one_run "$work/ten" --changes --browse "${ten[@]}"; done
    echo
    echo "ten 24-megapixel JPEGs: launch, format and quality changes, then each image selected in turn"
    summary "$work/ten"
fi
