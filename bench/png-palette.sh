#!/usr/bin/env bash
# Our palette PNG (pluff-cli compress --format png --png-optimization pngquant) against the pngquant
# tool (`pngquant --quality 65-80`, the pngquant package) on photographs and on charts: bytes, and
# what each keeps of the picture under SSIMULACRA 2 (higher is better; 100 is the picture itself)
# and butteraugli (lower is better), and for the charts how many pixels change.
#
# Usage: bench/png-palette.sh [build folder]      (default: build)
#   The photographs are the set-aside ones of jpeg-photos.sh as 8-bit references (made by
#   jpeg-quality.sh's first run, or here), PHOTOS of them (default 10). The charts are drawn here
#   with the vips tool: flat bars, axes and antialiased strokes on white, one with at most 256
#   colours and one with a photograph pasted in. SSIMULACRA2=path overrides the tool in the shared
#   tools folder beside the repository.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/jpeg-photos.sh"

build=${1:-build}
build=$(cd "$build" && pwd)
cli="$build/Pluff/pluff-cli"
[ -x "$cli" ] || { echo "no $cli: build the pluff-cli target first" >&2; exit 1; }
for tool in vips pngquant butteraugli; do
    command -v $tool >/dev/null || { echo "$tool is missing (libvips-tools, pngquant, butteraugli)" >&2; exit 1; }
done
ssimulacra2=$(ssimulacra2_tool) || exit 1
photos=${PHOTOS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-palette-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/ours" "$work/pngquant" "$work/home" "$work/run"
chmod 700 "$work/run"

# The photographs.
refs="$bench_cache/refs-v1"
mkdir -p "$refs"
export -f make_reference
photo_files set-aside > "$work/photos"
head -n "$photos" "$work/photos" | while read -r name file scale; do
    [ -f "$refs/$name.png" ] || make_reference "$file" "$scale" "$refs/$name"
    cp "$refs/$name.png" "$work/in/photo-$name.png"
done

# The charts: a white ground, a purple and a green bar with antialiased edges, black axes and
# slanted strokes; the second has a photograph in its corner, so more than 256 colours.
chart() { # out with-photo
    local t="$work/chart.tmp"
    vips black "$t.0.v" 800 500 --bands 3
    vips linear "$t.0.v" "$t.w.v" 1 255
    vips cast "$t.w.v" "$t.v" uchar
    vips draw_rect "$t.v" "160 100 200" 100 150 150 300 --fill
    vips draw_rect "$t.v" "208 178 228" 250 150 1 300 --fill
    vips draw_rect "$t.v" "60 170 80" 350 250 150 200 --fill
    vips draw_rect "$t.v" "157 212 167" 349 250 1 200 --fill
    vips draw_rect "$t.v" "0 0 0" 50 450 720 3 --fill
    vips draw_rect "$t.v" "0 0 0" 50 40 3 412 --fill
    for i in $(seq 0 60); do
        vips draw_rect "$t.v" "0 0 0" $((560 + i / 3)) $((100 + i)) 2 1 --fill
        vips draw_rect "$t.v" "128 128 128" $((562 + i / 3)) $((100 + i)) 1 1 --fill
    done
    if [ "$2" = 1 ]; then
        local p
        p=$(ls "$work/in"/photo-*.png | head -1)
        vips thumbnail "$p" "$t.p.v" 200
        vips insert "$t.v" "$t.p.v" "$t.i.v" 580 20
        mv "$t.i.v" "$t.v"
    fi
    vips copy "$t.v" "$1"
    rm -f "$t".*
}
chart "$work/in/chart-flat.png" 0
chart "$work/in/chart-with-photo.png" 1

env=(env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/config"
     XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=offscreen)
"${env[@]}" "$cli" compress --format png --png-optimization pngquant -o "$work/ours" "$work/in"/*.png >/dev/null
for f in "$work/in"/*.png; do
    pngquant --quality 65-80 --force --output "$work/pngquant/$(basename "$f")" "$f" 2>/dev/null ||
        cp "$f" "$work/pngquant/$(basename "$f")" # pngquant gives up below its quality floor
done

changed() { # a b: pixels that differ
    vips relational "$1" "$2" "$work/d.v" noteq
    vips bandbool "$work/d.v" "$work/o.v" or
    vips avg "$work/o.v" | awk -v n="$(vipsheader -f width "$1")" -v m="$(vipsheader -f height "$1")" '{ printf "%d", $1 / 255 * n * m + 0.5 }'
}
flat() { # in out: RGB, on white where the picture has alpha
    case $(vipsheader -f bands "$1") in
    2 | 4) vips flatten "$1" "$2" --background 255 ;;
    *) vips copy "$1" "$2" ;;
    esac
}
printf "%-28s %10s %8s %7s %10s %8s %7s\n" picture "ours bytes" "S2" "BA" "pngquant" "S2" "BA"
for f in "$work/in"/*.png; do
    n=$(basename "$f")
    line=$(printf "%-28s" "${n%.png}")
    for who in ours pngquant; do
        o="$work/$who/$n"
        flat "$o" "$work/$who-$n.v.png"
        s2=$("$ssimulacra2" "$f" "$work/$who-$n.v.png" | tail -1)
        ba=$(butteraugli "$f" "$work/$who-$n.v.png" 2>/dev/null | tail -1 || true)
        line="$line $(printf "%10d %8.2f %7.2f" "$(stat -c %s "$o")" "$s2" "${ba:-nan}")"
        case $n in chart*) line="$line ($(changed "$f" "$work/$who-$n.v.png") px changed)" ;; esac
    done
    echo "$line"
done | tee "$work/table"
awk '/^photo-/ { n++; ob += $2; os += $3; pb += $5; ps += $6 }
     END { if (n) printf "photographs: ours %d bytes, mean S2 %.2f; pngquant %d bytes, mean S2 %.2f; bytes ours ÷ pngquant %.3f\n",
                         ob, os / n, pb, ps / n, ob / pb }' "$work/table"
