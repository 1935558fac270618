// What the image list pays on every redraw of a long list: the unique output names when nothing
// they depend on changed (the key comparison alone), and when the settings changed (every name
// made again). Items are 2,000 images with plain names in one list; no file is read. Beside the
// originals, 3,000 images of one folder that holds their originals are named around the files
// there, as the export would write them.

#include "Pluff/ImageList/UniqueNamesCache.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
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

// Every name made again on each turn, as after a change of the quality.
void namesAfterSettingsChanges(benchmark::State& state, const std::vector<std::shared_ptr<pluff::Item>>& items,
                               pluff::ProcessParams settings) {
    pluff::UniqueNamesCache cache([] { return pluff::Variables{}; });
    double quality = 0.5;
    for (auto _ : state) {
        quality = quality > 0.9 ? 0.5 : quality + 0.01;
        settings.compression.quality = quality;
        benchmark::DoNotOptimize(cache.names(items, settings).size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
    pluff::ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{name}}-{{index}}");
    namesAfterSettingsChanges(state, listOf(int(state.range(0))), settings);
}
BENCHMARK(UniqueNamesAfterASettingsChange)->Arg(2000)->Unit(benchmark::kMillisecond);

void UniqueNamesBesideOriginalsAfterASettingsChange(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "pluff-bench-beside-originals";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::shared_ptr<pluff::Item>> items;
    for (int i = 0; i < state.range(0); ++i) {
        const fs::path original = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
        std::ofstream(original) << "x";
        items.push_back(pluff::Item::make(pluff::VolatileFileURL::makeForSource(original)));
    }
    pluff::ProcessParams settings;
    settings.compression.format = pluff::CompressionFormat::jpeg;
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.originalSubfolder.clear();
    namesAfterSettingsChanges(state, items, settings);
    fs::remove_all(folder);
}
BENCHMARK(UniqueNamesBesideOriginalsAfterASettingsChange)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
