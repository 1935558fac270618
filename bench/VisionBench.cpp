// Image analysis of a 12-megapixel picture: the grey analysis plane with the crop subjects and the
// horizon tilt on a picture already in memory, and each analysis an item asks for, from a JPEG
// working copy on disk (loading included), as the import queue runs them.

#include "PluffCore/Vision/SubjectAnalysis.h"
#include "PluffCore/Vision/TurnAnalysis.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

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

// The photograph as a JPEG working copy, written once per run and removed at exit.
const std::filesystem::path& workingCopy()
{
    static const struct File {
        std::filesystem::path path;
        File()
            : path(std::filesystem::temp_directory_path() / ("pluff-vision-bench-" + std::to_string(getpid()) + ".jpg"))
        {
            photo().vips().jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
        }
        ~File() { std::filesystem::remove(path); }
    } file;
    return file.path;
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

// No face or person in the picture: all four turns are searched and then its text is read in
// each, the costliest path of the rotation analysis.
void rotationOfATwelveMegapixelFile(benchmark::State& state)
{
    const auto& path = workingCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(pluff::analysis::analyzeRotation(path));
}
BENCHMARK(rotationOfATwelveMegapixelFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void straightenOfATwelveMegapixelFile(benchmark::State& state)
{
    const auto& path = workingCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(pluff::analysis::analyzeStraighten(path, 90));
}
BENCHMARK(straightenOfATwelveMegapixelFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void cropSubjectsOfATwelveMegapixelFile(benchmark::State& state)
{
    const auto& path = workingCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(pluff::analysis::analyzeCropSubjects(path, 0, 2.5));
}
BENCHMARK(cropSubjectsOfATwelveMegapixelFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
