#!/usr/bin/env bash
# Bytes against what people see for our JPEG encoder, mozjpeg (sharp's `mozjpeg: true`: trellis
# quantisation, its tables and scan search) and cjpeg (libjpeg-turbo-progs with -optimize
# -progressive, plain libjpeg-turbo at its best) on lossless 2048-pixel references of real
# photographs, under two metrics that look at a picture differently: butteraugli's distance (the
# butteraugli package; the worst spot of the picture, lower is better) and SSIMULACRA 2's score
# (closer to an average opinion, higher is better; about 90 is visually lossless). Per quality:
# each encoder's bytes (the sum over the photos) and the mean and median of each metric; then per
# metric our bytes at mozjpeg's score as a ratio ours ÷ mozjpeg, by the mean (our curve of summed
# bytes against mean score interpolated at mozjpeg's mean score, linear in the score and in log
# bytes) and by the median over the photographs of each photo's own ratio (its own curve at its
# mozjpeg score), so that no one picture decides; and our growth in bytes to the next step. Last,
# the encode time of one 2048-pixel photo against libjpeg-turbo's own pipeline, in the same
# process set-up, on one thread (what a batch of one image per core pays) and on all.
#
# Usage: bench/jpeg-quality.sh [build folder] [photo ...]      (default: build)
#   Without photos the script takes the photographs listed in jpeg-photos.sh (opencv-doc's examples
#   and the photographs among several Debian wallpaper packages, downloaded and unpacked into
#   ~/.cache/pluff-bench, never installed), in two sets fixed before any tuning:
#     SET=tuning      the photographs to tune on (plus a generated picture),
#     SET=set-aside   the photographs never tuned on: quote these figures,
#     SET=both        both, one table each (the default).
#   Given photos (PNG/PPM/TIFF or JPEG, which is used as it is) make one set of their own.
#   QUALITIES="50 55 … 95" chooses the qualities (default 50 to 95 in steps of 5); our encoder
#   also runs 5 and 10 above and below each (and 96 to 99 near the top), for its curve and growth.
#   JOBS the parallel encodes (default: cores). ENCODERS="ours mozjpeg cjpeg" chooses the columns
#   (mozjpeg's and cjpeg's results are cached per photo, quality and metric, so reruns encode
#   only ours).
#   FORMAT=tsv prints one tab-separated line per set and quality (no timing), for tuning runs:
#     SET=tuning QUALITIES="60 80 90" FORMAT=tsv bench/jpeg-quality.sh build-tests
#   TIMING=0 skips the timing; TIME_PHOTO=file times that photo (default: the largest reference,
#   enlarged to 2048). KEEP_RESULTS=file keeps the per-photo lines (set encoder quality name bytes,
#   then one score per metric).
#   METRICS chooses the metrics (default "butteraugli ssimulacra2"):
#     butteraugli   the butteraugli package's tool;
#     ssimulacra2   SSIMULACRA 2, the prebuilt tool in the shared tools folder beside the
#                   repository (../shared/tools/ssimulacra2/, or SSIMULACRA2=path);
#     ssimulacra    the first SSIMULACRA (libjxl 0.7's tool, 0 for an identical picture, larger
#                   the worse), built once from Debian's jpeg-xl source into ~/.cache/pluff-bench
#                   by ssimulacra-tool.sh (a couple of minutes on 6 cores).
# sharp is installed from npm into bench/jpeg-compare/ on the first run (npm install there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/jpeg-photos.sh"

build=${1:-build}
shift || true
encoder="$(cd "$build" 2>/dev/null && pwd)/bench/jpeg_encode_tool"
[ -x "$encoder" ] || { echo "no $encoder: build the jpeg_encode_tool target first" >&2; exit 1; }
metrics=${METRICS:-butteraugli ssimulacra2}
for metric in $metrics; do
    case $metric in
    butteraugli | ssimulacra2 | ssimulacra) ;;
    *) echo "METRICS are butteraugli, ssimulacra2 and ssimulacra" >&2; exit 1 ;;
    esac
done
asked() { case " $metrics " in *" $1 "*) return 0 ;; esac; return 1; } # metric
tools="vips cjpeg node npm"
asked butteraugli && tools="$tools butteraugli"
for tool in $tools; do
    command -v $tool >/dev/null ||
        { echo "$tool is missing (libvips-tools, libjpeg-turbo-progs, butteraugli, nodejs, npm)" >&2; exit 1; }
done
ssimulacra="" ssimulacra_version="" ssimulacra2="" ssimulacra2_version=""
if asked ssimulacra2; then
    ssimulacra2=$(ssimulacra2_tool) || exit 1
    # Cached scores are keyed by the tool's own bytes.
    ssimulacra2_version="ssimulacra2-$(sha256sum "$ssimulacra2" | cut -c1-12)"
fi
if asked ssimulacra; then
    . "$here/ssimulacra-tool.sh"
    ssimulacra=$(ssimulacra_tool) || exit 1
fi
qualities=${QUALITIES:-50 55 60 65 70 75 80 85 90 95}
jobs=${JOBS:-$(nproc)}
format=${FORMAT:-text}
set_choice=${SET:-both}
encoders=${ENCODERS:-ours mozjpeg cjpeg}
timing=${TIMING:-$([ "$format" = tsv ] && echo 0 || echo 1)}

install_sharp
sharp_version=$(cd "$compare_dir" && node -p "require('sharp').versions.sharp + '-' + require('sharp').versions.vips")
cjpeg_version=$(dpkg-query -W -f '${Version}' libjpeg-turbo-progs 2>/dev/null || echo unknown)

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-jpeg-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# ---- The references, as 8-bit sRGB PNG (for butteraugli) and PPM (for the encoders) --------
# Cached by name under $bench_cache/refs; a set is a folder of links to them.
refs="$bench_cache/refs-v1"
mkdir -p "$refs"
make_generated() { # out: smooth light and colour with sensor-like noise
    local t="$1.gen"
    vips sines "$t.s.v" 1600 1200 --hfreq 1.5 --vfreq 1
    vips linear "$t.s.v" "$t.c.v" "70 40 -50" "120 130 110"
    vips gaussnoise "$t.n.v" 1600 1200 --sigma 5 --mean 0
    vips add "$t.c.v" "$t.n.v" "$t.cn.v"
    vips cast "$t.cn.v" "$t.v" uchar
    make_reference "$t.v" 1 "$1"
    rm -f "$t".*
}
export -f make_reference
sets=()
if [ $# -gt 0 ]; then
    sets=(given)
    mkdir -p "$work/given"
    for photo in "$@"; do
        name=$(basename "${photo%.*}")
        make_reference "$photo" 1 "$work/given/$name"
    done
else
    case $set_choice in
    both) sets=(tuning set-aside) ;;
    tuning | set-aside) sets=("$set_choice") ;;
    *) echo "SET is tuning, set-aside or both" >&2; exit 1 ;;
    esac
    for set in "${sets[@]}"; do
        mkdir -p "$work/$set"
        photo_files "$set" > "$work/$set.list"
        while read -r name file scale; do
            [ -f "$refs/$name.ppm" ] || echo "$file $scale $refs/$name"
        done < "$work/$set.list" | xargs -r -P "$jobs" -n 3 bash -c 'make_reference "$@"' _
        while read -r name file scale; do
            [ -f "$refs/$name.ppm" ] && ln -s "$refs/$name.png" "$refs/$name.ppm" "$work/$set/"
        done < "$work/$set.list"
        if [ "$set" = tuning ]; then
            [ -f "$refs/generated.ppm" ] || make_generated "$refs/generated"
            ln -s "$refs/generated.png" "$refs/generated.ppm" "$work/$set/"
        fi
    done
fi

# ---- Encode and measure -----------------------------------------------------------------
# One line per photo and encoder: set encoder quality name bytes, then a score per metric.
# mozjpeg's and cjpeg's results are cached, keyed by the tool's version: one file per photo,
# quality and metric holding "bytes score" (butteraugli's under the first names, without a suffix).
results_cache="$bench_cache/results-v1"
mkdir -p "$results_cache"
measure() { # metric reference encoded
    case $1 in
    butteraugli) butteraugli "$2" "$3" 2>/dev/null | tail -1 ;;
    ssimulacra) "$ssimulacra" "$2" "$3" 2>/dev/null | tail -1 ;;
    ssimulacra2) "$ssimulacra2" "$2" "$3" 2>/dev/null | tail -1 ;;
    esac
}
encode_one() { # set encoder quality name
    local set=$1 enc=$2 q=$3 name=$4 ref="$work/$1/$4" out="$work/out/$1-$2-$3-$4.jpg" cached=""
    local metric cache b s bytes="" encoded=0 scores=()
    case $enc in
    mozjpeg) cached="$results_cache/mozjpeg-$sharp_version-$q-$name" ;;
    cjpeg) cached="$results_cache/cjpeg-$cjpeg_version-$q-$name" ;;
    esac
    [ "$set" = given ] && cached=""
    for metric in $metrics; do
        cache=""
        if [ -n "$cached" ]; then
            case $metric in
            butteraugli) cache=$cached ;;
            ssimulacra) cache="$cached-$ssimulacra_version" ;;
            ssimulacra2) cache="$cached-$ssimulacra2_version" ;;
            esac
        fi
        if [ -n "$cache" ] && [ -s "$cache" ]; then
            read -r b s < "$cache"
            bytes=$b
            scores+=("$s")
            continue
        fi
        if [ "$encoded" = 0 ]; then
            case $enc in
            ours) "$encoder" "$ref.ppm" "$out" "$q" >/dev/null ;;
            cjpeg) cjpeg -quality "$q" -optimize -progressive -outfile "$out" "$ref.ppm" ;;
            mozjpeg) (cd "$compare_dir" && node encode.js one "$ref.png" "$out" "$q" mozjpeg) ;;
            esac
            bytes=$(stat -c %s "$out")
            encoded=1
        fi
        s=$(measure "$metric" "$ref.png" "$out")
        if [ -z "$s" ]; then
            echo "$metric could not score $out" >&2
            s=nan
        elif [ -n "$cache" ]; then
            echo "$bytes $s" > "$cache"
        fi
        scores+=("$s")
    done
    rm -f "$out"
    echo "$set $enc $q $name $bytes ${scores[*]}"
}
export -f encode_one measure
export work encoder compare_dir results_cache sharp_version cjpeg_version metrics ssimulacra ssimulacra_version \
    ssimulacra2 ssimulacra2_version

# Our encoder also runs around each quality: 5 and 10 below and above (within 1…100), and 96 to 99
# when 95 or above is among them: from 95 to 100 (JPEG's all-ones table) bytes grow about 3 times,
# too far to read a score there off a straight line.
our_qualities=$(for q in $qualities; do for d in -10 -5 0 5 10; do
        echo $((q + d))
        if [ $((q + d)) = 95 ]; then echo 96 97 98 99 | tr ' ' '\n'; fi
    done; done | awk '$1 >= 1 && $1 <= 100' | sort -n -u | tr '\n' ' ')
for set in "${sets[@]}"; do
    for enc in $encoders; do
        qs=$qualities
        [ "$enc" = ours ] && qs=$our_qualities
        for q in $qs; do
            for ref in "$work/$set"/*.ppm; do echo "$set $enc $q $(basename "${ref%.ppm}")"; done
        done
    done
done | xargs -P "$jobs" -n 4 bash -c 'encode_one "$@"' _ > "$work/results"
[ -n "${KEEP_RESULTS:-}" ] && cp "$work/results" "$KEEP_RESULTS"

# The tables: per set and quality each encoder's bytes and each metric's mean and median, our
# bytes at mozjpeg's score under each metric (by the mean and by the median of per-photo ratios)
# and our growth from this quality to 5 above (jpeg-quality-summary.py).
python3 "$here/jpeg-quality-summary.py" --metrics "$metrics" --encoders "$encoders" --qualities "$qualities" \
    --sets "${sets[*]}" --format "$format" < "$work/results"

[ "$timing" = 1 ] || exit 0
# ---- Encode time at 2048 pixels ---------------------------------------------------------------
time_photo=${TIME_PHOTO:-}
if [ -z "$time_photo" ]; then
    largest=$(ls -S -L "$work/${sets[-1]}"/*.png | head -1)
    vips thumbnail "$largest" "$work/time.png" 2048 --size both
    time_photo="$work/time.png"
fi
vips copy "$time_photo" "$work/time.ppm"
echo
echo "encode time, $(vipsheader "$work/time.ppm" | cut -d: -f2 | cut -d, -f1), one encode per process, alternating, median of 5,"
echo "milliseconds of pixels in memory to bytes in memory: processor time on one thread (what the encode costs, not"
echo "counting waits for a busy processor), wall time on all; libjpeg = libjpeg-turbo's own pipeline in the same tool"
echo "(cjpeg -optimize -progressive's bytes), always one thread; ratios ours ÷ libjpeg"
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
for q in $qualities; do
    one=() all=() lib=()
    for i in 1 2 3 4 5; do
        one+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" --threads 1 | cut -d' ' -f2)")
        lib+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" --libjpeg --threads 1 | cut -d' ' -f2)")
        all+=("$("$encoder" "$work/time.ppm" "$work/t.jpg" "$q" | cut -d' ' -f1)")
    done
    o=$(median "${one[@]}") a=$(median "${all[@]}") l=$(median "${lib[@]}")
    awk -v q="$q" -v o="$o" -v a="$a" -v l="$l" 'BEGIN {
        printf "quality %-3s ours %7.1f one thread %7.1f all threads   libjpeg %7.1f   ratio %.2f one thread %.2f all threads\n",
            q, o, a, l, o / l, a / l }'
done
