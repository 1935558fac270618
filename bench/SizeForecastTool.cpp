// How near the quick size figure of a slow encode comes to the exact size, and how much sooner,
// for bench/size-forecast.sh: each file is decoded whole, then forecast and encoded exactly in
// the given format and quality (0–1; PNG takes its default optimiser).
//   size_forecast_tool FORMAT QUALITY FILE...      FORMAT: webp, avif, heic, jxl or png
// With LOSSLESS set in the environment, WebP is lossless.
// Prints one line per file: forecast bytes and milliseconds, exact bytes and milliseconds, and
// the forecast's error in per cent.

#include "Pluff/Encode/SizeForecast.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using namespace pluff;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: size_forecast_tool webp|avif|heic|jxl|png QUALITY FILE...\n");
        return 2;
    }
    const std::string name = argv[1];
    CompressionParams compression;
    compression.format = name == "webp"   ? CompressionFormat::webp
                         : name == "avif" ? CompressionFormat::avif
                         : name == "heic" ? CompressionFormat::heic
                         : name == "jxl"  ? CompressionFormat::jpegXL
                                          : CompressionFormat::png;
    compression.quality = std::atof(argv[2]);
    if (std::getenv("LOSSLESS")) compression.mode = CompressionMode::lossless;
    std::printf("%-28s %12s %9s %12s %9s %8s\n", "file", "forecast", "ms", "exact", "ms", "error %");
    for (int i = 3; i < argc; ++i) {
        try {
            const Image picture(Image::load(std::filesystem::path(argv[i])).vips().copy_memory());
            auto started = std::chrono::steady_clock::now();
            const auto forecast = forecastEncodedSize(picture, compression, {});
            const double forecastMs = millisecondsSince(started);
            started = std::chrono::steady_clock::now();
            const auto exact = encodeRenderedImage(picture, compression, {});
            const double exactMs = millisecondsSince(started);
            if (!forecast || !exact) {
                std::printf("%-28s no forecast or no encode\n", std::filesystem::path(argv[i]).filename().c_str());
                continue;
            }
            std::printf("%-28s %12llu %9.0f %12zu %9.0f %+8.2f\n", std::filesystem::path(argv[i]).filename().c_str(),
                        static_cast<unsigned long long>(*forecast), forecastMs, exact->size(), exactMs,
                        100.0 * (double(*forecast) / double(exact->size()) - 1.0));
            std::fflush(stdout);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
        }
    }
    return 0;
}
