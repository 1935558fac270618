/*
 * Checks that a file written into a folder appears there whole or not at all. Data is first
 * staged, either as a file without a name or as a hidden named one, and gets its final name with
 * moveTo; writeFileAtomically does both in one call. A switch set by setUnnamedStagingAllowed
 * picks the way for files staged afterwards, so tests that turn it off must turn it on again.
 * Other tests cover copied ranges, attributes, failed writes and writers killed midway, whose
 * named leftovers a later write or removeStagingLeftovers clears away.
 */
#include "PluffCore/Base/AtomicFile.h"

#include "PluffCore/Base/Error.h"
#include "tests/Support/RamFolder.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AtomicFile, NeverReplaceLeavesAnExistingFileAlone) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "old");
    // A name already taken is reported as false and not thrown, unlike a missing folder, which
    // raises an Error.
    EXPECT_FALSE(writeFileAtomically(dir / "a.jpg", bytes("new"), AtomicReplace::neverReplace));
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "old");
    EXPECT_TRUE(writeFileAtomically(dir / "b.jpg", bytes("new"), AtomicReplace::neverReplace));
    EXPECT_EQ(test::readFile(dir / "b.jpg"), "new");
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, ReplaceExistingSwapsTheWholeFile) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "a much longer old content");
    EXPECT_TRUE(writeFileAtomically(dir / "a.jpg", bytes("new"), AtomicReplace::replaceExisting));
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "new");
}

TEST(AtomicFile, MissingFolderIsAnError) {
    test::ScratchDir dir;
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "a.jpg", bytes("x"), AtomicReplace::replaceExisting), Error);
}

// The map is sorted by name, so comparisons do not depend on the order in which the folder lists
// its entries. Hidden files are included, which is what makes staging leftovers visible to the
// tests.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename()] = entry.is_regular_file() ? test::readFile(entry.path()) : "(folder)";
    return files;
}

// A folder descriptor closed when it goes.
struct OpenFolder {
    explicit OpenFolder(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() { ::close(fd); }
    int fd;
};

// Forces the hidden named files for as long as it lives.
struct NamedStagingOnly {
    NamedStagingOnly() { setUnnamedStagingAllowed(false); }
    // The switch outlives the test, so it goes back on even when an assertion leaves the test
    // early.
    ~NamedStagingOnly() { setUnnamedStagingAllowed(true); }
};

TEST(StagedFile, AnUnnamedFileIsInvisibleUntilItIsMoved) {
    test::ScratchDir dir;
    test::writeFile(dir / "keep.txt", "k");
    OpenFolder folder(dir.path());
    {
        StagedFile staged(folder.fd, "a.jpg", bytes("staged"));
        EXPECT_TRUE(staged.isUnnamed()) << "this file system takes unnamed files";
        EXPECT_EQ(contents(dir.path()), (std::map<std::string, std::string>{{"keep.txt", "k"}}));
        // A refused move leaves the staged file usable: the next call gives the same data another
        // name.
        EXPECT_FALSE(staged.moveTo("keep.txt", AtomicReplace::neverReplace));
        ASSERT_TRUE(staged.moveTo("a.jpg", AtomicReplace::neverReplace));
    }
    {
        StagedFile never(folder.fd, "b.jpg", bytes("never moved"));
    }
    EXPECT_EQ(contents(dir.path()), (std::map<std::string, std::string>{{"a.jpg", "staged"}, {"keep.txt", "k"}}));
}

TEST(StagedFile, TheNamedWayGivesTheSameResults) {
    // Declared first, so it is destroyed last, after the staged files that depend on the switch.
    NamedStagingOnly named;
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "old");
    OpenFolder folder(dir.path());
    {
        StagedFile staged(folder.fd, "a.jpg", bytes("new"));
        EXPECT_FALSE(staged.isUnnamed());
        EXPECT_FALSE(staged.moveTo("a.jpg", AtomicReplace::neverReplace));
        ASSERT_TRUE(staged.moveTo("a.jpg", AtomicReplace::replaceExisting));
    }
    {
        StagedFile never(folder.fd, "b.jpg", bytes("never moved"));
    }
    EXPECT_EQ(contents(dir.path()), (std::map<std::string, std::string>{{"a.jpg", "new"}}));
}

// A file open for reading, closed when it goes.
struct OpenFile {
    explicit OpenFile(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { ::close(fd); }
    int fd;
};

// The bytes and then a range of another file, whichever way the file is staged and whether the
// range's file is on the same file system (copied in the kernel) or on a RAM-backed one (where
// the kernel may refuse and the copy is made by hand); a range past the file's end fails, naming
// the file read, and leaves nothing behind.
TEST(StagedFile, ATailRangeOfAnOpenFileFollowsTheBytes) {
    test::ScratchDir dir;
    OpenFolder folder(dir.path());
    std::string source(3 << 20, '\0');
    // i * 7 alone repeats every 256 bytes, so a block copied from the wrong place could look
    // right. i / 4096 adds one more for each 4096-byte block: byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = char(i * 7 + i / 4096);
    std::vector<fs::path> sources{dir / "source.bin"};
    test::writeFile(sources[0], source);
    if (fs::is_directory("/dev/shm")) {
        // The process id keeps test runs going on at the same time from sharing this file.
        sources.push_back(fs::path("/dev/shm") / ("pluff-range-" + std::to_string(::getpid())));
        test::writeFile(sources[1], source);
    }
    for (const fs::path& path : sources)
        for (const bool named : {false, true}) {
            SCOPED_TRACE(path.string() + (named ? ", named" : ", unnamed"));
            setUnnamedStagingAllowed(!named);
            OpenFile file(path);
            {
                // The range is an offset and a length: it starts at byte 5 and ends at 5 + size −
                // 9, four bytes before the end, so a copy that ignores either bound gives other
                // contents.
                StagedFile staged(folder.fd, "out.bin", bytes("head"), FileRange{file.fd, 5, source.size() - 9, "source.bin"});
                ASSERT_TRUE(staged.moveTo("out.bin", AtomicReplace::replaceExisting));
            }
            // A plain EXPECT_TRUE keeps megabytes of binary data out of the failure message.
            EXPECT_TRUE(test::readFile(dir / "out.bin") == "head" + source.substr(5, source.size() - 9));
            try {
                // From byte 5 a length of the whole size asks for five bytes more than the file
                // has.
                StagedFile staged(folder.fd, "late.bin", bytes("head"), FileRange{file.fd, 5, source.size(), "source.bin"});
                ADD_FAILURE() << "a range past the end was copied";
            } catch (const Error& error) {
                EXPECT_EQ(error.kind(), "fileReadFailed");
                EXPECT_NE(error.message().find("“source.bin”"), std::string::npos) << error.message();
            }
            EXPECT_FALSE(fs::exists(dir / "late.bin"));
            setUnnamedStagingAllowed(true);
        }
    // This file lies outside the scratch folder, so it has to be removed by hand.
    if (sources.size() > 1) fs::remove(sources[1]);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"out.bin", "source.bin"}));
}

std::string attribute(const fs::path& file, const char* name) {
    char value[64];
    const ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
    // The value has no terminating zero, so its length comes from the call. Any failure reads as
    // “(none)”, including a value longer than the 64-byte buffer.
    return size < 0 ? std::string("(none)") : std::string(value, std::size_t(size));
}

// An attribute set while staged is on the file from the moment it has its name, whichever way it
// was staged; a file system without user attributes refuses it and the file is written all the same.
TEST(StagedFile, AnAttributeIsSetBeforeTheFileHasItsName) {
    test::ScratchDir dir;
    test::RamFolder ram(dir / "ram");
    for (bool unnamed : {true, false}) {
        setUnnamedStagingAllowed(unnamed);
        OpenFolder folder(dir.path());
        {
            StagedFile staged(folder.fd, "a.jpg", bytes("data"));
            EXPECT_TRUE(staged.setAttribute("user.test.mark", bytes("preset")));
            EXPECT_FALSE(fs::exists(dir / "a.jpg"));
            ASSERT_TRUE(staged.moveTo("a.jpg", AtomicReplace::replaceExisting));
            // Once the file has its name the call is refused, and the check below proves that
            // “preset” was not overwritten.
            EXPECT_FALSE(staged.setAttribute("user.test.mark", bytes("late"))) << "only while staged";
        }
        EXPECT_EQ(attribute(dir / "a.jpg", "user.test.mark"), "preset") << (unnamed ? "unnamed" : "named");
        fs::remove(dir / "a.jpg");

        if (!ram.mounted()) continue;
        OpenFolder ramFolder(ram.path());
        StagedFile staged(ramFolder.fd, "b.jpg", bytes("data"));
        EXPECT_FALSE(staged.setAttribute("user.test.mark", bytes("preset")));
        ASSERT_TRUE(staged.moveTo("b.jpg", AtomicReplace::neverReplace));
        EXPECT_EQ(test::readFile(ram.path() / "b.jpg"), "data");
        EXPECT_EQ(attribute(ram.path() / "b.jpg", "user.test.mark"), "(none)");
        // The second round moves to the same name with neverReplace and would be refused if this
        // file were still there.
        fs::remove(ram.path() / "b.jpg");
    }
    setUnnamedStagingAllowed(true);
    if (!ram.mounted()) GTEST_SKIP() << "a ramfs could not be mounted here (needs root); its half was not run";
}

TEST(StagedFile, AFullDiskErrorNamesTheFileMeant) {
    // Files over 1 KiB cannot be written now, whichever way they are staged.
    test::ScratchDir dir;
    OpenFolder folder(dir.path());
    for (bool unnamed : {true, false}) {
        setUnnamedStagingAllowed(unnamed);
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the staging code can report.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        // Only the soft limit is lowered, because an unprivileged process could not raise a
        // lowered hard limit again.
        limited.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string message;
        try {
            StagedFile staged(folder.fd, "holiday.jpg", std::vector<std::uint8_t>(4096, 1));
        } catch (const Error& error) {
            message = error.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The signal is restored after the limit, so no write in between can meet the low limit
        // with the default action in force.
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_NE(message.find("“holiday.jpg”"), std::string::npos) << message;
        EXPECT_EQ(message.find(".pluff-"), std::string::npos) << message;
        EXPECT_TRUE(contents(dir.path()).empty()) << "nothing is left";
    }
    setUnnamedStagingAllowed(true);
}

// A child process that stages a file the given way, says so through a pipe, and waits to be killed.
pid_t stageAndWait(const fs::path& folder, Staging staging) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // After the fork this changes only the child's copy of the switch; the parent's stays as
        // it was.
        setUnnamedStagingAllowed(staging == Staging::unnamedWherePossible);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        StagedFile staged(fd, "photo.jpg", std::vector<std::uint8_t>(1 << 20, 7), staging);
        (void)!::write(ready[1], "r", 1);
        // The child must not return: that would run the destructor, which discards the staged
        // file, and then go on with the parent's tests.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The byte is sent only after staging is complete. If the child dies earlier, its end of the
    // pipe closes and the read returns 0 instead of waiting forever, which works because the
    // parent has closed its own writing end.
    const bool staged = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!staged) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Waiting is part of the kill: until it is reaped, a dead child still holds its process id, and a
// check for whether that process exists would find it.
void kill(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

struct KillCase {
    const char* name;
    const char* base; // where the folder is made: the disk, or a RAM-backed tmpfs
};
class KilledWriter : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWriter, LeavesTheFolderAsItWasOrLeftoversTheNextWriteRemoves) {
    if (!fs::is_directory(GetParam().base)) GTEST_SKIP() << GetParam().base << " is missing";
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s/pluff-killed-XXXXXX", GetParam().base);
    // mkdtemp writes the chosen name over the X characters, which is why the pattern is in a
    // writable array and becomes the path afterwards.
    ASSERT_TRUE(::mkdtemp(pattern));
    const fs::path dir = pattern;
    test::writeFile(dir / "photo.jpg", "the user's photo");
    test::writeFile(dir / ".pluff-old.tmp", "a name not of our pattern");
    const auto before = contents(dir);

    // Unnamed: nothing at all is left.
    const pid_t unnamed = stageAndWait(dir, Staging::unnamedWherePossible);
    ASSERT_GT(unnamed, 0);
    kill(unnamed);
    EXPECT_EQ(contents(dir), before);

    // Named: the dead writer's file stays until the next write into the folder; a live writer's
    // file stays after it.
    const pid_t dead = stageAndWait(dir, Staging::named);
    const pid_t alive = stageAndWait(dir, Staging::named);
    ASSERT_GT(dead, 0);
    ASSERT_GT(alive, 0);
    kill(dead);
    EXPECT_EQ(contents(dir).size(), before.size() + 2);
    EXPECT_TRUE(writeFileAtomically(dir / "next.jpg", bytes("next"), AtomicReplace::neverReplace));
    auto after = contents(dir);
    // The folder began with two files and has four with both staged ones. The write adds next.jpg
    // and removes the dead writer's file, so the count stays at four; the name check below shows
    // that the live writer's file is the one kept.
    EXPECT_EQ(after.size(), before.size() + 2) << "the next write, and the live writer's file";
    EXPECT_EQ(after.erase("next.jpg"), 1u);
    std::string live;
    for (const auto& [name, data] : after)
        if (!before.count(name)) live = name;
    EXPECT_TRUE(live.starts_with(".pluff-" + std::to_string(alive) + "-")) << live;
    kill(alive);
    // The temporary OpenFolder lives until the end of the whole expression, so its descriptor is
    // still open during the call.
    removeStagingLeftovers(OpenFolder(dir).fd);
    EXPECT_EQ(contents(dir).size(), before.size() + 1);
    fs::remove_all(dir);
}
// The same steps run on disk and in memory, since whether unnamed files work depends on the file
// system.
INSTANTIATE_TEST_SUITE_P(AtomicFile, KilledWriter,
                         ::testing::Values(KillCase{"disk", "/var/tmp"}, KillCase{"tmpfs", "/dev/shm"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFile, LeftoverNamesAreOnlyThoseOfThisPattern) {
    test::ScratchDir dir;
    // 999999999 is above any process id the kernel hands out, so its process is gone.
    const std::vector<std::string> kept = {".pluff-999999999-0123456789abcdeg.tmp", ".pluff-999999999-0123456789abcdef.orig",
                                           ".pluff-x-0123456789abcdef.tmp", "pluff-999999999-0123456789abcdef.tmp",
                                           ".pluff-999999999-0123456789ABCDEF.tmp", ".pluff-0123456789abcdef.tmp",
                                           ".pluff-" + std::to_string(::getpid()) + "-0123456789abcdef.tmp"};
    // Each name misses in one way: a letter that is not hexadecimal, another ending, a process id
    // that is no number, no leading dot, capital digits, no process id. The last one fits the
    // pattern but carries this process's own id, which is alive.
    for (const auto& name : kept) test::writeFile(dir / name, "x");
    test::writeFile(dir / ".pluff-999999999-0123456789abcdef.tmp", "dead");
    fs::create_directory(dir / ".pluff-999999998-0123456789abcdef.tmp"); // a folder is never ours
    removeStagingLeftovers(OpenFolder(dir.path()).fd);
    // The extra entry is the folder, which stays although its name fits and its process is gone.
    EXPECT_EQ(contents(dir.path()).size(), kept.size() + 1);
    EXPECT_FALSE(fs::exists(dir / ".pluff-999999999-0123456789abcdef.tmp"));
}

} // namespace
