# Shared by the large-image scripts (sourced, not run): their scratch folder, the 130-megapixel
# photo they render and the timing of a whole process.

# start_work NAME [TOOL…]: $work, a fresh scratch folder removed on exit, once vips and each TOOL
# are found.
start_work() {
    local name=$1 tool
    shift
    for tool in vips "$@"; do
        command -v "$tool" >/dev/null || { echo "the vips tools are missing (libvips-tools)" >&2; exit 1; }
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-$name-XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# make_photo FOLDER: FOLDER/photo.jpg, a smooth, noisy 3500 × 2330 picture enlarged four times
# (14000 × 9320): a photo's detail, spread thin.
make_photo() {
    local band
    for band in r:120 g:130 b:110; do vips gaussnoise "$1/${band%%:*}.v" 3500 2330 --sigma 40 --mean "${band##*:}"; done
    vips bandjoin "$1/r.v $1/g.v $1/b.v" "$1/rgb.v"
    vips gaussblur "$1/rgb.v" "$1/smooth.v" 1.5
    vips cast "$1/smooth.v" "$1/base.v" uchar
    vips resize "$1/base.v" "$1/photo.jpg[Q=92]" 4
    rm -f "$1"/*.v
}

median() { sort -n | awk '{ v[NR] = $1 } END { k = int((NR + 1) / 2); print (NR % 2 ? v[k] : (v[k] + v[k + 1]) / 2) }'; }

# measure COMMAND…: the median wall seconds and peak resident megabytes of $runs runs, as
# "seconds megabytes" ($work is the scratch folder).
measure() {
    local i
    : >"$work/times"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
        cat "$work/time" >>"$work/times"
    done
    echo "$(cut -d' ' -f1 "$work/times" | median) $(cut -d' ' -f2 "$work/times" | median | awk '{ printf "%.0f", $1 / 1024 }')"
}
