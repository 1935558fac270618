// A command-line front to the lossless PNG optimiser, so that it can be timed as a whole process
// beside other optimisers (bench/png-vs-optipng.sh). It is built from the optimiser's own sources
// alone, so its start costs what a small command's does, not the start of the whole core library.
//
//   png_optimize_tool [--preset N] --dir OUT FILE…   optimise each FILE into OUT/<same name>
//   png_optimize_tool --same A B                     exit 0 when both decode to the same pixels

#include "PluffCore/EncoderGlue/PngOptimizer.h"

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

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
                             "       png_optimize_tool --same A B\n");
        return 2;
    }
    fs::create_directories(outDir);
    const pluff::pngopt::Options options = pluff::pngopt::presetOptions(std::uint8_t(preset));
    int failures = 0;
    for (const fs::path& input : inputs) {
        const Bytes png = readFile(input);
        pluff::pngopt::Result result;
        try {
            result = pluff::pngopt::optimize(png, options);
        } catch (const std::exception& e) {
            result.status = pluff::pngopt::Status::internalFault, result.message = e.what();
        }
        if (result.status != pluff::pngopt::Status::ok) {
            std::fprintf(stderr, "%s: not optimised (%s)\n", input.c_str(), result.message.c_str());
            ++failures;
            continue;
        }
        if (!writeFile(outDir / input.filename(), result.png.empty() ? png : result.png)) ++failures;
    }
    return failures ? 1 : 0;
}
