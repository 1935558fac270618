// An export batch end to end: 50 camera-sized JPEGs (12 megapixels) fitted within 2048 pixels and
// written as JPEG quality 80 through the export operation and the application's own render-and-encode
// step (new items each round, so the encode cache serves nothing), one worker per core. Reports images
// and source megapixels per second and the process's peak resident memory.
//
// PLUFF_BENCH_PHOTOS=<folder> uses the JPEGs already in that folder (so a whole-process timing can
// leave out their making); otherwise they are generated once into a private temporary folder.

// libvips (through glib) must come before Qt, whose "signals" keyword clashes with glib's headers.
#include "PluffCore/Image/Vips.h"

#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Image/Image.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int batchSize = 50;
constexpr int photoWidth = 4000, photoHeight = 3000; // 12 megapixels

const std::vector<fs::path>& photos() {
    static std::vector<fs::path> paths = [] {
        pluff::initImageLayer();
        std::vector<fs::path> found;
        if (const char* folder = std::getenv("PLUFF_BENCH_PHOTOS")) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".jpg") found.push_back(entry.path());
            }
            std::sort(found.begin(), found.end());
            return found;
        }
        std::string pattern = (fs::temp_directory_path() / "pluff-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        for (int i = 0; i < batchSize; ++i) {
            auto path = fs::path(pattern) / ("photo-" + std::to_string(i) + ".jpg");
            pluff::bench::writePhotoJpeg(path, photoWidth, photoHeight, i);
            found.push_back(path);
        }
        std::atexit([] { fs::remove_all(photos().front().parent_path()); });
        return found;
    }();
    return paths;
}

// Fit within 2048 pixels, JPEG quality 80: the settings a user would pick.
pluff::ProcessParams fitJpegSettings() {
    pluff::ProcessParams params;
    params.resize.enabled = true;
    params.resize.mode = pluff::ResizeMode::max;
    params.resize.size = 2048;
    params.compression.format = pluff::CompressionFormat::jpeg;
    params.compression.quality = 0.8;
    return params;
}


void ExportBatch(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_export";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    const auto& files = photos();
    // One file per core; libvips works each file on the calling thread alone.
    vips_concurrency_set(1);
    std::int64_t sourcePixels = 0;
    for (const auto& file : files) {
        const auto size = pluff::Image::probe(file).size;
        sourcePixels += size.width * size.height;
    }
    // New items every round, so no round is served from the encode cache of the one before.
    const auto makeItems = [&] {
        std::vector<std::shared_ptr<pluff::Item>> items;
        for (const auto& file : files) {
            // The working copy is the photo itself: nothing is copied for the benchmark.
            items.push_back(pluff::Item::make(pluff::VolatileFileURL::makeForSource(file)));
            std::error_code ignored;
            fs::remove(items.back()->volatileURL()->tmpURL(), ignored);
            fs::create_symlink(file, items.back()->volatileURL()->tmpURL(), ignored);
        }
        return items;
    };
    QTemporaryDir scratch;
    QSettings defaults(scratch.filePath("defaults.ini"), QSettings::IniFormat);
    const pluff::ProcessParams params = fitJpegSettings();
    auto encoder = std::make_shared<pluff::ProcessedExportEncoder>(params);
    std::int64_t images = 0, pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        pluff::ExportOperation::Setup setup;
        setup.items = makeItems();
        setup.settings = pluff::exportSettings(params);
        setup.destination = out.path().toStdString();
        setup.encoder = encoder;
        setup.defaults = &defaults;
        auto operation = std::make_shared<pluff::ExportOperation>(std::move(setup));
        state.ResumeTiming();
        bool done = false;
        operation->start([&](pluff::ExportStatus) { done = true; });
        while (!done) app->processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (operation->failedItemCount() > 0) state.SkipWithError("an item failed");
        images += operation->itemCount();
        pixels += sourcePixels;
    }
    state.counters["images/s"] = benchmark::Counter(double(images), benchmark::Counter::kIsRate);
    state.counters["MP/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peakMB"] = pluff::bench::peakMegabytes();
    state.counters["workers"] = pluff::OperationQueue::exporting().maxConcurrentOperationCount();
}
BENCHMARK(ExportBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
