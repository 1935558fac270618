#!/usr/bin/env bash
# A burst into a watched folder: 1000 small JPEGs (640 × 480), then 200 photographs of 24
# megapixels, copied into a folder watched by `pluff --background` with a preset that fits within
# 1024 pixels at JPEG quality 80 — against pluff-cli on the same files with the same preset (the
# floor: the same work without watching, settling or a ledger), and against pluff-cli resize then
# compress. For the watched folder: the time from the first copy to the last output, outputs per
# second, and the program's peak memory; for pluff-cli: its wall time and peak memory.
#
# Last, a launch with a large folder: FILES images (16 × 16 pixels) already recorded in the
# watched folder's ledger, the program started, and one new photo copied in at once: the time
# from the start to its output (the ledger read, the folder listed and compared, the photo
# processed).
#
# Usage: bench/watched-folder-burst.sh [build folder]   (default: build)
#   SMALL, LARGE, FILES: how many of each (default 1000, 200 and 100000; 0 leaves a set out).
# Everything runs in a scratch home of its own (settings, presets, ledger, runtime folder), never
# the user's; the files are generated once per run with the vips tool (libvips-tools).
set -euo pipefail

build=${1:-build}
build=$(cd "$build" && pwd)
app="$build/Pluff/pluff"
cli="$build/Pluff/pluff-cli"
for program in "$app" "$cli"; do [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }; done
command -v vips >/dev/null || { echo "the vips tool is missing (libvips-tools)" >&2; exit 1; }
small=${SMALL:-1000}
large=${LARGE:-200}
files=${FILES:-100000}

work=$(mktemp -d "${TMPDIR:-/tmp}/pluff-watched-bench-XXXXXX")
cleanup() {
    [ -n "${timer_pid:-}" ] && kill "$timer_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"/{config,data/Pluff,cache,runtime} "$work/sources"
chmod 700 "$work/home/runtime"

# ---- The files ----------------------------------------------------------------------------
picture() { # width height out
    vips gaussnoise "$work/r.v" "$1" "$2" --sigma 40 --mean 120
    vips gaussnoise "$work/g.v" "$1" "$2" --sigma 40 --mean 130
    vips gaussnoise "$work/b.v" "$1" "$2" --sigma 40 --mean 110
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
    vips gaussblur "$work/rgb.v" "$work/smooth.v" 1.5
    vips cast "$work/smooth.v" "$3[Q=92]" uchar
    rm -f "$work"/*.v
}
picture 640 480 "$work/small.jpg"
[ "$large" -gt 0 ] && picture 6000 4000 "$work/large.jpg"

# ---- The preset: fit within 1024 pixels, JPEG quality 80 ------------------------------------
# The settings pluff-cli resize writes into a recipe, at JPEG quality 80, saved as the run's own
# presets file (every section of the settings is there, as the window saves them).
mkdir -p "$work/preset-source"
"$cli" resize --mode fitWithin --max-width 1024 --max-height 1024 -o "$work/preset-source" "$work/small.jpg" >/dev/null
python3 - "$(ls "$work/preset-source"/*.pluffRecipe)" "$work/home/data/Pluff/presets.json" <<'PY'
import json, struct, sys
recipe, out = sys.argv[1], sys.argv[2]
data = open(recipe, "rb").read()
length = struct.unpack("<I", data[12:16])[0]
settings = json.loads(json.loads(data[16:16 + length])["params"])
settings["compression"].update(enabled=True, format="jpeg", mode="lossy", quality=0.8)
json.dump([{"id": "bench-fit-1024", "name": "Fit 1024", "settings": settings}], open(out, "w"))
PY

environment=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
    XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/runtime"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=offscreen)

now() { date +%s%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", (e - s) / 1e9 }'; }

ledger="$work/home/data/Pluff/watched-folders-ledger.json"

# Watches FOLDER (a new folder: the ledger is emptied).
watch_folder() {
    local folder=$1 bookmark
    id=$(tr a-f A-F < /proc/sys/kernel/random/uuid)
    bookmark=$(printf '%s' "$folder" | base64 -w0)
    printf '[{"id":"%s","bookmark":"%s","path":"%s","presetID":"bench-fit-1024","enabled":true,"output":"subfolder","subfolderName":"Pluffed","includesSubfolders":false}]' \
        "$id" "$bookmark" "$folder" > "$work/home/data/Pluff/watched-folders.json"
    rm -f "$ledger"
}

# Starts the program in the background, its peak memory measured as a whole process; waits
# until it has taken the folder in when WAIT is 1.
start_program() {
    "${environment[@]}" /usr/bin/time -f "%M" -o "$work/rss" "$app" --background 2>"$work/app.log" &
    timer_pid=$!
    [ "${1:-1}" = 1 ] || return 0
    for _ in $(seq 1 1200); do grep -q "$id" "$ledger" 2>/dev/null && break; sleep 0.1; done
    grep -q "$id" "$ledger" || { echo "the folder was not watched" >&2; cat "$work/app.log" >&2; exit 1; }
}

stop_program() {
    pkill -TERM -P "$timer_pid" || true
    wait "$timer_pid" || true
    timer_pid=
}

# One set: NAME COUNT SOURCE
measure_set() {
    local name=$1 count=$2 source=$3 folder="$work/$1" start end last rss
    rm -rf "$folder" "$work/sources"
    mkdir -p "$folder" "$work/sources"
    for i in $(seq 1 "$count"); do cp "$source" "$work/sources/$name-$i.jpg"; done
    watch_folder "$folder"
    start_program

    start=$(now)
    cp "$work/sources"/*.jpg "$folder"/
    local copied
    copied=$(seconds "$start" "$(now)")
    last=0
    for _ in $(seq 1 36000); do
        last=$( (find "$folder/Pluffed" -maxdepth 1 -name '*.jpg' 2>/dev/null || true) | wc -l)
        [ "$last" -ge "$count" ] && break
        sleep 0.05
    done
    end=$(now)
    stop_program
    rss=$(tail -1 "$work/rss")
    local wall
    wall=$(seconds "$start" "$end")
    printf '%-34s %7.2f s to the last output  %7.1f outputs/s  peak %5.0f MB  (%d outputs; copied in %.2f s)\n' \
        "watched folder, $count $name" "$wall" "$(awk -v n="$count" -v t="$wall" 'BEGIN { print n / t }')" \
        "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$last" "$copied"
    echo "$wall" > "$work/watched-$name"

    # The floor: the same files, the same preset, all cores, no watching.
    rm -rf "$work/cli"
    start=$(now)
    "${environment[@]}" /usr/bin/time -f "%M" -o "$work/rss" "$cli" preset -p bench-fit-1024 -o "$work/cli" "$work/sources" >/dev/null
    end=$(now)
    wall=$(seconds "$start" "$end")
    printf '%-34s %7.2f s wall               %7.1f outputs/s  peak %5.0f MB\n' "pluff-cli preset, $count $name" "$wall" \
        "$(awk -v n="$count" -v t="$wall" 'BEGIN { print n / t }')" "$(awk -v r="$(tail -1 "$work/rss")" 'BEGIN { print r / 1024 }')"
    echo "$wall" > "$work/cli-$name"
    rm -rf "$work/cli" "$work/recipes"
    start=$(now)
    "${environment[@]}" "$cli" resize --mode fitWithin --max-width 1024 --max-height 1024 -o "$work/recipes" "$work/sources" >/dev/null
    "${environment[@]}" /usr/bin/time -f "%M" -o "$work/rss" "$cli" compress --quality 80 -o "$work/cli" "$work/recipes" >/dev/null
    end=$(now)
    wall=$(seconds "$start" "$end")
    printf '%-34s %7.2f s wall               %7.1f outputs/s  peak %5.0f MB\n' "pluff-cli resize + compress" "$wall" \
        "$(awk -v n="$count" -v t="$wall" 'BEGIN { print n / t }')" "$(awk -v r="$(tail -1 "$work/rss")" 'BEGIN { print r / 1024 }')"
    printf '%-34s %.2f\n' "watched folder ÷ pluff-cli preset" \
        "$(awk -v a="$(cat "$work/watched-$name")" -v b="$(cat "$work/cli-$name")" 'BEGIN { print a / b }')"
}

# A launch with FILES images already recorded.
measure_launch() {
    local count=$1 folder="$work/large-folder" start end
    rm -rf "$folder"
    mkdir -p "$folder"
    picture 16 16 "$work/tiny.jpg"
    python3 - "$work/tiny.jpg" "$folder" "$count" <<'PY'
import os, shutil, sys
source, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(source, "rb").read()
for i in range(count):
    with open(os.path.join(folder, "IMG_%06d.jpg" % i), "wb") as f:
        f.write(data)
PY
    watch_folder "$folder"
    start_program # records them all, processing none (a folder seen for the first time)
    sleep 2
    stop_program
    start=$(now)
    start_program 0
    cp "$work/small.jpg" "$folder/new.jpg"
    for _ in $(seq 1 36000); do [ -e "$folder/Pluffed/new.jpg" ] && break; sleep 0.02; done
    end=$(now)
    stop_program
    printf '%-34s %7.2f s from the start to the new photo'"'"'s output (ledger %.1f MB)\n' "launch with $count recorded" \
        "$(seconds "$start" "$end")" "$(awk -v b="$(stat -c %s "$ledger")" 'BEGIN { print b / 1e6 }')"
}

echo "fit within 1024 px, JPEG quality 80, $(nproc) cores"
[ "$small" -gt 0 ] && measure_set small "$small" "$work/small.jpg"
[ "$large" -gt 0 ] && measure_set large "$large" "$work/large.jpg"
[ "$files" -gt 0 ] && measure_launch "$files"
exit 0
