#pragma once
// What the description service's tests share: items made as an import makes them (a working copy
// of a tiny picture beside its original), and a count of how waits for descriptions ended.

#include "Pluff/Descriptions/DescriptionWait.h"
#include "Pluff/Items/Item.h"
#include "PluffCore/Image/Vips.h"

#include <filesystem>
#include <memory>
#include <string>

namespace pluff::test {

// An item of a 24 × 16 black PNG named `name` in `dir`.
inline std::shared_ptr<Item> describableItem(const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path original = dir / (name + ".png");
    vips::VImage::black(24, 16, vips::VImage::option()->set("bands", 3)).write_to_file(original.c_str());
    auto copy = VolatileFileURL::makeForSource(original);
    std::filesystem::copy_file(original, copy->tmpURL());
    return Item::make(copy);
}

// How often a wait ended, and how the last one did.
struct WaitEnds {
    int count = 0;
    DescriptionWaitEnd end = DescriptionWaitEnd::finished;
    DescriptionWaitDone callback() {
        return [this](DescriptionWaitEnd how) {
            ++count;
            end = how;
        };
    }
};

} // namespace pluff::test
