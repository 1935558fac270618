#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer: builds the targets of bench/fuzz with clang
# and the address and undefined-behaviour sanitizers (in build-fuzz/, or $PLUFF_FUZZ_BUILD), makes
# a seed corpus of small generated files, and runs each target for the given time on the given
# number of processes. Not part of CI; a finding is written as crash-…/leak-…/oom-… in the
# target's folder under build-fuzz/findings/ and becomes a case in the ordinary tests.
#
# usage: bench/fuzz.sh [seconds per target, default 60] [processes, default all cores] [target…]
# clang comes with `scripts/setup --fuzz`.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLUFF_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}
jobs=${2:-$(nproc)}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_image_load fuzz_container_chunks fuzz_recipe_document fuzz_settings_text fuzz_presets
           fuzz_watermark_list fuzz_effect_recipe fuzz_sealed_pack)
fi
command -v clang++ >/dev/null || { echo "clang++ is missing: run scripts/setup --fuzz" >&2; exit 1; }

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
[ -x /work/bin/cc ] && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=/work/bin/cc -DCMAKE_C_COMPILER_LAUNCHER=/work/bin/cc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DPLUFF_BUILD_TESTS=OFF -DPLUFF_BUILD_BENCH=OFF -DPLUFF_FUZZ=ON \
  -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Seeds: one small picture in every format we read, and documents of each kind.
seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/images" "$seeds/json" "$seeds/recipes" "$seeds/packs"
vips gaussnoise "$seeds/noise.v" 24 16 >/dev/null
for extension in jpg png webp tif gif heic avif jxl; do
  vips copy "$seeds/noise.v" "$seeds/images/seed.$extension" 2>/dev/null || true
done
printf '%s' '{}' >"$seeds/json/empty.json"
printf '%s' '[{"id":"a","name":"Web","settings":"{}"}]' >"$seeds/json/presets.json"
printf '%s' '{"rotate":{"enabled":true,"auto":false,"straighten":false,"degrees":90},"resize":{"enabled":true,"mode":"max","size":2048,"width":1,"height":1,"percent":50}}' >"$seeds/json/settings.json"
printf '%s' '{"name":"Seed","summary":"","steps":[{"exposure":{"ev":0.3}},{"grain":{"amount":0.15,"blend":"overlay","mask":{"name":"","tag":""}},"intensity":[{"x":0,"y":0},{"x":1,"y":1}]},{"colorGrade":{"curve":[{"x":0,"y":0.1},{"x":1,"y":1}],"shadows":{"hue":200,"amount":0.3}}},{"texture":{"texture":{"name":"Dust.png","tag":""},"amount":0.3,"blend":"screen","matchOrientation":true}}]}' >"$seeds/json/effect-recipe.json"
printf '%s' '{"enabled":true,"watermarks":[{"kind":"text","text":"©","enabled":true}],"version":3}' >"$seeds/json/watermarks.json"
# A pack's plain text: the sealed-pack target seals what it is given before opening it.
printf '%s' '{"id":"seed","type":"effect","name":"Seed","subTitle":"","effects":[{"name":"Brighter","type":"effect","id":"b","filters":[{"exposure":{"ev":1}}]}],"textures":[{"name":"Dust.png","tag":""}],"soundTracks":[]}' >"$seeds/packs/pack.json"
cli="$root/build/Pluff/Actions/pluff-cli"
if [ -x "$cli" ]; then
  "$cli" rotate -o "$seeds/recipes" "$seeds/images/seed.jpg" >/dev/null 2>&1 || true
  "$cli" resize --max 8 -o "$seeds/recipes" "$seeds/images/seed.png" >/dev/null 2>&1 || true
fi

corpusFor() {
  case "$1" in
    fuzz_image_load|fuzz_container_chunks) echo "$seeds/images" ;;
    fuzz_recipe_document) echo "$seeds/recipes" ;;
    fuzz_sealed_pack) echo "$seeds/packs" ;;
    *) echo "$seeds/json" ;;
  esac
}

# The image library's worker threads keep a 2 KB cache each (GLib's per-thread slice memory, 2032
# bytes from g_malloc0), reachable only through thread-specific data, which the leak check does not
# read: it reports the caches of the threads that live at that moment as lost. After an input that is
# a finding now and then, one that ends that process; so the image target checks for leaks once, as
# each process ends. There the caches are set aside (one per worker thread, however many inputs ran);
# any other block reported, or more caches than threads could hold, is a finding. The other targets
# start no threads and check after every input.
leakCheck() {
  case "$1" in
    fuzz_image_load) echo "-detect_leaks=0" ;;
    *) echo "-detect_leaks=1" ;;
  esac
}

# Blocks a leak report at the end of a process lists beyond the worker threads' caches.
leaksOfOurOwn() {
  awk '
    /^(Direct|Indirect) leak of/ { bytes = $4; objects = $7
                                   if (bytes == 2032 * objects && objects <= 64) { cache = 1 } else { other += objects }
                                   next }
    cache && /#1 / { if ($0 !~ / in g_malloc0 /) other += 1; cache = 0 }
    END { print other + 0 }' "$1"
}

summary="$build/fuzz-summary.txt"
: >"$summary"
for target in "${targets[@]}"; do
  work="$build/findings/$target"
  corpus="$build/corpus/$target"
  mkdir -p "$work" "$corpus"
  ( cd "$work" && "$build/bench/fuzz/$target" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
      -rss_limit_mb=4096 -max_len=1048576 -print_final_stats=1 "$(leakCheck "$target")" \
      "$corpus" "$(corpusFor "$target")" \
      >/dev/null 2>&1 ) || true
  executions=$(cat "$work"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | paste -sd+ | bc)
  # A leak report as a process ends also writes the empty input as a "crash"; that one counts only
  # where a log shows a real crash.
  emptyInput=crash-da39a3ee5e6b4b0d3255bfef95601890afd80709
  if ! grep -qE 'ERROR: AddressSanitizer|runtime error|deadly signal' "$work"/fuzz-*.log 2>/dev/null; then
    rm -f "$work/$emptyInput"
  fi
  findings=$(( $(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | wc -l)
               + $(for log in $(grep -l 'ERROR: LeakSanitizer' "$work"/fuzz-*.log 2>/dev/null); do
                     if [ "$(leaksOfOurOwn "$log")" -gt 0 ]; then echo "$log"; fi; done | wc -l) ))
  echo "$target: ${executions:-0} executions in ${seconds}s on $jobs processes, $findings findings" | tee -a "$summary"
done
