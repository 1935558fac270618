// Writes the generated PNGs the optimiser benchmarks use (bench/png-vs-optipng.sh):
//
//   png_samples_tool DIR    screenshots into DIR/screenshots, photos into DIR/photos

#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PngSamples.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using pluff::Bytes;

namespace {

// Generates a fixed set of pictures, encodes each as PNG and writes it below the given folder. The
// pixels depend only on size and seed, so a repeated run overwrites the same file names with the
// same pictures. The first file that cannot be written ends the run with exit code 1; wrong
// arguments give 2.
bool writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int generate(const fs::path& dir) {
    fs::create_directories(dir / "screenshots");
    fs::create_directories(dir / "photos");
    auto png = [](int w, int h, const Bytes& rgba) {
        auto out = pluff::PNGEncoder::encodeRGBA8Data(rgba, pluff::Size{double(w), double(h)}, 0, 6);
        return out.data ? *out.data : Bytes{};
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Even numbers are 1440 × 900 and odd ones 1920 × 1080, so the set holds screenshots with
        // two and with three columns of panels.
        const int w = i % 2 ? 1920 : 1440, h = i % 2 ? 1080 : 900;
        if (!writeFile(dir / "screenshots" / ("screenshot" + std::to_string(i) + ".png"),
                       png(w, h, pluff::bench::screenshot(w, h, i + 1))))
            return 1;
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        const int w = 2048, h = i % 2 ? 1536 : 1365;
        if (!writeFile(dir / "photos" / ("generated" + std::to_string(i) + ".png"),
                       png(w, h, pluff::bench::photo(w, h, i + 1))))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_samples_tool DIR\n");
        return 2;
    }
    return generate(argv[1]);
}
