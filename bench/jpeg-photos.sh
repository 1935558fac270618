# Real photographs for the JPEG bench scripts, taken from Debian packages that are downloaded and
# unpacked into a cache folder (never installed): opencv-doc's examples and the photographs among
# several desktops' wallpapers. Sourced by jpeg-quality.sh and jpeg-batch.sh.
#
# PLUFF_BENCH_CACHE is the cache folder (default ~/.cache/pluff-bench). Nothing here is committed.

bench_cache=${PLUFF_BENCH_CACHE:-$HOME/.cache/pluff-bench}
mkdir -p "$bench_cache"

# sharp, the encoders compared against, lives in jpeg-compare/ beside these scripts; the first run
# installs it there from npm (the version package.json pins).
compare_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/jpeg-compare"
install_sharp() {
    (cd "$compare_dir" && node -e "require('sharp')" 2>/dev/null) && return 0
    (cd "$compare_dir" && npm install --no-audit --no-fund --silent) >&2 ||
        { echo "cannot install sharp into $compare_dir" >&2; return 1; }
}

# SSIMULACRA 2's tool: SSIMULACRA2, else the prebuilt one in the shared tools folder beside the
# repository (../shared/tools/ssimulacra2/). Prints its absolute path; fails with a message.
ssimulacra2_tool() {
    local tool=${SSIMULACRA2:-$(dirname "${BASH_SOURCE[0]}")/../../shared/tools/ssimulacra2/ssimulacra2}
    [ -x "$tool" ] || { echo "no SSIMULACRA 2 tool at $tool (set SSIMULACRA2)" >&2; return 1; }
    echo "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
}

# The unpacked tree of a Debian package, downloaded once.
package_root() { # package
    local package=$1 root="$bench_cache/pkgs/$1"
    if [ ! -e "$root/.unpacked" ]; then
        mkdir -p "$bench_cache/debs" "$root"
        if ! ls "$bench_cache/debs/${package}_"*.deb >/dev/null 2>&1; then
            (cd "$bench_cache/debs" && apt-get download "$package" >/dev/null 2>&1) ||
                { echo "cannot download the $package package (apt-get update first?)" >&2; return 1; }
        fi
        dpkg-deb -x "$(ls "$bench_cache/debs/${package}_"*.deb | head -1)" "$root" && touch "$root/.unpacked"
    fi
    echo "$root"
}

# The photographs, one a line: set, name, package, path inside it, scale. The two sets were fixed
# before any tuning: tune on "tuning", quote figures on "set-aside". JPEG sources are reduced at
# least 2× so that their own compression artefacts fall below a pixel; lossless ones are kept.
photo_sources() {
    local ex=usr/share/doc/opencv-doc/examples bg=usr/share/backgrounds wp=usr/share/wallpapers
    cat <<EOF
tuning rubberwhale1 opencv-doc $ex/data/rubberwhale1.png 1
tuning graf1 opencv-doc $ex/data/graf1.png 1
tuning graf3 opencv-doc $ex/data/graf3.png 1
tuning smarties opencv-doc $ex/data/smarties.png 1
tuning pic2 opencv-doc $ex/data/pic2.png 1
tuning pic4 opencv-doc $ex/data/pic4.png 1
tuning home opencv-doc $ex/reg/home.png 1
tuning chicky opencv-doc $ex/data/chicky_512.png 1
tuning stanford opencv-doc $ex/ximgproc/stanford.png 1
tuning fuzzy-input opencv-doc $ex/fuzzy/input.png 1
tuning aloeL opencv-doc $ex/data/aloeL.jpg 0.5
tuning leuvenA opencv-doc $ex/data/leuvenA.jpg 0.5
tuning starry_night opencv-doc $ex/data/starry_night.jpg 0.5
tuning ela_original opencv-doc $ex/data/ela_original.jpg 0.5
tuning baboon opencv-doc $ex/data/baboon.jpg 0.5
tuning bridge lomiri-wallpapers-16.04 $bg/Bridge_by_Sander_Klootwijk.jpg 0.5
tuning fig lomiri-wallpapers-16.04 $bg/Picture_0B_by_freespace.jpg 0.5
tuning brushes lomiri-wallpapers-16.04 $bg/Picture_1A_by_freespace.jpg 0.5
tuning wine lomiri-wallpapers-16.04 $bg/Wine_by_Jakkub_Mede.jpg 0.5
tuning aitzgorri lomiri-wallpapers-16.04 $bg/aitzgorri_by_Aitzol_Berasategi.jpg 0.5
tuning analogpattern lomiri-wallpapers-16.04 $bg/analogpattern_by_Peter_Nerlich.jpg 0.5
tuning free lomiri-wallpapers-16.04 $bg/free_by_Peter_Nerlich.jpg 0.5
tuning friends lomiri-wallpapers-16.04 $bg/friends_by_Aitzol_Berasategi.jpg 0.5
tuning greentock lomiri-wallpapers-16.04 $bg/greentock_by_Peter_Nerlich.jpg 0.5
tuning picosdeeuropa lomiri-wallpapers-16.04 $bg/picosdeeuropa_by_Aitzol_Berasategi.jpg 0.5
tuning seeding lomiri-wallpapers-16.04 $bg/seeding_by_Clements_Engelhardt.jpg 0.5
tuning kleiber lomiri-wallpapers-20.04 $bg/Kleiber_by_Lukas_Baubkus.jpg 0.5
tuning aqua mate-backgrounds $bg/mate/nature/Aqua.jpg 0.5
tuning garden mate-backgrounds $bg/mate/nature/Garden.jpg 0.5
tuning greenmeadow mate-backgrounds $bg/mate/nature/GreenMeadow.jpg 0.5
tuning wood mate-backgrounds $bg/mate/nature/Wood.jpg 0.5
tuning yellowflower mate-backgrounds $bg/mate/nature/YellowFlower.jpg 0.5
set-aside dragonfly lomiri-wallpapers-16.04 $bg/Dragonfly_by_Bolly.jpg 0.5
set-aside life lomiri-wallpapers-16.04 $bg/life_by_Aitzol_Berasategi.jpg 0.5
set-aside sunset lomiri-wallpapers-16.04 $bg/sunset_by_Aitzol_Berasategi.jpg 0.5
set-aside blinds mate-backgrounds $bg/mate/nature/Blinds.jpg 0.5
set-aside dune mate-backgrounds $bg/mate/nature/Dune.jpg 0.5
set-aside ladybird mate-backgrounds $bg/mate/nature/LadyBird.jpg 0.5
set-aside raindrops mate-backgrounds $bg/mate/nature/RainDrops.jpg 0.5
set-aside storm mate-backgrounds $bg/mate/nature/Storm.jpg 0.5
set-aside twowings mate-backgrounds $bg/mate/nature/TwoWings.jpg 0.5
set-aside bythewater plasma-workspace-wallpapers $wp/BytheWater/contents/images/2560x1600.jpg 0.5
set-aside coldripple plasma-workspace-wallpapers $wp/ColdRipple/contents/images/2560x1600.jpg 0.5
set-aside colorfulcups plasma-workspace-wallpapers $wp/ColorfulCups/contents/images/2560x1600.jpg 0.5
set-aside darkesthour plasma-workspace-wallpapers $wp/DarkestHour/contents/images/2560x1600.jpg 0.5
set-aside eveningglow plasma-workspace-wallpapers $wp/EveningGlow/contents/images/2560x1600.jpg 0.5
set-aside fallenleaf plasma-workspace-wallpapers $wp/FallenLeaf/contents/images/2560x1600.jpg 0.5
set-aside grey plasma-workspace-wallpapers $wp/Grey/contents/images/2560x1600.jpg 0.5
set-aside kite plasma-workspace-wallpapers $wp/Kite/contents/images/2560x1600.jpg 0.5
set-aside onestandsout plasma-workspace-wallpapers $wp/OneStandsOut/contents/images/2560x1600.jpg 0.5
set-aside path plasma-workspace-wallpapers $wp/Path/contents/images/2560x1600.jpg 0.5
set-aside summer_1am plasma-workspace-wallpapers $wp/summer_1am/contents/images/2560x1600.jpg 0.5
EOF
}

# The source file of each photo of a set (tuning, set-aside or all), one "name file scale" a line.
photo_files() { # set
    local set=$1 s name package file scale root
    photo_sources | while read -r s name package file scale; do
        [ "$set" = all ] || [ "$s" = "$set" ] || continue
        root=$(package_root "$package") || continue
        [ -f "$root/$file" ] && echo "$name $root/$file $scale"
    done
}

# A photo as an 8-bit sRGB reference fitted within 2048 pixels (never enlarged): OUT.png and
# OUT.ppm. Alpha is flattened on white, grey is made RGB.
make_reference() { # source scale out (without extension)
    local source=$1 scale=$2 out=$3 t="$3.tmp"
    export VIPS_WARNING=0
    vips resize "$source" "$t.v" "$scale" --kernel lanczos3 2>/dev/null || return 0
    [ "$(vipsheader -f bands "$t.v")" -ge 3 ] || { vips colourspace "$t.v" "$t.c.v" srgb && mv "$t.c.v" "$t.v"; }
    [ "$(vipsheader -f bands "$t.v")" = 4 ] && vips flatten "$t.v" "$t.f.v" --background "255 255 255" &&
        mv "$t.f.v" "$t.v"
    vips cast "$t.v" "$t.u.v" uchar && vips thumbnail "$t.u.v" "$t.png" 2048 --size down &&
        vips copy "$t.png" "$out.ppm" && mv "$t.png" "$out.png"
    rm -f "$t".*
}
