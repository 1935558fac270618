#!/usr/bin/env bash
# Bytes against visual distance for our JPEG encoder and cjpeg (libjpeg-turbo-progs, with
# -optimize -progressive, which is what plain libjpeg-turbo gives at its best) on lossless
# photographs, at several qualities. Distance is butteraugli's (the butteraugli package), the
# mean over the photos; bytes are the sum. Where node can load the sharp package, its encoder
# with trellis quantisation (sharp's `mozjpeg` option) is a further column. Last, the encode time
# of one 2048-pixel photo against libjpeg-turbo's own pipeline, in the same process set-up, on one
# thread (what a batch of one image per core pays) and on all.
#
# Usage: bench/jpeg-quality.sh [build folder] [photo ...]      (default: build)
#   Photos are PNG/PPM/TIFF files; without any, the script takes the lossless photographs that
#   the opencv-doc package installs, halves the larger JPEG photographs of that package (which
#   leaves their compression artefacts below a pixel) and adds a generated picture. Every photo
#   is fitted within 2048 pixels (never enlarged).
#   QUALITIES="60 70 80 90 95" chooses the qualities; JOBS the parallel encodes (default: cores).
#   TIME_PHOTO=file times one 2048-pixel photo (default: the largest photo, enlarged to 2048).
set -euo pipefail

build=${1:-build}
shift || true
encoder="$build/bench/jpeg_encode_tool"
[ -x "$encoder" ] || { echo "no $encoder: build the jpeg_encode_tool target first" >&2; exit 1; }
for tool in vips cjpeg butteraugli; do
    command -v $tool >/dev/null || { echo "$tool is missing (libvips-tools, libjpeg-turbo-progs, butteraugli)" >&2; exit 1; }
done
qualities=${QUALITIES:-60 70 80 90 95}
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-jpeg-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ref" "$work/out"

# ---- The photographs, as 8-bit sRGB PNG (for butteraugli) and PPM (for the encoders) --------
add_photo() { # source, name, scale
    local source=$1 name=$2 scale=${3:-1}
    vips resize "$source" "$work/t.v" "$scale" --kernel lanczos3 2>/dev/null || return 0
    [ "$(vipsheader -f bands "$work/t.v")" = 4 ] && vips flatten "$work/t.v" "$work/f.v" --background "255 255 255" &&
        mv "$work/f.v" "$work/t.v"
    [ "$(vipsheader -f bands "$work/t.v")" = 3 ] || { rm -f "$work/t.v"; return 0; }
    vips thumbnail "$work/t.v" "$work/ref/$name.png" 2048 --size down
    vips copy "$work/ref/$name.png" "$work/ref/$name.ppm"
    rm -f "$work/t.v"
}
if [ $# -gt 0 ]; then
    for photo in "$@"; do add_photo "$photo" "$(basename "${photo%.*}")"; done
else
    examples=/usr/share/doc/opencv-doc/examples
    for photo in data/rubberwhale1.png data/graf1.png data/graf3.png data/smarties.png data/pic2.png data/pic4.png \
                 reg/home.png data/chicky_512.png ximgproc/stanford.png fuzzy/input.png; do
        [ -f "$examples/$photo" ] && add_photo "$examples/$photo" "$(echo "${photo%.png}" | tr / -)"
    done
    for photo in data/aloeL.jpg data/leuvenA.jpg data/starry_night.jpg data/ela_original.jpg; do
        [ -f "$examples/$photo" ] && add_photo "$examples/$photo" "$(basename "${photo%.jpg}")" 0.5
    done
    [ -f "$examples/data/baboon.jpg" ] && add_photo "$examples/data/baboon.jpg" baboon
    # Smooth light and colour with sensor-like noise.
    vips sines "$work/s.v" 1600 1200 --hfreq 1.5 --vfreq 1
    vips linear "$work/s.v" "$work/c.v" "70 40 -50" "120 130 110"
    vips gaussnoise "$work/n.v" 1600 1200 --sigma 5 --mean 0
    vips add "$work/c.v" "$work/n.v" "$work/cn.v"
    vips cast "$work/cn.v" "$work/gen.v" uchar
    add_photo "$work/gen.v" generated
    rm -f "$work"/*.v
fi
count=$(ls "$work/ref"/*.ppm 2>/dev/null | wc -l)
[ "$count" -gt 0 ] || { echo "no photographs" >&2; exit 1; }

sharp=""
if node -e "require('sharp')" 2>/dev/null; then sharp=yes; fi

# ---- Encode and measure -----------------------------------------------------------------
# One line per photo and encoder: encoder quality name bytes distance milliseconds.
encode_one() { # encoder quality name
    local enc=$1 q=$2 name=$3 ref="$work/ref/$3" out="$work/out/$1-$2-$3.jpg" ms
    case $enc in
    ours) ms=$("$encoder" "$ref.ppm" "$out" "$q" | cut -d' ' -f1) ;;
    cjpeg)
        local start=$(date +%s%N)
        cjpeg -quality "$q" -optimize -progressive -outfile "$out" "$ref.ppm"
        ms=$(( ($(date +%s%N) - start) / 1000000 )) ;;
    sharp)
        local start=$(date +%s%N)
        node -e "require('sharp')(process.argv[1]).jpeg({quality:+process.argv[2],mozjpeg:true}).toFile(process.argv[3])" \
            "$ref.png" "$q" "$out" >/dev/null
        ms=$(( ($(date +%s%N) - start) / 1000000 )) ;;
    esac
    local distance=$(butteraugli "$ref.png" "$out" 2>/dev/null | tail -1)
    echo "$enc $q $name $(stat -c %s "$out") $distance $ms"
}
export -f encode_one
export work encoder

encoders="ours cjpeg ${sharp:+sharp}"
for q in $qualities; do
    for enc in $encoders; do
        for ref in "$work/ref"/*.ppm; do echo "$enc $q $(basename "${ref%.ppm}")"; done
    done
done | xargs -P "$jobs" -n 3 bash -c 'encode_one "$@"' _ > "$work/results"

echo "$count photographs; bytes summed, butteraugli averaged; ratio = ours ÷ cjpeg bytes"
awk -v encs="$encoders" -v quals="$qualities" '
    { bytes[$1 " " $2] += $4; dist[$1 " " $2] += $5; n[$1 " " $2]++ }
    END {
        split(encs, e, " ");
        printf "%-8s", "quality";
        for (i = 1; i in e; i++) printf " %14s %10s", e[i] " bytes", e[i] " dist";
        printf " %7s\n", "ratio";
        nq = split(quals, sorted, " ");
        for (j = 1; j <= nq; j++) {
            q = sorted[j];
            printf "%-8s", q;
            for (i = 1; i in e; i++) { k = e[i] " " q; printf " %14d %10.3f", bytes[k], dist[k] / n[k] }
            printf " %7.3f\n", bytes["ours " q] / bytes["cjpeg " q];
        }
    }' "$work/results"
[ -n "${KEEP_RESULTS:-}" ] && cp "$work/results" "$KEEP_RESULTS"

# ---- Encode time at 2048 pixels ---------------------------------------------------------------
time_photo=${TIME_PHOTO:-}
if [ -z "$time_photo" ]; then
    largest=$(ls -S "$work/ref"/*.png | head -1)
    vips thumbnail "$largest" "$work/time.png" 2048 --size both
    time_photo="$work/time.png"
fi
vips copy "$time_photo" "$work/time.ppm"
echo
echo "encode time, $(vipsheader "$work/time.ppm" | cut -d: -f2 | cut -d, -f1), one encode per process, alternating, median of 5,"
echo "milliseconds of pixels in memory to bytes in memory; libjpeg = libjpeg-turbo's own pipeline in the same tool"
echo "(cjpeg -optimize -progressive's bytes), always one thread; ratios ours ÷ libjpeg"
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
for q in $qualities; do
    one=() all=() lib=()
    for i in 1 2 3 4 5; do
        one+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" --threads 1 | cut -d' ' -f1)")
        lib+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" --libjpeg --threads 1 | cut -d' ' -f1)")
        all+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" | cut -d' ' -f1)")
    done
    o=$(median "${one[@]}") a=$(median "${all[@]}") l=$(median "${lib[@]}")
    awk -v q="$q" -v o="$o" -v a="$a" -v l="$l" 'BEGIN {
        printf "quality %-3s ours %7.1f one thread %7.1f all threads   libjpeg %7.1f   ratio %.2f one thread %.2f all threads\n",
            q, o, a, l, o / l, a / l }'
done
