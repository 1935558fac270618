// The render-and-encode step on a 12-megapixel photo through a typical web preset (turn, fit
// within 2048 pixels, adjust, watermark, JPEG or WebP), and the encode cache's answer for the same
// item and settings, which export, preview and clipboard take instead of encoding again.
// Reports encodes per second and the process's peak resident memory.

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Params/ProcessParams.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int photoWidth = 4240, photoHeight = 2832; // 12 megapixels

std::shared_ptr<pluff::Item> photoItem() {
    static std::shared_ptr<pluff::Item> item = [] {
        pluff::initImageLayer();
        vips::VImage xy = vips::VImage::xyz(photoWidth, photoHeight);
        vips::VImage noise = vips::VImage::gaussnoise(photoWidth, photoHeight,
                                                      vips::VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
        vips::VImage r = xy.extract_band(0).linear(200.0 / photoWidth, 20.0) + noise;
        vips::VImage g = xy.extract_band(1).linear(200.0 / photoHeight, 30.0) + noise;
        vips::VImage b = (xy.extract_band(0) + xy.extract_band(1)).linear(0.02, 60.0) + noise;
        vips::VImage rgb = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
            vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        auto copy = pluff::VolatileFileURL::makeScratch("jpg");
        rgb.jpegsave(copy->tmpURL().c_str(), vips::VImage::option()->set("Q", 90));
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
    settings.resize.size = 2048;
    settings.adjustments.setContrast(1.1);
    settings.adjustments.setSharpen(0.4);
    settings.watermarks.enabled = true;
    settings.watermarks.watermarks.front().enabled = true;
    settings.watermarks.watermarks.front().text = "© Pluff";
    settings.compression.format = format;
    settings.compression.quality = 0.8;
    return settings;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void RenderAndEncode(benchmark::State& state) {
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
    state.counters["peakMB"] = peakMegabytes();
}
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
    cache.storeEncoding(*encoded, *item, settings, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedEncoding(*item, settings));
    state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CachedLookup)->Unit(benchmark::kMicrosecond);

} // namespace
