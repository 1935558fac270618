// The watched-folder ledger of a large folder: 100,000 inputs, each with its fingerprint and its
// output path (and the outputs' own fingerprints, as a subfolder output records them), loaded as
// the engine does at every launch and saved as it does once a second while a burst runs.

#include "Pluff/WatchedFolders/WatchedFolderLedger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

pluff::WatchedFolderLedger ledgerOf(int inputs) {
    pluff::WatchedFolderLedger ledger;
    const pluff::Uuid folder = pluff::Uuid::random();
    auto& fingerprints = ledger.folders[folder];
    auto& outputs = ledger.outputs[folder];
    for (int i = 0; i < inputs; ++i) {
        const std::string name = "Holiday " + std::to_string(2000 + i % 25) + "/IMG_" + std::to_string(100000 + i) + ".jpg";
        fingerprints[name] = {std::uint64_t(2'000'000 + i), 700'000'000.25 + i};
        fingerprints["Pluffed/" + name] = {std::uint64_t(400'000 + i), 700'000'100.5 + i};
        outputs[name] = "/home/ana/Pictures/Camera Uploads/Pluffed/" + name;
    }
    return ledger;
}

struct LedgerFile {
    explicit LedgerFile(int inputs) {
        std::string pattern = (fs::temp_directory_path() / "pluff-ledger-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        file = folder / "watched-folders-ledger.json";
        ledger = ledgerOf(inputs);
        pluff::saveLedger(ledger, file); // a failure ends the run
    }
    ~LedgerFile() { fs::remove_all(folder); }
    fs::path folder, file;
    pluff::WatchedFolderLedger ledger;
};

void LoadLedger(benchmark::State& state) {
    const LedgerFile stored(int(state.range(0)));
    for (auto _ : state) {
        const pluff::WatchedFolderLedger loaded = pluff::loadLedger(stored.file);
        if (loaded.folders.begin()->second.size() != std::size_t(2 * state.range(0))) state.SkipWithError("not read whole");
    }
    state.counters["MB"] = double(fs::file_size(stored.file)) / 1e6;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadLedger)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void SaveLedger(benchmark::State& state) {
    const LedgerFile stored(int(state.range(0)));
    for (auto _ : state) pluff::saveLedger(stored.ledger, stored.file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SaveLedger)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
