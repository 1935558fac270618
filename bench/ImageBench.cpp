// The image layer's throughput on the path every export takes for a large photo: load with
// shrink-on-load, fit within 2048 pixels, render 8-bit RGBA. Reports source megapixels per second
// and the process's peak resident memory.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int batchSize = 4;
constexpr int photoWidth = 6000, photoHeight = 4000; // 24 megapixels

// A batch of generated camera-sized JPEGs (noise over gradients, so they compress like photos),
// made once per run in a private temporary folder.
const std::vector<std::filesystem::path>& photos() {
    static std::vector<std::filesystem::path> paths = [] {
        pluff::initImageLayer();
        std::string pattern = (std::filesystem::temp_directory_path() / "pluff-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::vector<std::filesystem::path> made;
        for (int i = 0; i < batchSize; ++i) {
            vips::VImage xy = vips::VImage::xyz(photoWidth, photoHeight);
            vips::VImage noise = vips::VImage::gaussnoise(photoWidth, photoHeight,
                                                          vips::VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
            vips::VImage r = xy.extract_band(0).linear(200.0 / photoWidth, 20.0 + i * 10) + noise;
            vips::VImage g = xy.extract_band(1).linear(200.0 / photoHeight, 30.0) + noise;
            vips::VImage b = (xy.extract_band(0) + xy.extract_band(1)).linear(0.02, 60.0) + noise;
            vips::VImage rgb = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
                vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            auto path = std::filesystem::path(pattern) / ("photo-" + std::to_string(i) + ".jpg");
            rgb.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
            made.push_back(path);
        }
        std::atexit([] { std::filesystem::remove_all(photos().front().parent_path()); });
        return made;
    }();
    return paths;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void LoadFitRGBA8(benchmark::State& state) {
    const bool shrinkOnLoad = state.range(0) != 0;
    const auto& files = photos();
    pluff::ResizeParams fit{true, pluff::ResizeMode::max, 2048};
    std::int64_t pixels = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            pluff::LoadOptions options;
            if (shrinkOnLoad) {
                pluff::Size planned = fit.outputSize(pluff::Image::probe(file).size.size());
                options.atLeast = pluff::PixelSize{std::int64_t(planned.width), std::int64_t(planned.height)};
            }
            pluff::Image image = pluff::applyResize(pluff::Image::load(file, options), fit);
            pluff::PixelBuffer rgba = image.rgba8();
            benchmark::DoNotOptimize(rgba.bytes.data());
            pixels += std::int64_t(photoWidth) * photoHeight;
        }
    }
    state.counters["MP/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(LoadFitRGBA8)->ArgName("shrinkOnLoad")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
