// Where a watched folder's output lands: never over a file of the user's or another input's
// output, over its own earlier output when it is processed again.

#include "Pluff/WatchedFolders/WatchedFileJob.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/xattr.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Writer : public ::testing::Test {
protected:
    test::ScratchDir dir;
    fs::path root = dir / "In";
    fs::path out = dir / "In" / "Pluffed";

    Writer() { fs::create_directories(out); }

    WatchedJob job(const std::string& key, WatchedFolder::Output output = WatchedFolder::Output::subfolder) const {
        WatchedJob job;
        job.folderID = Uuid::random();
        job.folder.id = job.folderID;
        job.folder.output = output;
        job.key = key;
        job.source = root / key;
        job.root = root;
        job.presetID = "PRESET-A";
        return job;
    }

    // A file of ours from an earlier run: marked.
    void earlierOutput(const fs::path& path, const std::string& content = "earlier") const {
        test::writeFile(path, content);
        ASSERT_TRUE(writeWatchedMarker(path, "PRESET-A"));
    }

    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        return found;
    }
};

TEST_F(Writer, AFreeNameIsTakenAndATakenOneIsNumbered) {
    EXPECT_EQ(writeWatchedOutput(bytes("1"), out / "a.jpg", job("a.png"), false), out / "a.jpg");
    EXPECT_EQ(readWatchedMarker(out / "a.jpg"), "PRESET-A") << "every output carries its preset";
    test::writeFile(out / "a-1.jpg", "user");
    EXPECT_EQ(writeWatchedOutput(bytes("2"), out / "a.jpg", job("b/a.png"), false), out / "a-2.jpg");
    test::writeFile(out / "a-1.jpg", "user");
    EXPECT_EQ(writeWatchedOutput(bytes("3"), out / "a-1.jpg", job("a-1.png"), false), out / "a-1-1.jpg");
    EXPECT_EQ(test::readFile(out / "a-1.jpg"), "user");
}

TEST_F(Writer, AnInputProcessedAgainReplacesItsOwnMarkedOutputButNeverTheUsersFile) {
    WatchedJob again = job("a.png");
    again.previousOutput = out / "a.jpg";
    earlierOutput(out / "a.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("new"), out / "a.jpg", again, false), out / "a.jpg");
    EXPECT_EQ(test::readFile(out / "a.jpg"), "new");

    fs::remove(out / "a.jpg");
    test::writeFile(out / "a.jpg", "the user's own"); // unmarked, put there meanwhile
    EXPECT_EQ(writeWatchedOutput(bytes("newer"), out / "a.jpg", again, false), out / "a-1.jpg");
    EXPECT_EQ(test::readFile(out / "a.jpg"), "the user's own");
}

TEST_F(Writer, ANewFormatReplacesTheEarlierOutputAndDeletesIt) {
    WatchedJob again = job("a.png");
    again.previousOutput = out / "a.jpg";
    earlierOutput(out / "a.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("webp"), out / "a.webp", again, false), out / "a.webp");
    EXPECT_EQ(names(out), std::set<std::string>{"a.webp"});

    // An earlier output that lost its marker is the user's now: kept.
    again.previousOutput = out / "a.webp";
    ASSERT_EQ(::removexattr((out / "a.webp").c_str(), watchedMarkerAttribute), 0);
    EXPECT_EQ(writeWatchedOutput(bytes("png"), out / "a.png", again, false), out / "a.png");
    EXPECT_EQ(names(out), (std::set<std::string>{"a.png", "a.webp"}));
}

TEST_F(Writer, OverwritingReplacesTheUsersFileButNotAnotherInputsOutput) {
    test::writeFile(out / "a.jpg", "user");
    EXPECT_EQ(writeWatchedOutput(bytes("1"), out / "a.jpg", job("a.png"), true), out / "a.jpg");
    EXPECT_EQ(test::readFile(out / "a.jpg"), "1");

    // Recorded as another input's output in an earlier run.
    WatchedJob other = job("x.png");
    other.otherOutputs = {normalizedPath(out / "b.jpg")};
    earlierOutput(out / "b.jpg", "other input's");
    EXPECT_EQ(writeWatchedOutput(bytes("2"), out / "b.jpg", other, true), out / "b-1.jpg");
    // …and with an earlier place of its own, that one.
    other.previousOutput = out / "x.jpg";
    earlierOutput(out / "x.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("3"), out / "b.jpg", other, true), out / "x.jpg");
    EXPECT_EQ(test::readFile(out / "b.jpg"), "other input's");

    // Written in this run for another input.
    const fs::path c = writeWatchedOutput(bytes("4"), out / "c.jpg", job("c.png"), true);
    EXPECT_EQ(writeWatchedOutput(bytes("5"), out / "c.jpg", job("d/c.png"), true), out / "c-1.jpg");
    EXPECT_EQ(test::readFile(c), "4");
}

TEST_F(Writer, OverwritingUnderANewNameDeletesTheEarlierMarkedOutput) {
    WatchedJob renamed = job("a.png");
    renamed.previousOutput = out / "a.jpg";
    earlierOutput(out / "a.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("b"), out / "b.jpg", renamed, true), out / "b.jpg");
    EXPECT_EQ(names(out), std::set<std::string>{"b.jpg"});
}

TEST_F(Writer, TwoInputsOfOneBaseNameIntoOneFolderAtOnceGetTwoNames) {
    for (bool overwrite : {false, true}) {
        const fs::path folder = dir / (overwrite ? "over" : "plain");
        fs::create_directories(folder);
        std::vector<fs::path> written(2);
        const std::vector<WatchedJob> jobs{job("a.png", WatchedFolder::Output::presetFolder),
                                           job("Sub/a.png", WatchedFolder::Output::presetFolder)};
        std::thread first([&] { written[0] = writeWatchedOutput(bytes("1"), folder / "a.jpg", jobs[0], overwrite); });
        std::thread second([&] { written[1] = writeWatchedOutput(bytes("2"), folder / "a.jpg", jobs[1], overwrite); });
        first.join();
        second.join();
        EXPECT_EQ((std::set<fs::path>{written[0], written[1]}), (std::set<fs::path>{folder / "a.jpg", folder / "a-1.jpg"}))
            << (overwrite ? "overwrite on" : "overwrite off");
    }
}

TEST_F(Writer, ReplacingOriginalsWritesOverTheInputButNeverOverTheUsersOtherFile) {
    fs::create_directories(root);
    test::writeFile(root / "a.jpg", "the user's photo");
    test::writeFile(root / "a.png", "input");
    const WatchedJob png = job("a.png", WatchedFolder::Output::replaceOriginals);
    EXPECT_EQ(writeWatchedOutput(bytes("processed"), root / "a.jpg", png, false), root / "a-1.jpg");
    EXPECT_EQ(test::readFile(root / "a.jpg"), "the user's photo");
    EXPECT_EQ(test::readFile(root / "a.png"), "input");

    const WatchedJob jpg = job("a.jpg", WatchedFolder::Output::replaceOriginals);
    EXPECT_EQ(writeWatchedOutput(bytes("processed in place"), root / "a.jpg", jpg, true), root / "a.jpg");
    EXPECT_EQ(test::readFile(root / "a.jpg"), "processed in place");
    EXPECT_EQ(readWatchedMarker(root / "a.jpg"), "PRESET-A");

    // Now marked, but another input's output: still not replaced by a.png's.
    EXPECT_EQ(writeWatchedOutput(bytes("again"), root / "a.jpg", png, false), root / "a-2.jpg");
    EXPECT_EQ(test::readFile(root / "a.jpg"), "processed in place");

    // A later run knows it as another input's output from the ledger alone.
    const fs::path other = dir / "Other";
    fs::create_directories(other);
    earlierOutput(other / "a.jpg", "processed in place");
    WatchedJob fromLedger = job("a.png", WatchedFolder::Output::replaceOriginals);
    fromLedger.root = other;
    fromLedger.source = other / "a.png";
    fromLedger.otherOutputs = {normalizedPath(other / "a.jpg")};
    EXPECT_EQ(writeWatchedOutput(bytes("again"), other / "a.jpg", fromLedger, false), other / "a-1.jpg");
    EXPECT_EQ(test::readFile(other / "a.jpg"), "processed in place");

    // a.png's own earlier output with the new extension is replaced.
    test::writeFile(root / "b.png", "input");
    const WatchedJob b = job("b.png", WatchedFolder::Output::replaceOriginals);
    earlierOutput(root / "b.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("new"), root / "b.jpg", b, false), root / "b.jpg");
    EXPECT_EQ(test::readFile(root / "b.jpg"), "new");
}

TEST_F(Writer, AFolderThatCannotBeMadeIsAnError) {
    fs::remove(out);
    test::writeFile(out, "a file where the output folder would be");
    try {
        writeWatchedOutput(bytes("1"), out / "a.jpg", job("a.png"), false);
        ADD_FAILURE() << "written";
    } catch (const Error& error) {
        EXPECT_EQ(error.systemError(), ENOTDIR);
    }
    EXPECT_EQ(test::readFile(out), "a file where the output folder would be");
}

// The way to an output never follows a link, and a link where an output would go is left alone
// with what it points to.
TEST_F(Writer, LinksOnTheWayAreRefusedAndLinksAtTheNameAreNotReplaced) {
    const fs::path victim = dir / "victim";
    fs::create_directories(victim);
    test::writeFile(victim / "a.jpg", "precious");
    const auto refused = [&](const fs::path& planned, const WatchedJob& job, bool overwrite) {
        try {
            writeWatchedOutput(bytes("output"), planned, job, overwrite);
            return false;
        } catch (const Error& error) {
            return error.systemError() == ELOOP;
        }
    };
    for (bool overwrite : {false, true}) {
        // The output subfolder is a link.
        fs::remove_all(out);
        fs::create_directory_symlink(victim, out);
        EXPECT_TRUE(refused(out / "a.jpg", job("a.png"), overwrite)) << overwrite;
        // A folder below it (the input's own subfolder) is a link.
        fs::remove(out);
        fs::create_directories(out);
        fs::create_directory_symlink(victim, out / "Holiday");
        EXPECT_TRUE(refused(out / "Holiday" / "a.jpg", job("Holiday/a.png"), overwrite)) << overwrite;
        // Replacing an original whose folder became a link after it was seen.
        fs::create_directory_symlink(victim, root / "Trip");
        EXPECT_TRUE(refused(root / "Trip" / "a.jpg", job("Trip/a.jpg", WatchedFolder::Output::replaceOriginals), overwrite))
            << overwrite;
        fs::remove(root / "Trip");
        // The output's own name is a link: written beside it, the link and its file kept.
        fs::remove_all(out);
        fs::create_directories(out);
        fs::create_symlink(victim / "a.jpg", out / "a.jpg");
        EXPECT_EQ(writeWatchedOutput(bytes("output"), out / "a.jpg", job("a.png"), overwrite), out / "a-1.jpg") << overwrite;
        EXPECT_TRUE(fs::is_symlink(out / "a.jpg"));
    }
    EXPECT_EQ(test::readFile(victim / "a.jpg"), "precious");
    EXPECT_EQ(names(victim), std::set<std::string>{"a.jpg"});
}

// An output written for an input, when the ledger never heard of it (the program was killed
// before saving it), is known by its marks and replaced, not numbered; another input's is not.
TEST_F(Writer, AnInputsOwnUnrecordedOutputIsReplacedInPlace) {
    const WatchedJob first = job("a.png");
    EXPECT_EQ(writeWatchedOutput(bytes("1"), out / "a.jpg", first, false), out / "a.jpg");
    WatchedJob sameFolderOther = job("a.jpeg");
    sameFolderOther.folderID = first.folderID;
    EXPECT_EQ(writeWatchedOutput(bytes("2"), out / "a.jpg", sameFolderOther, false), out / "a-1.jpg");
    EXPECT_EQ(writeWatchedOutput(bytes("3"), out / "a.jpg", sameFolderOther, false), out / "a-1.jpg")
        << "its own, found past another input's";
    EXPECT_EQ(writeWatchedOutput(bytes("4"), out / "a.jpg", first, false), out / "a.jpg");
    EXPECT_EQ(names(out), (std::set<std::string>{"a.jpg", "a-1.jpg"}));
    EXPECT_EQ(test::readFile(out / "a.jpg"), "4");
    EXPECT_EQ(test::readFile(out / "a-1.jpg"), "3");
}

} // namespace
} // namespace pluff
