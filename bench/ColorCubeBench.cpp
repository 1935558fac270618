// A 33-point colour cube (a compiled colour grade) drawn on a 24-megapixel photo through the working
// image: decode, to linear light, the cube's per-pixel lookup in sRGB, back to 8-bit RGBA. The
// second case runs the same path without the cube, so the difference is the cube's own cost.
// Also: compiling a grade into its cube, and reading a 33-point ".cube" file.

#include "Pluff/Filters/ColorGradeCompiler.h"
#include "Pluff/Filters/FilterImage.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int photoWidth = 6000, photoHeight = 4000; // 24 megapixels

// The generated photo, in a private temporary folder removed when the process ends.
struct Photo {
    std::filesystem::path folder, file;
    Photo() {
        pluff::initImageLayer();
        std::string pattern = (std::filesystem::temp_directory_path() / "pluff-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        file = folder / "photo.jpg";
        pluff::bench::writePhotoJpeg(file, photoWidth, photoHeight);
    }
    ~Photo() { std::filesystem::remove_all(folder); }
};

const std::filesystem::path& photo() {
    static const Photo made;
    return made.file;
}

pluff::ColorGradeParameters grade() {
    pluff::ColorGradeParameters p;
    p.curve = {{0, 0.04}, {0.3, 0.26}, {0.7, 0.76}, {1, 0.97}};
    p.bands.blue = {-15, -0.2, 0.1};
    p.shadows = {200, 0.4};
    p.highlights = {40, 0.3};
    p.saturation = 1.1;
    return p;
}

void CubeOn24Megapixels(benchmark::State& state) {
    const bool withCube = state.range(0) != 0;
    const pluff::ColorCube cube = pluff::ColorGradeCompiler::compile(grade());
    std::int64_t pixels = 0;
    for (auto _ : state) {
        pluff::FilterImage image = pluff::FilterImage::fromImage(pluff::Image::load(photo()));
        if (withCube) image = cube.apply(image);
        pluff::PixelBuffer rgba = image.toImage().rgba8();
        benchmark::DoNotOptimize(rgba.bytes.data());
        pixels += std::int64_t(photoWidth) * photoHeight;
    }
    state.counters["MP/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak MB"] = pluff::bench::peakMegabytes();
}
BENCHMARK(CubeOn24Megapixels)->ArgName("cube")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CompileGrade(benchmark::State& state) {
    const pluff::ColorGradeParameters p = grade();
    for (auto _ : state) benchmark::DoNotOptimize(pluff::ColorGradeCompiler::compile(p));
}
BENCHMARK(CompileGrade)->Unit(benchmark::kMillisecond);

void ReadCubeFile(benchmark::State& state) {
    const pluff::ColorCube cube = pluff::ColorGradeCompiler::compile(grade());
    std::string text = "TITLE \"Bench\"\nLUT_3D_SIZE 33\n";
    const auto& v = cube.values();
    for (std::size_t i = 0; i < v.size(); i += 3)
        text += std::to_string(v[i]) + ' ' + std::to_string(v[i + 1]) + ' ' + std::to_string(v[i + 2]) + '\n';
    for (auto _ : state) benchmark::DoNotOptimize(pluff::ColorCube::parse(text));
}
BENCHMARK(ReadCubeFile)->Unit(benchmark::kMillisecond);

} // namespace
