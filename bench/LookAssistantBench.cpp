// The look assistant's pictures and measures: one before/after pair measured as a correction
// round measures each photo (192 × 128 pixels), the colour statistics of a reference match (eight
// such photos pooled), and a consistency pass's contact sheet (eight looks on two photos, cells
// of 256 pixels) drawn and encoded as JPEG.

#include "bench/BenchSupport.h"

#include "Pluff/LookAssistant/ContactSheet.h"
#include "Pluff/LookAssistant/ImageStatistics.h"
#include "Pluff/LookAssistant/LookMetrics.h"
#include "Pluff/MessagesAPI/AssistantImages.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace pluff;

const Image& photo() {
    static const Image image = bench::photoInMemory(1536, 1024);
    return image;
}

// The photo as a measure sees it, and a warmer, darker "after".
const std::pair<Bytes, Bytes>& pair() {
    static const std::pair<Bytes, Bytes> made = [] {
        const Image before = downscaled(photo(), 192);
        const Image after(before.vips().linear({0.95, 0.9, 0.8}, {12.0, 0.0, -8.0}).cast(VIPS_FORMAT_UCHAR));
        return std::pair(rgba8Pixels(before), rgba8Pixels(after));
    }();
    return made;
}

void measurePair(benchmark::State& state) {
    const auto& [before, after] = pair();
    for (auto _ : state) benchmark::DoNotOptimize(LookMetrics::between(before, after));
}
BENCHMARK(measurePair)->Unit(benchmark::kMillisecond);

void statisticsOfEightPhotos(benchmark::State& state) {
    const std::vector<Bytes> photos(8, pair().first);
    for (auto _ : state) benchmark::DoNotOptimize(ImageStatistics::of(photos));
}
BENCHMARK(statisticsOfEightPhotos)->Unit(benchmark::kMillisecond);

void contactSheet(benchmark::State& state) {
    std::vector<SheetRow> rows;
    for (int look = 0; look < 8; ++look) rows.push_back({"Look " + std::to_string(look + 1), {photo(), photo()}});
    for (auto _ : state) {
        const auto sheet = makeContactSheet(rows, 256);
        benchmark::DoNotOptimize(jpegData(*sheet, pictureQuality));
    }
    state.counters["peakMB"] = bench::peakMegabytes();
}
BENCHMARK(contactSheet)->Unit(benchmark::kMillisecond);

} // namespace
