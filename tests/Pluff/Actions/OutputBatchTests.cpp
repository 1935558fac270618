#include "Pluff/Actions/OutputBatch.h"
#include "PluffCore/Base/Error.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_set>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(OutputBatch, NamesAreUniqueInTheBatchAndBesideExistingFiles) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "mine");
    test::writeFile(dir / "photo-1.jpg", "mine too");
    OutputBatch batch(dir.path(), 4, false);
    batch.stage(3, "other.png", bytes("d"));
    batch.stage(0, "photo.jpg", bytes("a"));
    batch.stage(1, "PHOTO-2.jpg", bytes("b"));
    batch.stage(2, "photo.jpg", bytes("c"));
    auto paths = batch.commit();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].filename(), "photo-2.jpg");
    EXPECT_EQ(paths[1].filename(), "PHOTO-2-1.jpg"); // names differing only in letter case count as one
    EXPECT_EQ(paths[2].filename(), "photo-3.jpg");
    EXPECT_EQ(paths[3].filename(), "other.png");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "mine");
    EXPECT_EQ(test::readFile(paths[1]), "b");
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"PHOTO-2-1.jpg", "other.png", "photo-1.jpg", "photo-2.jpg", "photo-3.jpg", "photo.jpg"}));
}

TEST(OutputBatch, OverwriteReplacesFilesButNeverAnotherOutput) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "mine");
    OutputBatch batch(dir.path(), 2, true);
    batch.stage(0, "photo.jpg", bytes("a"));
    batch.stage(1, "photo.jpg", bytes("b"));
    auto paths = batch.commit();
    EXPECT_EQ(paths[0].filename(), "photo.jpg");
    EXPECT_EQ(paths[1].filename(), "photo-1.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "a");
}

// regression: with overwrite, files already replaced stayed replaced when a later output failed.
TEST(OutputBatch, AFailedOverwritingBatchPutsTheReplacedFilesBack) {
    test::ScratchDir dir;
    const std::string original = std::string("\xFF\xD8 the user's own photo \0 with a zero", 36);
    test::writeFile(dir / "a.jpg", original);
    test::writeFile(dir / "b.jpg" / "inside.txt", "a folder where an output should go");
    {
        OutputBatch batch(dir.path(), 2, true);
        batch.stage(0, "a.jpg", bytes("new a"));
        batch.stage(1, "b.jpg", bytes("new b"));
        EXPECT_THROW(batch.commit(), Error);
    }
    EXPECT_EQ(test::readFile(dir / "a.jpg"), original);
    EXPECT_EQ(test::readFile(dir / "b.jpg" / "inside.txt"), "a folder where an output should go");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"})) << "nothing kept aside is left";
}

TEST(OutputBatch, ASucceededOverwritingBatchKeepsNothingAside) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "old");
    OutputBatch batch(dir.path(), 1, true);
    batch.stage(0, "a.jpg", bytes("new"));
    batch.commit();
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "new");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.jpg"});
}

// A child that stages two outputs into `folder` (unnamed or named), then waits to be killed.
void killMidBatch(const fs::path& folder, bool unnamed) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        setUnnamedStagingAllowed(unnamed);
        OutputBatch batch(folder, 3, false);
        batch.stage(0, "a.jpg", bytes("new a"));
        batch.stage(1, "b.jpg", bytes("new b"));
        (void)!::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// regression: a batch killed mid-way left its hidden temporary files in the user's folder for good.
TEST(OutputBatch, AKilledBatchLeavesTheFolderAsItWas) {
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", "mine");
    killMidBatch(dir.path(), true);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.jpg"});

    // Where files cannot be unnamed, the next batch into the folder clears what a dead one left.
    killMidBatch(dir.path(), false);
    EXPECT_EQ(entries(dir.path()).size(), 3u) << "two leftovers of the dead batch";
    OutputBatch next(dir.path(), 1, false);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(test::readFile(dir / "a.jpg"), "mine");
}

// regression: a NUL in a stored file name cut the path short: without overwrite the search for a
// free name never ended, with it an unrelated file was replaced.
TEST(OutputBatch, ControlCharactersInANameNeverReachTheFolder) {
    for (bool overwrite : {false, true}) {
        test::ScratchDir dir;
        test::writeFile(dir / "notes.txt", "the user's notes");
        OutputBatch batch(dir.path(), 2, overwrite);
        batch.stage(0, std::string("notes.txt\0.pluffRecipe", 22), bytes("a"));
        batch.stage(1, "line\nbreak.jpg", bytes("b"));
        const auto paths = batch.commit();
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0], dir / "notes.txt.pluffRecipe");
        EXPECT_EQ(paths[1], dir / "linebreak.jpg");
        for (const auto& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(test::readFile(dir / "notes.txt"), "the user's notes") << overwrite;
    }
}

TEST(OutputBatch, TheSearchForAFreeNameEnds) {
    int asked = 0;
    BatchNames names;
    EXPECT_THROW(names.take("photo.jpg", [&](const std::string&) { return ++asked > 0; }), Error);
    EXPECT_EQ(asked, BatchNames::maximumNumber + 1);
}

// regression: each output's name was compared with every name taken before it, for "-1", "-2" …
// in turn, and every copy asked the folder again about each number an earlier run had used:
// naming tens of thousands of copies of one name took many minutes.
TEST(OutputBatch, CopiesOfOneNameAreNamedInLinearTime) {
    constexpr int copies = 20000;
    // The wished-for names differ in letter case only: they are numbered as one name.
    auto wanted = [](int i) { return std::string(i % 2 ? "Photo.JPG" : "photo.jpg"); };
    struct Run { const char* name; int filesBefore; };
    for (const Run run : {Run{"into an empty folder", 0}, Run{"beside the files of the same run before", copies}}) {
        // The folder holds photo.jpg, photo-1.jpg … photo-(filesBefore - 1).jpg.
        std::unordered_set<std::string> onDisk;
        for (int n = 0; n < run.filesBefore; ++n) onDisk.insert(n == 0 ? "photo.jpg" : numberedName("photo.jpg", n));
        std::size_t asked = 0;
        const auto start = std::chrono::steady_clock::now();
        auto exists = [&](const std::string& name) {
            // A few milliseconds here; the bound leaves room for a slow, loaded machine.
            if (++asked > 3 * std::size_t(copies) || std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
                throw std::runtime_error("the search for free names took too long");
            return onDisk.count(lowercaseName(name)) > 0;
        };
        BatchNames batch;
        std::vector<std::string> names;
        try {
            for (int i = 0; i < copies; ++i) names.push_back(batch.take(wanted(i), exists));
        } catch (const std::runtime_error& error) {
            FAIL() << run.name << ": " << error.what() << " after " << names.size() << " names, " << asked << " asked";
        }
        for (int i = 0; i < copies; ++i) {
            const int n = run.filesBefore + i;
            ASSERT_EQ(names[std::size_t(i)], n == 0 ? wanted(i) : numberedName(wanted(i), n)) << run.name << " " << i;
        }
    }
}

TEST(OutputBatch, AnUnfinishedBatchLeavesNothingBehind) {
    test::ScratchDir dir;
    test::writeFile(dir / "keep.txt", "k");
    {
        OutputBatch batch(dir.path(), 2, false);
        batch.stage(0, "a.jpg", bytes("a"));
        // the second output never comes: the action failed
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.txt"});
    {
        OutputBatch batch(dir.path(), 2, false);
        batch.stage(0, "a.jpg", bytes("a"));
        EXPECT_THROW(batch.commit(), Error);
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST(OutputBatch, UnsafeNamesStayInsideTheFolder) {
    test::ScratchDir dir;
    OutputBatch batch(dir / "out", 2, false);
    batch.stage(0, "../escape.jpg", bytes("a"));
    batch.stage(1, ".hidden.jpg", bytes("b"));
    auto paths = batch.commit();
    for (const auto& path : paths) EXPECT_EQ(path.parent_path(), dir / "out") << path;
    EXPECT_FALSE(fs::exists(dir / "escape.jpg"));
    EXPECT_FALSE(paths[1].filename().string().starts_with("."));
}

TEST(OutputBatch, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(numberedName("photo.jpg", 2), "photo-2.jpg");
    EXPECT_EQ(numberedName("photo", 1), "photo-1");
    EXPECT_EQ(numberedName("a.b.png", 3), "a.b-3.png");
}

} // namespace
} // namespace pluff
