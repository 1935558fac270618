#!/usr/bin/env bash
# Processor time of the window program on a first launch, while the Welcome window animates over
# the main window, and after the Welcome window is closed with nothing else happening. Each run
# starts `pluff` in a fresh home (so the Welcome window opens), waits WARMUP seconds, counts the
# process's processor ticks (user + system, /proc/<pid>/stat) over SECONDS_OPEN seconds, closes
# the Welcome window with Escape (X only: xdotool), waits 2 s and counts again. The figure is
# processor time per second of wall time, in per cent of one core; RUNS runs each, median.
#
# Platforms: Qt's offscreen platform (painting in software, nothing shown) and a virtual X
# server (Xvfb, as many desktops paint in software too), at scale 1 and scale 2.
# Usage: bench/welcome-window-cpu.sh [build folder]
set -euo pipefail

# The script runs itself inside the virtual X server for each X run.
if [ "${1:-}" = --one-run ]; then
    shift
    inner=1
fi
build=${1:-build}
runs=${RUNS:-3}
warmup=${WARMUP:-4}
open_seconds=${SECONDS_OPEN:-10}
pluff="$build/Pluff/pluff"
[ -x "$pluff" ] || { echo "no $pluff: build the pluff target first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (xvfb)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing (xdotool)" >&2; exit 1; }
hz=$(getconf CLK_TCK)

# One run: prints "<open %> <closed %>" (closed: "-" where the window can't be closed).
one_run() { # platform scale
    local home pid a b open closed
    home=$(mktemp -d "${TMPDIR:-/tmp}/pluff-welcome-XXXXXX")
    mkdir -m 700 "$home/run"
    ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
        XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=$1 QT_SCALE_FACTOR=$2 "$pluff" >"$home/log" 2>&1 &
    pid=$!
    sleep "$warmup"
    a=$(ticks $pid); sleep "$open_seconds"; b=$(ticks $pid)
    open=$(awk -v t=$((b - a)) -v s="$open_seconds" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    closed=-
    if [ "$1" = xcb ]; then
        xdotool search --name "Welcome to Pluff" key Escape >/dev/null 2>&1 || xdotool key Escape
        sleep 2
        a=$(ticks $pid); sleep "$open_seconds"; b=$(ticks $pid)
        closed=$(awk -v t=$((b - a)) -v s="$open_seconds" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    fi
    kill $pid; wait $pid 2>/dev/null || true
    rm -rf "$home"
    echo "$open $closed"
}
if [ -n "${inner:-}" ]; then
    one_run "$2" "$3"
    exit 0
fi

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0 || v[1] == "-") print "-"; else print v[int((NR + 1) / 2)] }'; }

printf "%-24s %22s %22s\n" "platform ($runs runs)" "Welcome open, % core" "Welcome closed, % core"
for platform in offscreen xcb; do
    for scale in 1 2; do
        results=()
        for _ in $(seq "$runs"); do
            if [ "$platform" = xcb ]; then
                results+=("$(xvfb-run -a -s "-screen 0 2600x1800x24" "$0" --one-run "$build" xcb "$scale")")
            else
                results+=("$(one_run offscreen "$scale")")
            fi
        done
        open=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
        closed=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
        printf "%-24s %22s %22s\n" "$platform, scale $scale" "$open" "$closed"
    done
done
