// Background threads read an item's naming values while the main thread edits it. Meant to be run
// under ThreadSanitizer as well (a build with -fsanitize=thread).
#include "Pluff/Items/Item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pluff;

namespace {

// Answers at once; the result depends on the key so that stores change something.
class QuickAnalysers : public ItemAnalysers {
public:
    // This thread-safety check is not about the analysis itself, so the same quarter turn comes
    // back whatever the path.
    RotationAnalysis analyzeRotation(const std::filesystem::path&) override { return RotationAnalysis(90, 0.9, RotationAnalysis::Reason::faces); }
    // The angle follows the rotation handed in: 90 gives 1.0 and 180 gives 2.0, so a result stored
    // for one rotation differs from that of another.
    StraightenAnalysis analyzeStraighten(const std::filesystem::path&, int rotation) override {
        return StraightenAnalysis(rotation / 90.0);
    }
    CropAnalysis analyzeCropSubjects(const std::filesystem::path&, int, double) override { return {}; }
    RedactAnalysis detectRedactions(const std::filesystem::path&, int, double, bool) override { return {}; }
};

TEST(ItemThreads, NamingValuesAreReadWhileTheDescriptionChanges) {
    auto item = Item::make(VolatileFileURL::makeForSource("/home/u/Pictures/Photo.jpg"));
    ProcessParams settings;
    settings.rename.setText("{{describe}}-{{name}}");
    settings.rename.enabled = true;
    settings.rotate.enabled = true;
    settings.metadata.setMode(MetadataMode::replace);
    settings.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> reads{0};
    // The lambdas capture the locals by reference, which holds because the threads are joined
    // before the test returns.
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto context = item->nameTemplateContext(settings.rename.text(), settings, 0, Instant{});
                EXPECT_TRUE(!context.describe || !context.describe->empty()) << "a slug or none, never torn";
                (void)item->caption(settings);
                (void)exportFilename(*item, settings, 1);
                (void)item->geometry(settings);
                // Counted after the four reads above, so one count stands for a whole pass.
                ++reads;
            }
        });
    }
    readers.emplace_back([&] {
        // The eight readers use `settings` without a lock, so the changes go into a copy that
        // belongs to this thread.
        ProcessParams analysed = settings;
        analysed.rotate.straighten = true;
        analysed.crop.enabled = true;
        analysed.redact.enabled = true;
        analysed.redact.detectCodes = true;
        QuickAnalysers analysers;
        while (!done.load()) {
            item->prepareAnalyses(analysed, analysers);
            (void)item->needsAnalyses(analysed);
        }
    });
    for (int i = 0; i < 400; ++i) {
        // Result, caption text and status change inside one callback, so the item takes them as
        // one edit. Even rounds end as ready, odd ones as pending.
        item->updateDescription([i](ItemDescriptionState& state) {
            state.result = ImageDescriptionResult{"slug-" + std::to_string(i), "caption " + std::to_string(i)};
            state.captionText = state.result->caption;
            state.status = i % 2 == 0 ? ImageDescriptionStatus::ready : ImageDescriptionStatus::pending;
        });
        // The remainder keeps the angle between 0 and 44.
        item->setStraightenOverride(i % 45, settings.rotate);
        item->rotate(90, settings.rotate);
    }
    // The 400 edits can be over before the readers have run much, so the test goes on until 100
    // passes are counted.
    while (reads.load() < 100) {
        std::this_thread::yield();
    }
    // Must come before the joins: the loops end on this flag alone.
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
}

} // namespace
