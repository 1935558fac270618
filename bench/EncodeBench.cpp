// Encode time and output size of every format for a 24-megapixel photo-like picture at the
// default settings, seconds per megapixel of each at three sizes, and JPEG against the reference encoder `cjpeg` (libjpeg-turbo-progs) at the
// same quality. Counters: bytes (file size), bpp (bits per pixel), and for the cjpeg rows the
// ratio of our bytes to cjpeg's and of our time to cjpeg's.

#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JXLEncoder.h"
#include "PluffCore/EncoderGlue/PNGEncoder.h"
#include "PluffCore/EncoderGlue/PngOptimizer.h"
#include "PluffCore/Pixels/RowSource.h"
#include "PluffCore/EncoderGlue/TIFFEncoder.h"
#include "PluffCore/EncoderGlue/WebPEncoder.h"
#include "PluffCore/Compression/CompressionParams.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

using namespace pluff;

namespace {

// 64-bit constants keep the products of width, height and bytes per pixel in 64-bit arithmetic.
// The full picture is 6000 × 4000 = 24,000,000 pixels, or 96,000,000 bytes at four bytes a pixel.
constexpr std::int64_t benchWidth = 6000, benchHeight = 4000;

// Smooth light and colour fields, a few hard-edged shapes, fine texture and sensor-like noise:
// enough structure that no encoder gets it for free.
const Bytes& photoLike() {
    // Built once, by whichever benchmark asks first; later calls return a reference to the same
    // buffer, which stays valid until the process exits.
    static const Bytes pixels = [] {
        Bytes data(size_t(benchWidth * benchHeight * 4));
        // The fixed seed gives the same noise on each run, so file sizes can be compared between
        // runs. The draws are taken in pixel order, red, green, blue: adding or reordering one
        // changes the noise of the pixels after it.
        std::mt19937 random(20261217);
        std::normal_distribution<double> noise(0.0, 3.0);
        for (std::int64_t y = 0; y < benchHeight; ++y) {
            for (std::int64_t x = 0; x < benchWidth; ++x) {
                // Position as a fraction of the picture, from 0 to just under 1, so the light
                // fields and shapes do not depend on the pixel size. The texture below uses x and
                // y themselves and repeats about every 20 pixels across and 23 down.
                double fx = double(x) / benchWidth, fy = double(y) / benchHeight;
                double sky = 0.5 + 0.5 * std::sin(fx * 3.1 + fy * 1.7);
                double texture = 0.08 * std::sin(x * 0.31) * std::sin(y * 0.27);
                // The distance is taken in fractions of each side, so the round shape is an
                // ellipse in pixels: 0.15 is 900 pixels across but 600 down. The rectangle spans x
                // 3600 to 4800 and y 800 to 2800.
                bool shape = std::hypot(fx - 0.3, fy - 0.6) < 0.15 || (fx > 0.6 && fx < 0.8 && fy > 0.2 && fy < 0.7);
                double r = shape ? 0.8 : 0.25 + 0.5 * sky + texture;
                double g = shape ? 0.35 + 0.2 * fy : 0.35 + 0.4 * fy + texture;
                double b = shape ? 0.2 : 0.6 - 0.3 * fy + 0.2 * sky;
                std::uint8_t* p = data.data() + (y * benchWidth + x) * 4;
                // Clamping comes before the cast because converting a double outside 0 to 255 to a
                // byte is undefined. Inside a shape red is 0.8 × 255 = 204 before noise, which has
                // a standard deviation of 3 levels.
                p[0] = std::uint8_t(std::clamp(r * 255 + noise(random), 0.0, 255.0));
                p[1] = std::uint8_t(std::clamp(g * 255 + noise(random), 0.0, 255.0));
                p[2] = std::uint8_t(std::clamp(b * 255 + noise(random), 0.0, 255.0));
                p[3] = 255;
            }
        }
        return data;
    }();
    return pixels;
}

const Size benchSize{double(benchWidth), double(benchHeight)};
const CompressionParams defaults;

// The divisor is the full picture, so this suits full-size encodes alone: 6,000,000 bytes give
// 48,000,000 / 24,000,000 = 2 bits per pixel. SecondsPerMegapixel encodes crops and sets its own
// counter instead.
void report(benchmark::State& state, size_t bytes) {
    state.counters["bytes"] = double(bytes);
    state.counters["bpp"] = double(bytes) * 8 / double(benchWidth * benchHeight);
}

// Shared loop of the full-size benchmarks: one encode per iteration, with the size of the last
// result going to the counters.
void runOutcome(benchmark::State& state, const std::function<EncoderOutcome()>& encode) {
    // Makes the picture before the timed loop starts; otherwise the first benchmark to run would
    // pay for it inside its first encode.
    photoLike();
    size_t bytes = 0;
    for (auto _ : state) {
        auto outcome = encode();
        if (!outcome.data) {
            // A failed encode ends the benchmark with the encoder's own message, and returning
            // here keeps a size of 0 out of the counters.
            state.SkipWithError(outcome.error.c_str());
            return;
        }
        bytes = outcome.data->size();
    }
    report(state, bytes);
}

// Adapter for encoders that return an optional and carry no error text: an empty result becomes a
// failed outcome, so runOutcome handles both kinds alike.
void runBytes(benchmark::State& state, const std::function<std::optional<Bytes>()>& encode) {
    runOutcome(state, [&] {
        auto bytes = encode();
        return bytes ? EncoderOutcome{std::move(bytes), {}} : EncoderOutcome::failure("encode failed");
    });
}

void JPEG(benchmark::State& state) {
    runBytes(state, [] {
        // The rows lie back to back in the buffer, and the third argument is 0 where
        // SecondsPerMegapixel passes a byte stride. The other full-size benchmarks do the same.
        return JPEGEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, defaults.progressiveJPEG);
    });
}

void JPEGSingleScan(benchmark::State& state) {
    runBytes(state, [] { return JPEGEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, false); });
}

void JPEGXL(benchmark::State& state) {
    runBytes(state, [] { return JXLEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality); });
}

void PNG(benchmark::State& state) {
    runOutcome(state, [] { return PNGEncoder::encodeRGBA8Data(photoLike(), benchSize, 0); });
}

void TIFF16(benchmark::State& state) {
    std::vector<std::uint16_t> samples(photoLike().size());
    // Multiplying by 257 repeats the byte in both halves of the sample, so the full range is kept:
    // 0 stays 0, 128 becomes 32896 and 255 becomes 65535. This widening happens before the timed
    // loop.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(photoLike()[i] * 257);
    runOutcome(state, [&] { return TIFFEncoder::encodeRGBA16Data(samples, benchSize, 0); });
}

void HEIC(benchmark::State& state) {
    runOutcome(state, [] { return HEIFEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality); });
}

void WebP(benchmark::State& state) {
    runOutcome(state, [] { return WebPEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, false); });
}

// Differs from WebP only in the last argument, which selects lossless; the quality is passed
// either way.
void WebPLossless(benchmark::State& state) {
    runOutcome(state, [] { return WebPEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, true); });
}

void AVIF(benchmark::State& state) {
    runOutcome(state, [] {
        return AVIFEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, defaults.compressionStrength);
    });
}

// cjpeg on the same pixels (as a PPM file) at the same quality; `options` adds its switches.
void CjpegComparison(benchmark::State& state, const char* options, bool progressive) {
    // The shell's exit status tells whether cjpeg is on the path. Without it the row is marked as
    // skipped, and the other benchmarks still run.
    if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) return state.SkipWithError("cjpeg not installed");
    // The process id keeps two runs at the same time from writing over each other's files. The
    // comparisons within one process use this same folder in turn.
    auto folder = std::filesystem::temp_directory_path() / ("pluff-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto ppm = folder / "in.ppm", jpg = folder / "out.jpg";
    {
        // The inner block closes the stream, which flushes the file to disk before cjpeg opens it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << benchWidth << " " << benchHeight << "\n255\n";
        const auto& px = photoLike();
        std::string rgb(size_t(benchWidth * benchHeight * 3), '\0');
        // PPM has no alpha, so three of every four bytes are kept: pixel 2 moves from bytes 8 to
        // 10 of the picture to bytes 6 to 8 here.
        for (std::int64_t i = 0; i < benchWidth * benchHeight; ++i) {
            rgb[size_t(i * 3)] = char(px[size_t(i * 4)]);
            rgb[size_t(i * 3 + 1)] = char(px[size_t(i * 4 + 1)]);
            rgb[size_t(i * 3 + 2)] = char(px[size_t(i * 4 + 2)]);
        }
        out << rgb;
    }
    photoLike();
    // Our encoder takes quality as a fraction, cjpeg as a whole number. Rounding matters because a
    // product can fall just short: 0.29 × 100 is slightly under 29 in a double and would be cut to
    // 28.
    int quality = int(std::lround(defaults.quality * 100));
    // The quotes keep a temporary path with spaces as one argument. The options stay unquoted so
    // that the shell splits them into separate switches.
    std::string command = "cjpeg -quality " + std::to_string(quality) + " " + options + " -outfile '" + jpg.string() +
                          "' '" + ppm.string() + "'";
    double cjpegSeconds = 0, ourSeconds = 0;
    size_t ourBytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("cjpeg failed");
        // This covers starting the shell and cjpeg, reading the PPM and writing the JPEG, while
        // our time below runs from memory to memory. Read time_ratio with that in mind.
        cjpegSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        auto ours = JPEGEncoder::encodeRGBA8Data(photoLike(), benchSize, 0, defaults.quality, progressive);
        ourSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ours) return state.SkipWithError("encode failed");
        ourBytes = ours->size();
    }
    // The size has to be read before the folder is removed on the next line.
    auto cjpegBytes = std::filesystem::file_size(jpg);
    std::filesystem::remove_all(folder);
    state.counters["bytes"] = double(ourBytes);
    state.counters["cjpeg_bytes"] = double(cjpegBytes);
    // Below 1 means our file is smaller: 4.5 MB against 5 MB gives 0.9. The time ratio reads the
    // same way.
    state.counters["bytes_ratio"] = double(ourBytes) / double(cjpegBytes);
    state.counters["time_ratio"] = ourSeconds / cjpegSeconds;
    state.counters["cjpeg_s"] = cjpegSeconds;
    state.counters["ours_s"] = ourSeconds;
}

// With no switches cjpeg writes a sequential JPEG, while ours is progressive here. The two rows
// below compare like with like: progressive with progressive, single scan with single scan.
void CjpegDefault(benchmark::State& state) { CjpegComparison(state, "", true); }
void CjpegOptimizedProgressive(benchmark::State& state) { CjpegComparison(state, "-optimize -progressive", true); }
void CjpegOptimizedSingleScan(benchmark::State& state) { CjpegComparison(state, "-optimize", false); }

// Seconds per megapixel of each format at its default settings, on crops of 2, 8 and 24
// megapixels of the same picture (counter s_per_MP): a larger picture should cost no more a
// megapixel than a smaller one. "PNG crush" is the PNG encode followed by the lossless optimiser
// at its strongest level, as the crush treatment runs it.
enum class Route { jpeg, png, pngCrush, tiff, webp, webpLossless, heic, avif, jpegXL };
// Indexed by the numeric value of Route, so both lists must keep the same order. A new route needs
// an entry in each and a case in the switch below; perMegapixelArguments takes its count from this
// array.
constexpr const char* routeNames[] = {"JPEG", "PNG", "PNG crush", "TIFF", "WebP", "WebP lossless", "HEIC", "AVIF", "JPEG XL"};

void SecondsPerMegapixel(benchmark::State& state) {
    const auto route = Route(state.range(0));
    const double megapixels = double(state.range(1));
    // Keeps the 3:2 shape of the full picture: for 2 megapixels the width is √3,000,000 ≈ 1732 and
    // the height 2,000,000 / 1732 ≈ 1155. For 24 it comes to exactly 6000 × 4000, and the minimum
    // keeps the crop inside the picture.
    const std::int64_t width = std::min<std::int64_t>(benchWidth, std::llround(std::sqrt(megapixels * 1e6 * 1.5)));
    const std::int64_t height = std::min<std::int64_t>(benchHeight, std::llround(megapixels * 1e6 / double(width)));
    const Size size{double(width), double(height)};
    const std::span<const std::uint8_t> pixels(photoLike());
    // The stride stays that of the full picture, 24,000 bytes, so a crop is the top left corner
    // read in place, with no copy made.
    const std::int64_t stride = benchWidth * 4;
    state.SetLabel(std::string(routeNames[int(route)]) + ", " + std::to_string(width) + " × " + std::to_string(height));
    // Brings every route to one result type. Taking only the data drops the encoder's error text,
    // so a failure shows as the general message below.
    const auto encode = [&]() -> std::optional<Bytes> {
        switch (route) {
        case Route::jpeg: return JPEGEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality, defaults.progressiveJPEG);
        case Route::png: return PNGEncoder::encodeRGBA8Data(pixels, size, stride).data;
        case Route::pngCrush: {
            auto png = PNGEncoder::encodeRGBA8Data(pixels, size, stride).data;
            if (!png) return std::nullopt;
            // The optimiser works on the finished PNG bytes, so the measured time includes both
            // the encode and the crush.
            auto result = pngopt::optimize(*png, pngopt::presetOptions(255));
            return result.status == pngopt::Status::ok ? std::optional<Bytes>(std::move(result.png)) : std::nullopt;
        }
        case Route::tiff: {
            // TIFF is fed through a row source built on the 8-bit pixels, with the stride in its
            // layout, whereas TIFF16 hands over 16-bit samples.
            BufferRows rows(pixels, RGBA8Layout{width, height, stride});
            return TIFFEncoder::encode(rows).data;
        }
        case Route::webp: return WebPEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality, false).data;
        case Route::webpLossless: return WebPEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality, true).data;
        case Route::heic: return HEIFEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality).data;
        case Route::avif:
            return AVIFEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality, defaults.compressionStrength).data;
        case Route::jpegXL: return JXLEncoder::encodeRGBA8Data(pixels, size, stride, defaults.quality);
        }
        return std::nullopt;
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The encoded bytes are a temporary that is freed when the condition ends, so releasing
        // them is part of the measured time.
        if (!encode()) return state.SkipWithError("encode failed");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Divides by the pixels really encoded, not the nominal size: 1732 × 1155 is 2.00046
    // megapixels.
    state.counters["s_per_MP"] = seconds / (double(width * height) / 1e6);
}

void perMegapixelArguments(benchmark::internal::Benchmark* bench) {
    // Nine routes at three sizes make 27 runs; the pairs arrive as range(0) and range(1).
    for (int route = 0; route < int(std::size(routeNames)); ++route)
        for (int megapixels : {2, 8, 24}) bench->Args({route, megapixels});
}

} // namespace

// Real time is reported because processor time is by default counted for the benchmark's own
// thread, which would miss work an encoder gives to others.
BENCHMARK(SecondsPerMegapixel)->Apply(perMegapixelArguments)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(JPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(JPEGSingleScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CjpegDefault)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CjpegOptimizedProgressive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CjpegOptimizedSingleScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PNG)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TIFF16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WebP)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WebPLossless)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(JPEGXL)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(HEIC)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(AVIF)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
