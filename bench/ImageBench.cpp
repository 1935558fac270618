// The image layer's throughput on the path every export takes for a large photo: load with
// shrink-on-load, fit within 2048 pixels, render 8-bit RGBA. Reports source megapixels per second
// and the process's peak resident memory.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Resize/ResizeImage.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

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
            auto path = std::filesystem::path(pattern) / ("photo-" + std::to_string(i) + ".jpg");
            pluff::bench::writePhotoJpeg(path, photoWidth, photoHeight, i * 10);
            made.push_back(path);
        }
        std::atexit([] { std::filesystem::remove_all(photos().front().parent_path()); });
        return made;
    }();
    return paths;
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
    state.counters["peakMB"] = pluff::bench::peakMegabytes();
}
BENCHMARK(LoadFitRGBA8)->ArgName("shrinkOnLoad")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
