// The watched folders of the real program, `pluff --background`, under what a desktop does to it:
// several copies started at once (the login item and a photo opened at login).

#include "tests/Pluff/WatchedFolders/BackgroundProgram.h"
#include "tests/Pluff/WatchedFolders/EngineFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>


namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::BackgroundProgram;

std::string photoName(int i) { return "IMG_" + std::to_string(10000 + i) + ".jpg"; }

// Sixteen different small photos, copied in under `count` names, each written whole under a
// hidden name first and then renamed into place, as file managers and sync tools do.
void copyPhotos(const fs::path& folder, int count, int first = 0) {
    std::vector<std::string> photos;
    for (int i = 0; i < 16; ++i) photos.push_back(test::jpegBytes(i, 96));
    for (int i = first; i < first + count; ++i) {
        const fs::path hidden = folder / ("." + photoName(i) + ".part");
        test::writeFile(hidden, photos[std::size_t(i % 16)]);
        fs::rename(hidden, folder / photoName(i));
    }
}

// How many of the program's copies are still running (a copy that ended is reaped here).
int running(const std::vector<QProcess*>& copies) {
    return int(std::count_if(copies.begin(), copies.end(), [](QProcess* p) {
        return p->state() != QProcess::NotRunning && !p->waitForFinished(1);
    }));
}

// regression: four copies started together all found nobody listening on the socket; in 3 of 10
// tries two of them stayed, and every photo was processed twice.
TEST(WatchedFolderProgram, FourCopiesStartedAtOnceLeaveOneEngine) {
    test::ScratchDir home;
    BackgroundProgram program(home.path());
    for (int round = 0; round < 10; ++round) {
        std::vector<QProcess*> copies;
        for (int i = 0; i < 4; ++i) copies.push_back(&program.start(false));
        for (QProcess* copy : copies) ASSERT_TRUE(copy->waitForStarted(10000));
        // The copies that lost hand over and end; the one that won goes on.
        ASSERT_TRUE(test::runEventsUntil([&] { return running(copies) <= 1; }, std::chrono::seconds(30)))
            << "round " << round << ": " << running(copies) << " copies still run";
        test::runEventsFor(std::chrono::milliseconds(300));
        ASSERT_EQ(running(copies), 1) << "round " << round;
        for (QProcess* copy : copies)
            if (copy->state() == QProcess::NotRunning) EXPECT_EQ(copy->exitCode(), 0) << "round " << round;
        if (round < 9) {
            for (QProcess* copy : copies) BackgroundProgram::end(*copy);
            continue;
        }
        // The last round's engine processes a burst once.
        ASSERT_TRUE(program.waitUntilWatching());
        copyPhotos(program.in(), 50);
        const fs::path out = program.in() / "Pluffed";
        ASSERT_TRUE(test::runEventsUntil([&] { return BackgroundProgram::files(out).size() >= 50; }, std::chrono::seconds(90)));
        test::runEventsFor(std::chrono::seconds(3)); // a second engine would still be writing
        EXPECT_EQ(BackgroundProgram::files(out).size(), 50u);
    }
}

} // namespace
} // namespace pluff
