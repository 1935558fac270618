// A command-line front to the lossless PNG optimiser, so that it can be timed as a whole process
// beside other optimisers (bench/png-vs-optipng.sh).
//
//   png_optimize_tool [--preset N] --dir OUT FILE…   optimise each FILE into OUT/<same name>
//   png_optimize_tool --generate DIR                 write the generated screenshots and photos
//                                                    into DIR/screenshots and DIR/photos
//   png_optimize_tool --same A B                     exit 0 when both decode to the same pixels

#include "PluffCore/EncoderGlue/OxipngBridge.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimizer.h"
#include "PngSamples.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pluff::Bytes;

namespace {

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--generate") return generate(args[1]);
    if (args.size() == 3 && args[0] == "--same") {
        auto a = pluff::pngopt::decodePixels(readFile(args[1])), b = pluff::pngopt::decodePixels(readFile(args[2]));
        return a && b && pluff::pngopt::samePixels(*a, *b) ? 0 : 1;
    }
    int preset = 2;
    fs::path outDir;
    std::vector<fs::path> inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--preset" && i + 1 < args.size()) preset = std::atoi(args[++i].c_str());
        else if (args[i] == "--dir" && i + 1 < args.size()) outDir = args[++i];
        else inputs.emplace_back(args[i]);
    }
    if (outDir.empty() || inputs.empty() || preset < 0 || preset > 255) {
        std::fprintf(stderr, "usage: png_optimize_tool [--preset N] --dir OUT FILE…\n"
                             "       png_optimize_tool --generate DIR\n");
        return 2;
    }
    fs::create_directories(outDir);
    int failures = 0;
    for (const fs::path& input : inputs) {
        const Bytes png = readFile(input);
        std::uint8_t* out = nullptr;
        std::size_t length = 0;
        const int status = pluff_oxipng_optimize(png.data(), png.size(), std::uint8_t(preset), &out, &length);
        if (status != 0) {
            std::fprintf(stderr, "%s: not optimised (%d)\n", input.c_str(), status);
            ++failures;
            continue;
        }
        const bool written = writeFile(outDir / input.filename(), Bytes(out, out + length));
        pluff_oxipng_free(out, length);
        if (!written) ++failures;
    }
    return failures ? 1 : 0;
}
