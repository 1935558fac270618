// Image analysis of a 12-megapixel picture already in memory: the grey analysis plane, the crop
// subjects (faces, people, saliency) and the horizon tilt, as one item's analysis runs them.

#include "PluffCore/Vision/SubjectAnalysis.h"

#include <benchmark/benchmark.h>

namespace {

pluff::Image photo()
{
    pluff::initImageLayer();
    constexpr int w = 4000, h = 3000; // 12 megapixels
    vips::VImage xy = vips::VImage::xyz(w, h);
    vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
    vips::VImage sky = (xy.extract_band(1) < (h / 2 + xy.extract_band(0) * 0.05)).ifthenelse(200, 80);
    vips::VImage rgb = (sky + noise).bandjoin(sky * 0.9 + noise).bandjoin(sky * 0.7 + noise)
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return pluff::Image(rgb.copy_memory());
}

void analyseTwelveMegapixels(benchmark::State& state)
{
    const pluff::Image image = photo();
    const auto& subjects = pluff::analysis::defaultSubjectDetectors();
    const auto& horizon = pluff::analysis::defaultHorizonDetector();
    for (auto _ : state) {
        const auto plane = pluff::analysis::greyPixels(image, pluff::analysis::cropBound);
        benchmark::DoNotOptimize(pluff::CropAnalysis(pluff::analysis::cropSubjects(plane, subjects)));
        benchmark::DoNotOptimize(pluff::analysis::visionHorizonTilt(plane, horizon));
    }
    state.counters["images/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(analyseTwelveMegapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
