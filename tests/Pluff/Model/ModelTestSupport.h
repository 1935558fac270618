#pragma once
// A model of its own per test: scratch settings and a counted trash sound.

#include "Pluff/Model/Model.h"
#include "PluffCore/Image/Vips.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pluff::test {

struct ModelFixture {
    ScratchDir scratch;
    std::shared_ptr<QSettings> settings;
    int trashSounds = 0;
    std::unique_ptr<Model> model;

    // `timers`: those of the model's batched appends; none: Qt's.
    explicit ModelFixture(TimerSource* timers = nullptr) {
        coreApp();
        settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "settings.ini").string()),
                                               QSettings::IniFormat);
        Model::Options options;
        options.presetsFile = scratch / "presets.json";
        options.settings = settings;
        options.playTrashSound = [this] { ++trashSounds; };
        options.timers = timers;
        model = std::make_unique<Model>(std::move(options));
    }
};

// A black RGB image of the given size, in the format the extension names; folders are made.
inline void writeImage(const std::filesystem::path& path, int width = 40, int height = 30) {
    initImageLayer();
    std::filesystem::create_directories(path.parent_path());
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).copy().write_to_file(path.c_str());
}

inline ItemPtr scratchItem() { return Item::make(VolatileFileURL::makeScratch("png")); }

} // namespace pluff::test
