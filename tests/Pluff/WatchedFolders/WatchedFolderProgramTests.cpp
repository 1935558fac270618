// The watched folders of the real program, `pluff --background`, under what a desktop does to it:
// several copies started at once (the login item and a photo opened at login), copies of other
// logins or computers sharing the home, and the program killed in the middle of a burst and
// started again.
//
// PLUFF_WATCHED_BURST=<n> sets how many photos the kill runs copy in (200 unless set; the
// acceptance runs take 1000).

#include "tests/Pluff/WatchedFolders/BackgroundProgram.h"
#include "tests/Pluff/WatchedFolders/EngineFixture.h"

#include "Pluff/WatchedFolders/WatchedFolderLedger.h"
#include "PluffCore/Image/Image.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <regex>

#include <sys/inotify.h>
#include <unistd.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::BackgroundProgram;

int burstSize() {
    const char* size = std::getenv("PLUFF_WATCHED_BURST");
    return size && std::atoi(size) > 0 ? std::atoi(size) : 200;
}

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

// Counts the outputs written into a folder, each time one is put in place: a photo encoded
// again and written over its output counts twice.
class WriteCounter {
public:
    explicit WriteCounter(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        fs::create_directories(folder);
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~WriteCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool works() const { return fd_ >= 0; }
    int writes() {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Outputs are staged unnamed or under hidden names, then linked or moved into place.
                if (event->len > 0 && event->name[0] != '.') ++writes_;
                at += sizeof(inotify_event) + event->len;
            }
        return writes_;
    }

private:
    int fd_;
    int writes_ = 0;
};

// Whether the ledger on disk holds every one of the first `count` photos.
bool ledgerHolds(const BackgroundProgram& program, int count) {
    const WatchedFolderLedger ledger = loadLedger(program.ledger());
    for (int i = 0; i < count; ++i)
        if (!ledger.fingerprint(photoName(i), program.folder.id)) return false;
    return true;
}

// regression: two copies whose runtime folders differed (su, cron, one home folder on two
// computers) did not see each other's single-copy lock: both watched, and every photo was encoded
// and written twice (over the other's output, or numbered beside it).
TEST(WatchedFolderProgram, CopiesOfOtherLoginsLeaveOneEngineAndTheOtherTakesOverWhenItIsKilled) {
    test::ScratchDir home;
    BackgroundProgram program(home.path());
    // The folder is known with nothing handled: what it holds when the copies start is processed.
    WatchedFolderLedger known;
    known.folders[program.folder.id] = {};
    saveLedger(known, program.ledger());
    copyPhotos(program.in(), 20);
    const fs::path out = program.in() / "Pluffed";
    WriteCounter counter(out);
    ASSERT_TRUE(counter.works());
    const std::vector<QProcess*> copies{&program.start(false, {"runtime", true}),
                                        &program.start(false, {"runtime-other", true})};
    for (QProcess* copy : copies) ASSERT_TRUE(copy->waitForStarted(10000));

    // One copy says why it does not watch; the other writes each photo once.
    const auto standingBy = [&]() -> QProcess* {
        for (QProcess* copy : copies)
            if (BackgroundProgram::log(*copy).find("Another copy of Pluff") != std::string::npos) return copy;
        return nullptr;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return counter.writes() > 20 || (ledgerHolds(program, 20) && standingBy()); },
        std::chrono::seconds(90)))
        << counter.writes() << " writes; the copies logged: " << BackgroundProgram::log(*copies[0])
        << " | " << BackgroundProgram::log(*copies[1]);
    const std::regex numbered(R"(.*-\d+\.jpg)");
    const auto expectOnce = [&](std::size_t count) {
        const std::set<std::string> outputs = BackgroundProgram::files(out);
        EXPECT_EQ(outputs.size(), count);
        EXPECT_EQ(counter.writes(), int(count)) << "each photo written once";
        for (const std::string& name : outputs) EXPECT_FALSE(std::regex_match(name, numbered)) << name;
    };
    expectOnce(20);
    QProcess* standby = standingBy();
    ASSERT_NE(standby, nullptr);
    QProcess* watching = copies[0] == standby ? copies[1] : copies[0];
    EXPECT_NE(test::readFile(program.support() / "watched-folders.lock")
                  .find("process " + std::to_string(watching->processId()) + " on "),
              std::string::npos)
        << "the lock says who holds it";

    // Killed, the watching copy holds nothing: the other takes over within seconds, from the
    // ledger as the first left it, and writes what comes once.
    BackgroundProgram::kill(*watching);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return BackgroundProgram::log(*standby).find("has ended") != std::string::npos; }, std::chrono::seconds(30)))
        << BackgroundProgram::log(*standby);
    copyPhotos(program.in(), 5, 20);
    ASSERT_TRUE(test::runEventsUntil([&] { return ledgerHolds(program, 25); }, std::chrono::seconds(60)));
    expectOnce(25);
}

struct KillCase {
    const char* name;
    double outputsBeforeKill; // the share of the burst written when the program is killed
};

class KilledMidBurst : public ::testing::TestWithParam<KillCase> {};

// regression: killed 12 s into a burst of 1000 with 801 outputs written, the program had saved
// no fingerprint of them, and after the relaunch 801 outputs were there twice, numbered.
TEST_P(KilledMidBurst, TheRelaunchWritesEachPhotoOnceAndLeavesNothingBehind) {
    test::ScratchDir home;
    BackgroundProgram program(home.path());
    QProcess& first = program.start();
    ASSERT_TRUE(program.waitUntilWatching());

    const int count = burstSize();
    const fs::path out = program.in() / "Pluffed";
    copyPhotos(program.in(), count);
    const auto killAt = std::size_t(GetParam().outputsBeforeKill * count);
    ASSERT_TRUE(test::runEventsUntil([&] { return BackgroundProgram::files(out).size() >= killAt; },
                                     std::chrono::seconds(300)));
    BackgroundProgram::kill(first);
    const std::size_t atKill = BackgroundProgram::files(out).size();

    program.start();
    ASSERT_TRUE(test::runEventsUntil([&] { return BackgroundProgram::files(out).size() >= std::size_t(count); },
                                     std::chrono::seconds(300)))
        << BackgroundProgram::files(out).size() << " of " << count << " (" << atKill << " at the kill)";
    test::runEventsFor(std::chrono::seconds(3)); // anything processed twice would land by now

    const std::set<std::string> outputs = BackgroundProgram::files(out);
    EXPECT_EQ(outputs.size(), std::size_t(count)) << atKill << " at the kill";
    const std::regex numbered(R"(.*-\d+\.jpg)");
    int undecodable = 0;
    for (const std::string& name : outputs) {
        EXPECT_FALSE(std::regex_match(name, numbered)) << name;
        try {
            Image::load(out / name).rgba8();
        } catch (const std::exception&) {
            ++undecodable;
        }
    }
    EXPECT_EQ(undecodable, 0);
    // No staged output or working copy of the killed copy is left: in the folder, in its output
    // folder, or in the temporary folders (the relaunch clears the dead session's).
    for (const std::string& name : BackgroundProgram::files(program.in()))
        EXPECT_FALSE(name.find(".pluff-") != std::string::npos || name.ends_with(".tmp")) << name;
    int sessionFolders = 0;
    for (const auto& entry : fs::directory_iterator(program.runtime()))
        sessionFolders += entry.path().filename().string().starts_with("Pluff-");
    EXPECT_LE(sessionFolders, 1) << "the killed copy's temporary folder is gone";
}

INSTANTIATE_TEST_SUITE_P(WatchedFolderProgram, KilledMidBurst,
                         ::testing::Values(KillCase{"early", 0.1}, KillCase{"halfway", 0.5}, KillCase{"near_the_end", 0.9}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
