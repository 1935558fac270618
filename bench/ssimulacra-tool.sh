#!/usr/bin/env bash
# SSIMULACRA, the JPEG bench's second visual metric: the `ssimulacra` tool of Debian 12's jpeg-xl
# source package (tools/ssimulacra_main.cc, which Debian does not ship in a binary package), built
# once into the bench cache. Sourced by jpeg-quality.sh; run on its own it builds the tool and
# prints its path.
#
# The source package is downloaded from Debian's mirror (DEBIAN_MIRROR, default deb.debian.org) and
# checked against the sums below before anything in it is built; Debian's patches are applied and
# only the tool and the parts of the library it uses are built (JOBS parallel compiles, default:
# cores), against highway, brotli and lcms2 from the system (libhwy-dev, libbrotli-dev,
# liblcms2-dev: Debian's source has no copies of its own). The source and build folders are
# removed afterwards; the tool stays in ~/.cache/pluff-bench/ssimulacra-VERSION/. If Debian's
# mirror no longer holds this version, put its two files in ~/.cache/pluff-bench/src/ by hand or
# move the version and sums here on to the mirror's.

[ -n "${bench_cache:-}" ] || . "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/jpeg-photos.sh"

ssimulacra_source_version=0.7.0-10+deb12u1
ssimulacra_sources() { # name sha256, one a line
    cat <<EOF
jpeg-xl_0.7.0.orig.tar.gz 3114bba1fabb36f6f4adc2632717209aa6f84077bc4e93b420e0d63fa0455c5e
jpeg-xl_${ssimulacra_source_version}.debian.tar.xz 146c624d9e6909a5d0779427157a4928e727d9aa422811d433c2081699b0cac5
EOF
}
ssimulacra_version="ssimulacra-$ssimulacra_source_version"

# Prints the path of the tool, building it first when the cache has none. Messages go to stderr.
ssimulacra_tool() {
    local dir="$bench_cache/$ssimulacra_version" src="$bench_cache/src" name sum
    if [ -x "$dir/ssimulacra" ]; then
        echo "$dir/ssimulacra"
        return 0
    fi
    for tool in cmake ninja pkg-config tar xz patch; do
        command -v $tool >/dev/null ||
            { echo "$tool is missing: building ssimulacra needs cmake, ninja-build, pkg-config, xz-utils and patch" >&2; return 1; }
    done
    local header
    for header in hwy/highway.h brotli/decode.h lcms2.h png.h jpeglib.h; do
        echo "#include <$header>" | c++ -E -x c++ - >/dev/null 2>&1 ||
            { echo "<$header> is missing: building ssimulacra needs libhwy-dev, libbrotli-dev, liblcms2-dev, libpng-dev and libjpeg-dev (scripts/setup)" >&2; return 1; }
    done
    mkdir -p "$src"
    while read -r name sum; do
        if ! echo "$sum  $src/$name" | sha256sum --check --status 2>/dev/null; then
            echo "downloading $name from ${DEBIAN_MIRROR:-http://deb.debian.org/debian}" >&2
            curl -fsSL -o "$src/$name.part" "${DEBIAN_MIRROR:-http://deb.debian.org/debian}/pool/main/j/jpeg-xl/$name" &&
                mv "$src/$name.part" "$src/$name" ||
                { rm -f "$src/$name.part"; echo "cannot download $name" >&2; return 1; }
            echo "$sum  $src/$name" | sha256sum --check --status ||
                { echo "$name does not have the expected sha256 sum: not built" >&2; rm -f "$src/$name"; return 1; }
        fi
    done < <(ssimulacra_sources)

    local work="$bench_cache/$ssimulacra_version.build" log
    rm -rf "$work" && mkdir -p "$work/src"
    log="$work/build.log"
    echo "building ssimulacra from jpeg-xl $ssimulacra_source_version (a few minutes, once)" >&2
    # Each step chained: set -e does not hold inside a condition.
    if ! (
        cd "$work/src" &&
            tar -xzf "$src/jpeg-xl_0.7.0.orig.tar.gz" --strip-components=1 &&
            tar -xJf "$src/jpeg-xl_${ssimulacra_source_version}.debian.tar.xz" &&
            while read -r patch; do
                case $patch in '' | '#'*) continue ;; esac
                patch -p1 --quiet < "debian/patches/$patch" || exit 1
            done < debian/patches/series &&
            cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
                -DBUILD_SHARED_LIBS=OFF -DJPEGXL_ENABLE_DEVTOOLS=ON -DJPEGXL_ENABLE_BENCHMARK=OFF \
                -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF \
                -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF \
                -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF \
                -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
                -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON &&
            cmake --build "$work/build" -j "${JOBS:-$(nproc)}" --target ssimulacra_main &&
            mkdir -p "$dir" &&
            cp "$work/build/tools/ssimulacra_main" "$dir/ssimulacra.part" &&
            mv "$dir/ssimulacra.part" "$dir/ssimulacra"
    ) > "$log" 2>&1; then
        echo "building ssimulacra failed; the last lines of $log:" >&2
        tail -20 "$log" >&2
        return 1
    fi
    rm -rf "$work"
    echo "$dir/ssimulacra"
}

# Run on its own: build (if needed) and print the path.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    ssimulacra_tool
fi
