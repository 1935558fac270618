#pragma once
// A model of its own per test: scratch settings, a counted trash sound, and an event loop.

#include "Pluff/Model/Model.h"

#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace pluff::test {

inline QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "pluff-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` answers true or the time is up; answers `done()`.
inline bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

inline void runEventsFor(std::chrono::milliseconds duration) {
    runEventsUntil([] { return false; }, duration);
}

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
