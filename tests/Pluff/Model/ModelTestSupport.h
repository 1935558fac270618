#pragma once
// A model of its own per test: scratch settings and a counted trash sound.

#include "Pluff/Model/Model.h"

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

    ModelFixture() {
        coreApp();
        settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "settings.ini").string()),
                                               QSettings::IniFormat);
        Model::Options options;
        options.presetsFile = scratch / "presets.json";
        options.settings = settings;
        options.playTrashSound = [this] { ++trashSounds; };
        model = std::make_unique<Model>(std::move(options));
    }
};

inline ItemPtr scratchItem() { return Item::make(VolatileFileURL::makeScratch("png")); }

} // namespace pluff::test
