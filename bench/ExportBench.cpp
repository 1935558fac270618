// An export batch end to end: 50 camera-sized JPEGs (12 megapixels) fitted within 2048 pixels and
// written as JPEG quality 80 through the export operation, one worker per core. Reports images
// and source megapixels per second and the process's peak resident memory.
//
// PLUFF_BENCH_PHOTOS=<folder> uses the JPEGs already in that folder (so a whole-process timing can
// leave out their making); otherwise they are generated once into a private temporary folder.

// libvips (through glib) must come before Qt, whose "signals" keyword clashes with glib's headers.
#include <vips/vips8>

#include "Pluff/App/OperationQueue.h"
#include "Pluff/Export/ExportOperation.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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
            // Noise over gradients, so the files compress like photographs.
            vips::VImage xy = vips::VImage::xyz(photoWidth, photoHeight);
            vips::VImage noise = vips::VImage::gaussnoise(photoWidth, photoHeight,
                                                          vips::VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
            vips::VImage r = xy.extract_band(0).linear(200.0 / photoWidth, 20.0 + i) + noise;
            vips::VImage g = xy.extract_band(1).linear(200.0 / photoHeight, 30.0) + noise;
            vips::VImage b = (xy.extract_band(0) + xy.extract_band(1)).linear(0.02, 60.0) + noise;
            vips::VImage rgb = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
                vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            auto path = fs::path(pattern) / ("photo-" + std::to_string(i) + ".jpg");
            rgb.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
            found.push_back(path);
        }
        std::atexit([] { fs::remove_all(photos().front().parent_path()); });
        return found;
    }();
    return paths;
}

// Load with shrink-on-load, fit within 2048 pixels, JPEG quality 80.
class FitJPEGEncoder : public pluff::ExportEncoder {
public:
    void prepareAnalyses(pluff::Item&) override {}
    pluff::ExportEncodingPtr cachedEncoding(const pluff::ExportItem&, const pluff::ExportBatchValues&) override {
        return nullptr;
    }
    pluff::ExportEncodingPtr encode(const pluff::ExportItem& output, const pluff::ExportBatchValues&,
                                    const std::function<bool()>&) override {
        const fs::path& file = output.item->volatileURL()->tmpURL();
        pluff::ResizeParams fit{true, pluff::ResizeMode::max, 2048};
        pluff::LoadOptions options;
        const pluff::Size planned = fit.outputSize(pluff::Image::probe(file).size.size());
        options.atLeast = pluff::PixelSize{std::int64_t(planned.width), std::int64_t(planned.height)};
        auto bytes = pluff::jpegData(pluff::applyResize(pluff::Image::load(file, options), fit), 0.8, false, {});
        if (!bytes) return nullptr;
        auto encoding = std::make_shared<pluff::ExportEncoding>();
        encoding->data = std::move(*bytes);
        return encoding;
    }
    void storeEncoding(const pluff::ExportEncodingPtr&, const pluff::ExportItem&, const pluff::ExportBatchValues&) override {}
};

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void ExportBatch(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_export";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    const auto& files = photos();
    // One file per core; libvips works each file on the calling thread alone.
    vips_concurrency_set(1);
    std::vector<std::shared_ptr<pluff::Item>> items;
    std::int64_t sourcePixels = 0;
    for (const auto& file : files) {
        // The working copy is the photo itself: nothing is copied for the benchmark.
        items.push_back(pluff::Item::make(pluff::VolatileFileURL::makeForSource(file)));
        std::error_code ignored;
        fs::remove(items.back()->volatileURL()->tmpURL(), ignored);
        fs::create_symlink(file, items.back()->volatileURL()->tmpURL(), ignored);
        const auto size = pluff::Image::probe(file).size;
        sourcePixels += size.width * size.height;
    }
    QTemporaryDir scratch;
    QSettings defaults(scratch.filePath("defaults.ini"), QSettings::IniFormat);
    auto encoder = std::make_shared<FitJPEGEncoder>();
    std::int64_t images = 0, pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        pluff::ExportOperation::Setup setup;
        setup.items = items;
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
    state.counters["peakMB"] = peakMegabytes();
    state.counters["workers"] = pluff::OperationQueue::exporting().maxConcurrentOperationCount();
}
BENCHMARK(ExportBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
