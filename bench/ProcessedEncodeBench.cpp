// The render-and-encode step on a 12-megapixel photo through a typical web preset (turn, fit
// within 2048 pixels, adjust, watermark, JPEG or WebP), and the encode cache's answer for the same
// item and settings, which export, preview and clipboard take instead of encoding again.
// Reports encodes per second and the process's peak resident memory.

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Params/ProcessParams.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Times the full path from a JPEG on disk to encoded bytes, and separately the lookup that
// replaces it. Both benchmarks share one photo item, made on first use, and take their settings
// from the same function. The lookup benchmark encodes once outside its timed loop and stores the
// result, then asks again with the same item and settings.
constexpr int photoWidth = 4240, photoHeight = 2832; // 12 megapixels

// The static holds a reference until the process ends, so the scratch photo is written only once.
std::shared_ptr<pluff::Item> photoItem() {
    static std::shared_ptr<pluff::Item> item = [] {
        auto copy = pluff::VolatileFileURL::makeScratch("jpg");
        pluff::bench::writePhotoJpeg(copy->tmpURL(), photoWidth, photoHeight);
        return pluff::Item::make(copy);
    }();
    return item;
}

pluff::ProcessParams webPreset(pluff::CompressionFormat format) {
    pluff::ProcessParams settings;
    settings.rotate.enabled = true;
    settings.rotate.automatic = false;
    settings.rotate.degrees = 90;
    settings.resize.enabled = true;
    settings.resize.mode = pluff::ResizeMode::max;
    // The quarter turn makes the photo upright, so the limit applies to its height: 2832 × 2048 /
    // 4240 gives a width of about 1368.
    settings.resize.size = 2048;
    settings.adjustments.setContrast(1.1);
    settings.adjustments.setSharpen(0.4);
    settings.watermarks.enabled = true;
    // front() requires the default settings to contain at least one watermark.
    settings.watermarks.watermarks.front().enabled = true;
    settings.watermarks.watermarks.front().text = "© Pluff";
    settings.compression.format = format;
    settings.compression.quality = 0.8;
    return settings;
}


void RenderAndEncode(benchmark::State& state) {
    // Benchmark arguments are integers, so the format travels as its enum value and is cast back
    // here.
    const auto format = static_cast<pluff::CompressionFormat>(state.range(0));
    const auto item = photoItem();
    const auto settings = webPreset(format);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto encoded = pluff::ProcessedImageEncoder::encode(*item, settings, {});
        if (!encoded) state.SkipWithError("encode failed");
        else bytes = std::int64_t(encoded->data.size());
    }
    state.SetLabel(std::string(pluff::rawValue(format)));
    state.counters["encodes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["outputKB"] = double(bytes) / 1024.0;
    // A peak never falls, so the second format's figure includes whatever the first one reached.
    state.counters["peakMB"] = pluff::bench::peakMegabytes();
}
// Wall time also covers encoding done on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(RenderAndEncode)
    ->Arg(int(pluff::CompressionFormat::jpeg))
    ->Arg(int(pluff::CompressionFormat::webp))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CachedLookup(benchmark::State& state) {
    const auto item = photoItem();
    const auto settings = webPreset(pluff::CompressionFormat::jpeg);
    pluff::EncodeCache cache(pluff::EncodeCache::byteLimit(pluff::EncodeCache::physicalMemory()));
    auto encoded = pluff::ProcessedImageEncoder::encode(*item, settings, {});
    if (!encoded) {
        state.SkipWithError("encode failed");
        return;
    }
    // Must come before the loop, with the same item and settings, for the lookups to have an entry
    // to find.
    cache.storeEncoding(*encoded, *item, settings, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedEncoding(*item, settings));
    state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CachedLookup)->Unit(benchmark::kMicrosecond);

} // namespace
