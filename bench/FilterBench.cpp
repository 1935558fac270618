// One effect filter on a 24-megapixel photo: decode to linear light, filter, encode to 8-bit sRGB
// and sum the pixels (so every pixel is computed, nothing is written). Also: compiling a colour
// grade into its cube, and reading a ".cube" file.

#include "bench/BenchSupport.h"

#include "Pluff/Filters/ColorGradeCompiler.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace pluff;

// Made on first use and shared by all the filter cases, so each starts from the same pixels.
const Image& photo() {
    static const Image image = bench::photoInMemory(6000, 4000);
    return image;
}

// One body for all the captures below: the name picks the filter and the JSON text gives its
// settings.
void renderFilter(benchmark::State& state, FilterName name, const char* settings) {
    // Decoding the settings and fetching the photo come before the loop, so neither is timed. The
    // same filter object serves all iterations, so anything it keeps from the first one speeds up
    // the rest.
    auto filter = decodeFilter(name, Json::parse(settings));
    const Image& input = photo();
    for (auto _ : state) {
        Image out = filter->outputImage(FilterImage::fromImage(input), nullptr).toImage(8, false);
        // libvips computes pixels on demand, and asking for the average is what pulls the whole
        // picture through the filter. Without it the loop would time little more than setting up
        // the pipeline.
        benchmark::DoNotOptimize(out.vips().avg());
    }
    // A peak belongs to the whole process and does not fall again, so a case run after a heavier
    // one can show that one's figure. Run a case alone to learn its own.
    state.counters["peakMB"] = bench::peakMegabytes();
}

BENCHMARK_CAPTURE(renderFilter, exposure, FilterName::OVFilterExposureAdjust, R"({"ev":0.7})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, colorControls, FilterName::OVFilterColorControls,
                  R"({"saturation":1.3,"brightness":0.05,"contrast":1.2})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, gaussian4, FilterName::OVFilterBlur, R"({"radius":4,"blurFilterName":"CIGaussianBlur"})")
    ->Unit(benchmark::kMillisecond);
// Same filter as gaussian4 with only the radius changed, so the pair shows how the cost depends on
// it.
BENCHMARK_CAPTURE(renderFilter, gaussian60, FilterName::OVFilterBlur, R"({"radius":60,"blurFilterName":"CIGaussianBlur"})")
    ->Unit(benchmark::kMillisecond);
// Goes through the same filter as the two Gaussian cases; the name in the settings selects the
// other kind of blur.
BENCHMARK_CAPTURE(renderFilter, disc8, FilterName::OVFilterBlur, R"({"radius":8,"blurFilterName":"CIDiscBlur"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, zoom100, FilterName::OVFilterZoomBlur, R"({"radius":100})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, unsharp, FilterName::OVFilterUnsharpMask, R"({"radius":2.5,"intensity":0.5})")
    ->Unit(benchmark::kMillisecond);
// This case and the next three carry the composite keys, each with its own blend mode and strength
// on top of the filter's own settings.
BENCHMARK_CAPTURE(renderFilter, grainOverlay, FilterName::OVFilterNoiseComposite,
                  R"({"scalesWithImage":true,"compositeAlpha":0.2,"compositeFilterName":"CIOverlayBlendMode"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, vignetteMultiply, FilterName::OVFilterGradientComposite,
                  R"({"radius0":0.4,"radius1":1,"color1":{"r":0,"g":0,"b":0,"a":1},"compositeAlpha":0.5,"compositeFilterName":"CIMultiplyBlendMode"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, glowScreen, FilterName::OVFilterBlurComposite,
                  R"({"radius":20,"blurFilterName":"CIGaussianBlur","scalesWithImage":true,"compositeAlpha":0.3,"compositeFilterName":"CIScreenBlendMode"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, instant, FilterName::OVFilterEffectInstant,
                  R"({"compositeAlpha":0.5,"compositeFilterName":"CISourceOverCompositing"})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFilter, curvature, FilterName::OVFilterScreenCurvature, R"({"curvature":1.5})")
    ->Unit(benchmark::kMillisecond);

// A colour grade drawn through its 33-point cube (compiled in the first iteration, cached after).
constexpr const char* benchGrade =
    R"({"curve":[{"x":0,"y":0.04},{"x":0.3,"y":0.26},{"x":0.7,"y":0.76},{"x":1,"y":0.97}],)"
    R"("bands":{"blue":{"hue":-15,"saturation":-0.2,"lightness":0.1}},)"
    R"("shadows":{"hue":200,"amount":0.4},"highlights":{"hue":40,"amount":0.3},"saturation":1.1})";
// The first iteration includes compiling the cube, so the average depends on how many iterations
// run. compileGrade below times that step by itself, on the same grade.
BENCHMARK_CAPTURE(renderFilter, colorGrade, FilterName::OVFilterColorGrade, benchGrade)->Unit(benchmark::kMillisecond);

void compileGrade(benchmark::State& state) {
    // The JSON is read once, outside the loop, leaving only the compile to be timed.
    const auto grade = Json::parse(benchGrade).get<ColorGradeParameters>();
    for (auto _ : state) benchmark::DoNotOptimize(ColorGradeCompiler::compile(grade));
}
BENCHMARK(compileGrade)->Unit(benchmark::kMillisecond);

// Reading a ".cube" file of 33 points per side (35,937 lines).
void readCubeFile(benchmark::State& state) {
    // Compiling a real grade fills the file with varied numbers instead of a plain ramp.
    const ColorCube cube = ColorGradeCompiler::compile(Json::parse(benchGrade).get<ColorGradeParameters>());
    // The size written here has to agree with the cube: 33 × 33 × 33 = 35,937 rows of three
    // numbers.
    std::string text = "TITLE \"Bench\"\nLUT_3D_SIZE 33\n";
    const auto& v = cube.values();
    // Each step of three values makes one line, in the cube's own order, so the second line holds
    // values 3, 4 and 5. to_string writes six decimals, as in 0.500000.
    for (std::size_t i = 0; i < v.size(); i += 3)
        text += std::to_string(v[i]) + ' ' + std::to_string(v[i + 1]) + ' ' + std::to_string(v[i + 2]) + '\n';
    // The text is already in memory, so this times parsing alone, with no disk access.
    for (auto _ : state) benchmark::DoNotOptimize(ColorCube::parse(text));
}
BENCHMARK(readCubeFile)->Unit(benchmark::kMillisecond);

} // namespace
