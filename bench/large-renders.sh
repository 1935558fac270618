#!/usr/bin/env bash
# Full-size renders that straighten or redact a 130-megapixel photo (14000 × 9320, the photo of
# large-images.sh): wall time and peak resident memory of render_tool reading the picture in one
# pass (a window of rows for the slight turn, a second decode of the marked part for redactions)
# against the same render decoding the picture whole (--random-access, as every such render did
# before), with a plain full-size render and `vips copy` as references, in one run on one file.
# JPEG quality 80. Each figure is the median of RUNS runs (default 3); the ratios are one pass
# over whole.
# Usage: bench/large-renders.sh [build folder]
set -euo pipefail
# shellcheck source=bench/large-inputs.sh
source "$(dirname "$0")/large-inputs.sh"

build=${1:-build}
runs=${RUNS:-3}
tool="$build/bench/render_tool"
[ -x "$tool" ] || { echo "no $tool: build the render_tool target first" >&2; exit 1; }

start_work renders

echo "making the input…"
make_photo "$work"

read -r ct cm <<<"$(measure vips copy "$work/photo.jpg" "$work/c.jpg[Q=80]")"
read -r pt pm <<<"$(measure "$tool" "$work/photo.jpg" "$work/p.jpg")"
echo "references: vips copy $ct s, $cm MB; plain full-size render $pt s, $pm MB"
printf "%-44s %16s %16s %7s %7s\n" "job ($runs runs, medians)" "one pass" "decoded whole" "time ×" "memory ×"
compare() { # label, render_tool options (one string)
    local ot om wt wm
    # shellcheck disable=SC2086
    read -r ot om <<<"$(measure "$tool" "$work/photo.jpg" "$work/o.jpg" $2)"
    # shellcheck disable=SC2086
    read -r wt wm <<<"$(measure "$tool" "$work/photo.jpg" "$work/w.jpg" $2 --random-access)"
    cmp -s "$work/o.jpg" "$work/w.jpg" || echo "  (the two outputs of \"$1\" differ)"
    awk -v l="$1" -v ot="$ot" -v om="$om" -v wt="$wt" -v wm="$wm" \
        'BEGIN { printf "%-44s %7.2f s %5.0f MB %7.2f s %5.0f MB %7.2f %7.2f\n", l, ot, om, wt, wm, ot / wt, om / wm }'
}
compare "straightened 1°" "--straighten 1"
compare "straightened 3°" "--straighten 3"
compare "straightened −7°" "--straighten -7"
compare "one blurred face (10 % × 10 %)" "--redact 0.45,0.3,0.1,0.1,blur"
compare "a solid band across (10 % of the rows)" "--redact 0,0.45,1,0.1,solid"
compare "four marks, one turned" "--redact 0.1,0.1,0.1,0.1,blur --redact 0.7,0.2,0.1,0.15,pixelate,0.4 --redact 0.3,0.6,0.2,0.05,solid --redact 0.5,0.8,0.2,0.1,highlight"
compare "straightened 2° and one pixelated mark" "--straighten 2 --redact 0.2,0.5,0.15,0.1,pixelate"
compare "turned 90° (needs the whole picture)" "--turn 90"
