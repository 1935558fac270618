// One effect filter on a 24-megapixel photo: decode to linear light, filter, encode to 8-bit sRGB
// and sum the pixels (so every pixel is computed, nothing is written).

#include "bench/BenchSupport.h"

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace pluff;

const Image& photo() {
    static const Image image = [] {
        const auto path = std::filesystem::temp_directory_path() / "pluff-filter-bench.jpg";
        bench::writePhotoJpeg(path, 6000, 4000);
        Image loaded(Image::load(path).vips().copy_memory());
        std::filesystem::remove(path);
        return loaded;
    }();
    return image;
}

void renderFilter(benchmark::State& state, FilterName name, const char* settings) {
    auto filter = decodeFilter(name, Json::parse(settings));
    const Image& input = photo();
    for (auto _ : state) {
        Image out = filter->outputImage(FilterImage::fromImage(input), nullptr).toImage(8, false);
        benchmark::DoNotOptimize(out.vips().avg());
    }
    state.counters["peakMB"] = bench::peakMegabytes();
}

BENCHMARK_CAPTURE(renderFilter, exposure, FilterName::OVFilterExposureAdjust, R"({"ev":0.7})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, colorControls, FilterName::OVFilterColorControls,
                  R"({"saturation":1.3,"brightness":0.05,"contrast":1.2})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, gaussian4, FilterName::OVFilterBlur, R"({"radius":4,"blurFilterName":"CIGaussianBlur"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, gaussian60, FilterName::OVFilterBlur, R"({"radius":60,"blurFilterName":"CIGaussianBlur"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, disc8, FilterName::OVFilterBlur, R"({"radius":8,"blurFilterName":"CIDiscBlur"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, zoom100, FilterName::OVFilterZoomBlur, R"({"radius":100})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, unsharp, FilterName::OVFilterUnsharpMask, R"({"radius":2.5,"intensity":0.5})")
    ->Unit(benchmark::kMillisecond);

} // namespace
