// What the image list pays on every redraw of a long list: the unique output names when nothing
// they depend on changed (the key comparison alone), and when the settings changed (every name
// made again). Items are 2,000 images with plain names in one list; no file is read.

#include "Pluff/ImageList/UniqueNamesCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::shared_ptr<pluff::Item>> listOf(int count) {
    std::vector<std::shared_ptr<pluff::Item>> items;
    for (int i = 0; i < count; ++i)
        items.push_back(pluff::Item::make(
            pluff::VolatileFileURL::makeForSource("/photos/IMG_" + std::to_string(1000 + i % 700) + ".JPG")));
    return items;
}

void UniqueNamesUnchanged(benchmark::State& state) {
    const auto items = listOf(int(state.range(0)));
    pluff::UniqueNamesCache cache([] { return pluff::Variables{}; });
    pluff::ProcessParams settings;
    cache.names(items, settings);
    for (auto _ : state) benchmark::DoNotOptimize(cache.names(items, settings).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UniqueNamesUnchanged)->Arg(2000)->Unit(benchmark::kMicrosecond);

void UniqueNamesAfterASettingsChange(benchmark::State& state) {
    const auto items = listOf(int(state.range(0)));
    pluff::UniqueNamesCache cache([] { return pluff::Variables{}; });
    pluff::ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{name}}-{{index}}");
    double quality = 0.5;
    for (auto _ : state) {
        quality = quality > 0.9 ? 0.5 : quality + 0.01;
        settings.compression.quality = quality;
        benchmark::DoNotOptimize(cache.names(items, settings).size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UniqueNamesAfterASettingsChange)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
