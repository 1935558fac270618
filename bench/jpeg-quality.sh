#!/usr/bin/env bash
# Bytes against visual distance for our JPEG encoder, mozjpeg (sharp's `mozjpeg: true`: trellis
# quantisation, its tables and scan search) and cjpeg (libjpeg-turbo-progs with -optimize
# -progressive, plain libjpeg-turbo at its best) on lossless 2048-pixel references of real
# photographs. Distance is butteraugli's (the butteraugli package), the mean over the photos; bytes
# are the sum. Per mozjpeg quality the script gives our bytes at mozjpeg's mean distance (our
# bytes-against-distance curve interpolated, linear in distance and in log bytes) as a ratio
# ours ÷ mozjpeg, and our growth in bytes from that quality to the next step. Last, the encode
# time of one 2048-pixel photo against libjpeg-turbo's own pipeline, in the same process set-up, on
# one thread (what a batch of one image per core pays) and on all.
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
#   also runs 5 and 10 above and below each, for its curve and its growth.
#   JOBS the parallel encodes (default: cores). ENCODERS="ours mozjpeg cjpeg" chooses the columns
#   (mozjpeg's and cjpeg's results are cached per photo and quality, so reruns encode only ours).
#   FORMAT=tsv prints one tab-separated line per set and quality (no timing), for tuning runs:
#     SET=tuning QUALITIES="60 80 90" FORMAT=tsv bench/jpeg-quality.sh build-tests
#   TIMING=0 skips the timing; TIME_PHOTO=file times that photo (default: the largest reference,
#   enlarged to 2048). KEEP_RESULTS=file keeps the per-photo lines (set encoder quality name bytes,
#   then one score per metric).
#   METRICS="butteraugli ssimulacra" scores every encode with a second metric as well (default:
#   butteraugli alone; METRICS=ssimulacra alone also works): SSIMULACRA (version 1), structural
#   similarity in L*a*b* at six scales, averaged and at its worst spots, with penalties for
#   blockiness and for edges brought into smooth areas (banding, ringing); 0 for an identical
#   picture, larger the worse.
#   Its tool comes from Debian's jpeg-xl source package, built once into ~/.cache/pluff-bench on
#   the first run that asks for it (ssimulacra-tool.sh: a couple of minutes on 6 cores). Each
#   metric then gets its own mean column and its own "ours at mozjpeg" ratio, our bytes at
#   mozjpeg's mean score under that metric, interpolated as for butteraugli; mozjpeg's and cjpeg's
#   scores are cached per metric, so adding one encodes them once more but scores only it.
# sharp is installed from npm into bench/jpeg-compare/ on the first run (npm install there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/jpeg-photos.sh"

build=${1:-build}
shift || true
encoder="$(cd "$build" 2>/dev/null && pwd)/bench/jpeg_encode_tool"
[ -x "$encoder" ] || { echo "no $encoder: build the jpeg_encode_tool target first" >&2; exit 1; }
metrics=${METRICS:-butteraugli}
for metric in $metrics; do
    case $metric in
    butteraugli | ssimulacra) ;;
    *) echo "METRICS are butteraugli and ssimulacra" >&2; exit 1 ;;
    esac
done
asked() { case " $metrics " in *" $1 "*) return 0 ;; esac; return 1; } # metric
tools="vips cjpeg node npm"
asked butteraugli && tools="$tools butteraugli"
for tool in $tools; do
    command -v $tool >/dev/null ||
        { echo "$tool is missing (libvips-tools, libjpeg-turbo-progs, butteraugli, nodejs, npm)" >&2; exit 1; }
done
ssimulacra="" ssimulacra_version=""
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
        [ -n "$cached" ] && cache="$cached$([ "$metric" = butteraugli ] || echo "-$ssimulacra_version")"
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
export work encoder compare_dir results_cache sharp_version cjpeg_version metrics ssimulacra ssimulacra_version

# Our encoder also runs around each quality: 5 and 10 below and above (within 1…100).
our_qualities=$(for q in $qualities; do for d in -10 -5 0 5 10; do echo $((q + d)); done; done |
    awk '$1 >= 1 && $1 <= 100' | sort -n -u | tr '\n' ' ')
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

# Per set and quality: each encoder's bytes and mean score under each metric, our bytes at
# mozjpeg's mean score under each as a ratio, our growth from this quality to 5 above.
for set in "${sets[@]}"; do
    count=$(ls "$work/$set"/*.ppm 2>/dev/null | wc -l)
    awk -v set="$set" -v count="$count" -v encs="$encoders" -v quals="$qualities" -v format="$format" \
        -v mets="$metrics" '
        BEGIN {
            # Per metric: its tsv columns, its text columns and their widths, its mean'"'"'s digits.
            nm = split(mets, mv, " "); named = "";
            for (k = 1; k <= nm; k++) {
                if (mv[k] == "butteraugli") {
                    tcol[k] = "dist"; tat[k] = "ours_at_mozjpeg"; xcol[k] = "dist"; xat[k] = "at mozjpeg";
                    xw[k] = 8; digits[k] = 3; tdigits[k] = 4; label[k] = "butteraugli";
                } else {
                    tcol[k] = mv[k]; tat[k] = "ours_at_mozjpeg_" mv[k]; xcol[k] = mv[k]; xat[k] = "at moz (S)";
                    xw[k] = 10; digits[k] = 5; tdigits[k] = 5; label[k] = "SSIMULACRA";
                }
                named = named (k == 1 ? "" : (k == nm ? " and " : ", ")) label[k];
            }
        }
        $1 == set { key = $2 " " $3; bytes[key] += $5; for (k = 1; k <= nm; k++) score[k, key] += $(5 + k); n[key]++; if ($2 == "ours") oq[$3] = 1 }
        function mean(k, key) { return score[k, key] / n[key] }
        function ours_at(k, d,    i, j, q, q1, q2, d1, d2, t, bi) {
            # Under metric k: the pair of neighbouring qualities whose scores bracket d; else the nearest pair.
            m = 0; for (q in oq) qs[++m] = q + 0;
            for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (qs[j] < qs[i]) { t = qs[i]; qs[i] = qs[j]; qs[j] = t }
            flag = "";
            for (i = 1; i < m; i++) {
                d1 = mean(k, "ours " qs[i]); d2 = mean(k, "ours " qs[i + 1]);
                if ((d - d1) * (d - d2) <= 0 && d1 != d2) { bi = i; break }
            }
            if (!bi) { flag = "*"; bi = (d > mean(k, "ours " qs[1])) ? 1 : m - 1 }
            q1 = qs[bi]; q2 = qs[bi + 1];
            d1 = mean(k, "ours " q1); d2 = mean(k, "ours " q2);
            t = (d2 == d1) ? 0 : (d - d1) / (d2 - d1);
            return exp(log(bytes["ours " q1]) + t * (log(bytes["ours " q2]) - log(bytes["ours " q1])));
        }
        END {
            ne = split(encs, e, " "); nq = split(quals, qv, " ");
            hasours = ("ours " qv[1]) in n; hasmoz = ("mozjpeg " qv[1]) in n;
            if (format == "tsv") {
                if (!header_done) {
                    printf "set\tquality";
                    for (i = 1; i <= ne; i++) { printf "\t%s_bytes", e[i]; for (k = 1; k <= nm; k++) printf "\t%s_%s", e[i], tcol[k] }
                    for (k = 1; k <= nm; k++) printf "\t%s", tat[k];
                    printf "\tgrowth\n";
                }
            } else {
                printf "\n%s: %d photographs; bytes summed, %s averaged\n", set, count, named;
                for (k = 1; k <= nm; k++)
                    if (k > 1) printf "; %s = the same at its mean %s score", xat[k], label[k];
                    else printf "%s = our bytes at mozjpeg'"'"'s mean %s ÷ its bytes (* extrapolated)", xat[k],
                        mv[k] == "butteraugli" ? "distance" : label[k] " score";
                printf "; growth = our bytes at q+5 ÷ at q\n";
                printf "%-7s", "quality";
                for (i = 1; i <= ne; i++) { printf " %14s", e[i] " bytes"; for (k = 1; k <= nm; k++) printf " %*s", xw[k], xcol[k] }
                for (k = 1; k <= nm; k++) printf " %10s", xat[k];
                printf " %7s\n", "growth";
            }
            for (j = 1; j <= nq; j++) {
                q = qv[j]; growth = "-";
                for (k = 1; k <= nm; k++) {
                    atmoz[k] = "-";
                    if (hasours && hasmoz) { v = ours_at(k, mean(k, "mozjpeg " q)); atmoz[k] = sprintf("%.3f%s", v / bytes["mozjpeg " q], flag) }
                }
                if (hasours && (("ours " q + 5) in n)) growth = sprintf("%.3f", bytes["ours " q + 5] / bytes["ours " q]);
                if (format == "tsv") {
                    printf "%s\t%s", set, q;
                    for (i = 1; i <= ne; i++) { key = e[i] " " q; printf "\t%d", bytes[key]; for (k = 1; k <= nm; k++) printf "\t%.*f", tdigits[k], mean(k, key) }
                    for (k = 1; k <= nm; k++) printf "\t%s", atmoz[k];
                    printf "\t%s\n", growth;
                } else {
                    printf "%-7s", q;
                    for (i = 1; i <= ne; i++) { key = e[i] " " q; printf " %14d", bytes[key]; for (k = 1; k <= nm; k++) printf " %*.*f", xw[k], digits[k], mean(k, key) }
                    for (k = 1; k <= nm; k++) printf " %10s", atmoz[k];
                    printf " %7s\n", growth;
                }
            }
        }' header_done=$([ "$set" = "${sets[0]}" ] && echo 0 || echo 1) "$work/results"
done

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
