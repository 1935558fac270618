// Background threads read an item's naming values while the main thread edits it. Meant to be run
// under ThreadSanitizer as well (a build with -fsanitize=thread).
#include "Pluff/Items/Item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pluff;

namespace {

TEST(ItemThreads, NamingValuesAreReadWhileTheDescriptionChanges) {
    auto item = Item::make(VolatileFileURL::makeForSource("/home/u/Pictures/Photo.jpg"));
    ItemSettings settings;
    settings.rename.setText("{{describe}}-{{name}}");
    settings.rename.enabled = true;
    settings.rotate.enabled = true;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> reads{0};
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto context = item->nameTemplateContext(settings.rename.text(), settings, 0, Instant{});
                EXPECT_FALSE(context.describe->empty());
                (void)item->captionText(settings);
                (void)exportFilename(*item, settings, 1);
                (void)item->geometry(settings);
                ++reads;
            }
        });
    }
    for (int i = 0; i < 400; ++i) {
        item->setFilenameSlug(ItemDescriptionText{"slug-" + std::to_string(i), false});
        item->setCaption(ItemDescriptionText{"caption " + std::to_string(i), i % 2 == 0});
        item->setStraightenOverride(i % 45, settings.rotate);
        item->rotate(90, settings.rotate);
    }
    while (reads.load() < 100) {
        std::this_thread::yield();
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
}

} // namespace
