// A thousand images landing at once: each processed exactly once, as pluff-cli would, and the
// engine's own outputs never taken for inputs, whatever the output place, also where the file
// system keeps no marks.

#include "tests/Pluff/WatchedFolders/EngineFixture.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "tests/Support/RamFolder.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace pluff {
namespace {

using test::EngineTest;
namespace fs = std::filesystem;

constexpr int burstSize = 1000;

// Sixteen different pictures, copied in under a thousand names.
std::vector<std::string> pictures() {
    std::vector<std::string> list;
    // The seed changes the pixels, so a result saved under the wrong name would mostly show in a
    // comparison of pixels.
    for (int i = 0; i < 16; ++i) list.push_back(test::jpegBytes(i));
    return list;
}

// Starting at 1000 gives every name four digits, IMG_1000 to IMG_1999.
std::string burstName(int i) { return "IMG_" + std::to_string(1000 + i) + ".jpg"; }

class Burst : public EngineTest {
protected:
    // Copies the burst in (well within two seconds) and answers how long it took.
    double copyBurst(const fs::path& folder) {
        // The pictures are encoded before the timer starts, so that only the writing is measured.
        const auto list = pictures();
        QElapsedTimer timer;
        timer.start();
        // Names sixteen apart hold the same bytes (IMG_1000 and IMG_1016), so equal content under
        // another name still has to count as an image of its own.
        for (int i = 0; i < burstSize; ++i) test::writeFile(folder / burstName(i), list[std::size_t(i % 16)]);
        return double(timer.elapsed()) / 1000;
    }

    bool allDone(std::size_t jobs) {
        // The count of jobs is needed beside the two zeros: before the engine has read its first
        // event, nothing is pending or running either. With >= rather than ==, a job too many ends
        // the wait, and the exact check after it reports the number.
        const auto state = engine->snapshot();
        return state.jobsStarted >= jobs && state.inFlight == 0 && state.pending == 0;
    }

    // Lets thirty seconds pass on the engine's clock, reading its events all the while.
    void thirtySecondsMore() {
        // Sixty steps of half a second. Jobs are waited for within each step, so an image wrongly
        // taken again has time to settle, start and be counted.
        for (int i = 0; i < 60; ++i) {
            advance(0.5);
            while (engine->snapshot().inFlight > 0) test::runEventsFor(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(Burst, AThousandImagesGiveAThousandOutputsWithThePixelsOfTheCommandLine) {
    start();
    watch();
    ASSERT_LT(copyBurst(in), 2.0);
    ASSERT_TRUE(advanceUntil([&] { return allDone(burstSize); }));
    // Reaching a thousand is not enough; the count must still be a thousand after a quiet time in
    // which the outputs could have been picked up.
    thirtySecondsMore();
    EXPECT_EQ(engine->snapshot().jobsStarted, std::uint64_t(burstSize));
    std::set<std::string> expected;
    for (int i = 0; i < burstSize; ++i) expected.insert(burstName(i));
    ASSERT_EQ(files(in / "Pluffed"), expected) << "none numbered, none missing";

    // The command line, with the same preset, on the same files.
    fs::create_directories(home / "data" / "Pluff");
    // The command line looks for its presets below XDG_DATA_HOME, which is pointed at this folder
    // further down.
    fs::copy_file(presetsFile(), home / "data" / "Pluff" / "presets.json");
    QStringList arguments{"preset", "-p", QString::fromStdString(preset.id), "-o",
                          QString::fromStdString((home / "cli").string())};
    // The originals are still there to be read, because this folder saves to a subfolder.
    for (int i = 0; i < burstSize; ++i) arguments << QString::fromStdString((in / burstName(i)).string());
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    environment.insert("TMPDIR", QString::fromStdString(home.path().string()));
    cli.setProcessEnvironment(environment);
    cli.start(PLUFF_CLI_PATH, arguments);
    // Five minutes at most for all thousand images in one call.
    ASSERT_TRUE(cli.waitForFinished(300000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    int different = 0;
    for (int i = 0; i < burstSize; ++i) {
        // Decoded pixels are compared, not the files' bytes. Mismatches are counted, so a general
        // difference gives one failure with a number instead of a thousand.
        const auto ours = Image::load(in / "Pluffed" / burstName(i)).rgba8();
        const auto theirs = Image::load(home / "cli" / burstName(i)).rgba8();
        if (ours.size != theirs.size || ours.bytes != theirs.bytes) ++different;
    }
    EXPECT_EQ(different, 0);
}

TEST_F(Burst, AThousandImagesWithLostEventsGiveAThousandOutputs) {
    start();
    watch();
    ASSERT_LT(copyBurst(in), 2.0);
    // Comes before the clock has moved since the copy, so the loss is reported while the burst is
    // still to be taken in.
    engine->injectOverflow();
    ASSERT_TRUE(advanceUntil([&] { return allDone(burstSize); }));
    // A second loss after all is done makes the engine look at a thousand handled images and their
    // outputs again; none may start a job.
    engine->injectOverflow();
    thirtySecondsMore();
    EXPECT_EQ(engine->snapshot().jobsStarted, std::uint64_t(burstSize));
    EXPECT_EQ(files(in / "Pluffed").size(), std::size_t(burstSize));
    // The listing goes into subfolders: a thousand originals and a thousand outputs in "Pluffed"
    // make 2000.
    EXPECT_EQ(files(in).size(), std::size_t(2 * burstSize));
}

// One combination to run. The name becomes part of the test's name, so it keeps to letters, digits
// and underscores.
struct OutputCase {
    const char* name;
    WatchedFolder::Output output;
    CompressionFormat format;
    bool onRamfs;
};

class OwnOutputs : public Burst, public ::testing::WithParamInterface<OutputCase> {};

// With subfolders included, every kind of output place lies where the folder's scans and events
// reach; none of them may become an input, in this run or the next.
TEST_P(OwnOutputs, AreNeverInputs) {
    std::optional<test::RamFolder> ram;
    if (GetParam().onRamfs) {
        // Mounted before anything is written to the input folder; what was there earlier would be
        // hidden beneath the mount.
        ram.emplace(in);
        if (!ram->mounted()) GTEST_SKIP() << "a ramfs could not be mounted here (needs root)";
    }
    preset.settings.compression.format = GetParam().format;
    fs::create_directories(in / "Exports");
    preset.settings.exportParams.exportFolderBookmark = makeBookmark(in / "Exports");
    // The fixture has already saved the preset as it was, so the changed one has to be written
    // again before the engine starts.
    writePresets({preset});
    start();
    watch(GetParam().output, true);
    ASSERT_LT(copyBurst(in), 2.0);
    ASSERT_TRUE(advanceUntil([&] { return allDone(burstSize); }));
    thirtySecondsMore();
    EXPECT_EQ(engine->snapshot().jobsStarted, std::uint64_t(burstSize));

    std::size_t outputs = 0;
    const std::string extension(fileExtension(GetParam().format));
    // Each output place is counted where it saves. When replacing, originals and outputs share the
    // folder, so files are counted by the new format's extension: after JPEG to PNG only the .png
    // files count.
    switch (GetParam().output) {
    case WatchedFolder::Output::subfolder: outputs = files(in / "Pluffed").size(); break;
    case WatchedFolder::Output::presetFolder: outputs = files(in / "Exports").size(); break;
    case WatchedFolder::Output::replaceOriginals:
        for (const std::string& name : files(in)) outputs += name.ends_with("." + extension) ? 1 : 0;
        break;
    }
    EXPECT_EQ(outputs, std::size_t(burstSize));

    restart();
    ASSERT_TRUE(settle());
    thirtySecondsMore();
    // The counter belongs to the new engine and starts at 0, so a single output taken for an input
    // would show.
    EXPECT_EQ(engine->snapshot().jobsStarted, 0u) << "the next run takes none of them either";
}

// Four output places and formats, each on the ordinary file system and again on a ramfs: eight
// runs of a thousand images.
INSTANTIATE_TEST_SUITE_P(
    WatchedFolderBurst, OwnOutputs,
    ::testing::Values(OutputCase{"subfolder", WatchedFolder::Output::subfolder, CompressionFormat::jpeg, false},
                      OutputCase{"preset_folder_inside", WatchedFolder::Output::presetFolder, CompressionFormat::jpeg, false},
                      OutputCase{"replace_same_format", WatchedFolder::Output::replaceOriginals, CompressionFormat::jpeg, false},
                      OutputCase{"replace_new_format", WatchedFolder::Output::replaceOriginals, CompressionFormat::png, false},
                      OutputCase{"subfolder_ramfs", WatchedFolder::Output::subfolder, CompressionFormat::jpeg, true},
                      OutputCase{"preset_folder_inside_ramfs", WatchedFolder::Output::presetFolder, CompressionFormat::jpeg, true},
                      OutputCase{"replace_same_format_ramfs", WatchedFolder::Output::replaceOriginals, CompressionFormat::jpeg, true},
                      OutputCase{"replace_new_format_ramfs", WatchedFolder::Output::replaceOriginals, CompressionFormat::png, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
