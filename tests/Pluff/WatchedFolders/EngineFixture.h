#pragma once
// A watched-folder engine in a scratch home: a presets file, a store, a notifier that records,
// and an engine whose clock moves only when the test says (its jobs run for real).

#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/WatchedFolders/WatchedFolderEngine.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <map>

#include <sys/stat.h>
#include <utime.h>

namespace pluff::test {

namespace fs = std::filesystem;

struct RecordingNotices final : WatchedFolderNotices {
    struct Summary {
        WatchedFolderBatch batch;
        std::string folder;
        bool notifies = true;
    };
    std::vector<Summary> summaries;
    std::vector<std::pair<std::string, std::string>> problems; // message, folder name
    std::vector<bool> problemsStillWatching;
    std::vector<Uuid> cleared;

    void summarizeBatch(const WatchedFolderBatch& batch, const std::string& folder, bool notifies) override {
        summaries.push_back({batch, folder, notifies});
    }
    void postProblem(const std::string& message, const Uuid&, const std::string& name, bool stillWatching) override {
        problems.emplace_back(message, name);
        problemsStillWatching.push_back(stillWatching);
    }
    void clearProblem(const Uuid& folder) override { cleared.push_back(folder); }
};

// Gives the file a modification time `seconds` later than it has, as a touch does.
inline void touchLater(const fs::path& file, int seconds = 5) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    utimbuf times{info.st_atime, info.st_mtime + seconds};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// A small JPEG; `seed` changes its pixels, `size` its side.
inline std::string jpegBytes(int seed, std::int64_t size = 24, double quality = 0.9) {
    Image image = makeImage(size, size, [seed](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(x * 9 + seed * 31), std::uint8_t(y * 7 + seed), std::uint8_t((x ^ y) + seed * 3), 255};
    });
    auto data = jpegData(image, quality, false, {});
    return std::string(data->begin(), data->end());
}

inline std::string pngBytes(int seed) {
    Image image = solidImage(16, 12, {std::uint8_t(seed * 13), 200, 30, 255});
    auto data = pngData(image, 1, {});
    return std::string(data->begin(), data->end());
}

class EngineTest : public ::testing::Test {
protected:
    ScratchDir home;
    fs::path in = home / "In";
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((home / "s.ini").string()),
                                                      QSettings::IniFormat)};
    Preset preset = Preset::make("Web", jpegSettings());
    std::unique_ptr<WatchedFoldersStore> store;
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    std::shared_ptr<WatchedFolderEngine> engine;
    WatchedFolderEngine::Options options;

    EngineTest() {
        coreApp();
        fs::create_directories(in);
        fs::create_directories(home / "support");
        writePresets({preset});
        options.ledgerFile = ledgerFile();
        options.presetsFile = presetsFile();
        options.defaults = &defaults;
        options.notices = notices;
        options.manualClock = true;
        options.watchesMounts = false;
        options.processingWidth = 4;
        store = std::make_unique<WatchedFoldersStore>(defaults, home / "support" / "watched-folders.json");
    }

    ~EngineTest() override {
        if (engine) engine->shutdown();
        QCoreApplication::processEvents();
    }

    static ProcessParams jpegSettings() {
        ProcessParams settings;
        settings.compression.enabled = true;
        settings.compression.format = CompressionFormat::jpeg;
        return settings;
    }

    fs::path presetsFile() const { return home / "support" / "presets.json"; }
    fs::path ledgerFile() const { return home / "support" / "watched-folders-ledger.json"; }
    void writePresets(const std::vector<Preset>& presets) const { ASSERT_TRUE(Presets::write(presets, presetsFile())); }

    // Starts the engine on the store (the store saves and configures it).
    void start() {
        engine = std::make_shared<WatchedFolderEngine>(store.get(), options);
        store->attach(engine);
    }
    // Ends the engine as quitting does, and starts a new one on the same files.
    void restart() {
        engine->shutdown();
        engine.reset();
        start();
    }

    // Adds the input folder, enabled, with the preset, and lets the engine take it in.
    WatchedFolder watch(WatchedFolder::Output output = WatchedFolder::Output::subfolder, bool subfolders = false) {
        EXPECT_TRUE(store->add(in, preset.id));
        WatchedFolder folder = store->folders().back();
        folder.output = output;
        folder.includesSubfolders = subfolders;
        store->update(folder);
        advance(0);
        return store->folders().back();
    }

    // Moves the engine's clock on and lets the main thread hear from it.
    void advance(double seconds) {
        engine->advanceTime(seconds);
        QCoreApplication::processEvents();
    }

    // Moves the clock on in half seconds until `done`, while the jobs run for real. False when it
    // took longer than `limit` of the machine's time.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > std::chrono::milliseconds(limit).count()) return false;
            // While jobs run the clock stays, so their results are judged at the time they end.
            if (engine->snapshot().inFlight > 0) {
                runEventsFor(std::chrono::milliseconds(5));
                continue;
            }
            if (done()) break; // the last job ended just now
            advance(0.5);
        }
        return true;
    }

    // Hands the engine what the kernel holds, moves the clock on until nothing is pending or
    // running, then `quiet` seconds more (waiting for any job that starts meanwhile).
    bool settle(double quiet = 4) {
        advance(0.5);
        const bool idle = advanceUntil([&] {
            const auto state = engine->snapshot();
            return state.pending == 0 && state.inFlight == 0;
        });
        for (double t = 0; t < quiet; t += 0.5) {
            advance(0.5);
            while (engine->snapshot().inFlight > 0) runEventsFor(std::chrono::milliseconds(5));
        }
        return idle;
    }

    void copyIn(const fs::path& name, const std::string& bytes) const { writeFile(in / name, bytes); }

    std::set<std::string> files(const fs::path& folder) const {
        std::set<std::string> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (std::error_code gone; it->is_regular_file(gone)) found.insert(it->path().lexically_relative(folder).string());
        return found;
    }

    WatchedFolderActivity activity() const { return store->activity(store->folders().back().id); }
};

} // namespace pluff::test
