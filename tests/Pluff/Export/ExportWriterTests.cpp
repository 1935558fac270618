/*
 * Checks how ExportWriter picks a free name, makes subfolders and puts bytes on disk without
 * losing a file that was there before. The tests work on real scratch folders and compare the
 * returned path with the folder's content. A write first settles on a name, then stages the bytes
 * through a replaceable step, and only then gives the file its name. Tests replace that step
 * through setStage to stop, fail or interfere between choosing and naming. A write that fails
 * returns an empty optional and leaves the writer usable for the next output.
 */
#include "Pluff/Export/ExportWriter.h"
#include "PluffCore/Base/Error.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Fixes the extension to jpg, so a name of photo means photo.jpg in these tests.
std::optional<WrittenFile> writeText(ExportWriter& writer, const std::string& name, const std::string& text,
                                     bool overwrite = false, const std::vector<std::string>& folder = {}) {
    return writer.write(folder, name, "jpg", overwrite, bytes(text));
}

// The directory iterator also lists hidden files, so a leftover temporary file would show up in
// the set and fail the comparison.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(ExportWriter, ExistingFilesGetTheNextFreeNumber) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "old");
    ExportWriter first(dir.path(), ExportDestinationKind::folder, 1);
    auto written = writeText(first, "photo", "new");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->path, dir / "photo-1.jpg");
    EXPECT_EQ(written->size, 3u);
    // A new writer knows nothing of the first one's outputs and has to find both photo.jpg and
    // photo-1.jpg on disk, which leads it to photo-2.jpg.
    ExportWriter second(dir.path(), ExportDestinationKind::folder, 1); // a second export of the same image
    EXPECT_EQ(writeText(second, "photo", "again")->path, dir / "photo-2.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "old");
}

TEST(ExportWriter, OverwriteReplacesExistingFilesButNeverOwnOutputs) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "old");
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 2);
    EXPECT_EQ(writeText(writer, "photo", "first", true)->path, dir / "photo.jpg");
    // Overwriting covers files from before this batch. photo.jpg is now the writer's own output,
    // so the second one moves on to photo-1.jpg even with overwrite set.
    EXPECT_EQ(writeText(writer, "photo", "second", true)->path, dir / "photo-1.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "first");
    EXPECT_EQ(test::readFile(dir / "photo-1.jpg"), "second");
}

TEST(ExportWriter, NamesOfOneBatchCompareIgnoringCaseAndComposition) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 3);
    EXPECT_EQ(writeText(writer, "Photo", "a")->path, dir / "Photo.jpg");
    // The batch treats Photo and photo as one name even where the file system would keep them
    // apart, so the result can be copied to a disk that ignores case.
    EXPECT_EQ(writeText(writer, "photo", "b")->path, dir / "photo-1.jpg");
    EXPECT_EQ(writeText(writer, "caf\u00e9", "c")->path, dir / "caf\u00e9.jpg");
    // Looks the same as the name before it, but is spelled as a plain e followed by a combining
    // accent. The number is added to this spelling, which is kept as given.
    EXPECT_EQ(writeText(writer, "cafe\u0301", "d")->path, dir / "cafe\u0301-1.jpg");
    EXPECT_EQ(test::readFile(dir / "Photo.jpg"), "a");
}

TEST(ExportWriter, FileDestinationIsReplacedOnceWithoutSubfolders) {
    // Overwrite makes no difference here, since choosing a file as the destination already settles
    // that it is replaced.
    for (bool overwrite : {false, true}) {
        test::ScratchDir dir;
        const fs::path chosen = dir / "chosen.png";
        test::writeFile(chosen, "old");
        ExportWriter writer(chosen, ExportDestinationKind::file, 1);
        EXPECT_FALSE(writer.writesIntoFolder());
        // The subfolders, the planned name and the extension are all passed over. The bytes go to
        // chosen.png although the output is a jpg, and no folder is made.
        auto written = writer.write({"sub", "folder"}, "planned", "jpg", overwrite, bytes("new"));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->path, chosen);
        EXPECT_EQ(test::readFile(chosen), "new");
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"chosen.png"});
        // A second output never replaces the first at the same path.
        EXPECT_FALSE(writer.write({}, "other", "jpg", overwrite, bytes("later")));
        EXPECT_EQ(test::readFile(chosen), "new");
    }
}

TEST(ExportWriter, SeveralOutputsIntoAFileDestinationFail) {
    test::ScratchDir dir;
    test::writeFile(dir / "chosen.jpg", "old");
    // Announcing two outputs for one file makes even the first fail, so the old content survives
    // and no output wins by chance.
    ExportWriter writer(dir / "chosen.jpg", ExportDestinationKind::file, 2);
    EXPECT_FALSE(writeText(writer, "a", "x"));
    EXPECT_FALSE(writeText(writer, "b", "y"));
    EXPECT_EQ(test::readFile(dir / "chosen.jpg"), "old");
}

// regression: a one-output batch to a deleted export folder was written as a file named after the
// folder, replacing a file of that name.
TEST(ExportWriter, AMissingFolderIsMadeWhateverTheNumberOfOutputs) {
    // The kind decides how the path is read, not the count: Export is made as a folder for one
    // output just as for two.
    for (std::size_t count : {1u, 2u}) {
        test::ScratchDir dir;
        ExportWriter writer(dir / "Export", ExportDestinationKind::folder, count);
        EXPECT_TRUE(writer.writesIntoFolder());
        auto written = writeText(writer, "photo", "x");
        ASSERT_TRUE(written) << count;
        EXPECT_EQ(written->path, dir / "Export" / "photo.jpg");
        EXPECT_EQ(test::readFile(dir / "Export" / "photo.jpg"), "x");
    }
}

TEST(ExportWriter, AFolderDestinationNeverReplacesAFileOrMakesParents) {
    test::ScratchDir dir;
    test::writeFile(dir / "Export", "a file where the folder was");
    // The destination was chosen as a folder, but a file now has that name. The writer must fail
    // and not replace it.
    ExportWriter inTheWay(dir / "Export", ExportDestinationKind::folder, 1);
    EXPECT_FALSE(writeText(inTheWay, "photo", "x"));
    EXPECT_EQ(test::readFile(dir / "Export"), "a file where the folder was");

    // Only the last part of the path may be created. Here its parent is missing too, so the write
    // fails and makes nothing.
    ExportWriter unmounted(dir / "Volume" / "Export", ExportDestinationKind::folder, 1);
    EXPECT_FALSE(writeText(unmounted, "photo", "x"));
    EXPECT_FALSE(fs::exists(dir / "Volume")) << "the volume's folder is not made on the disk beneath";
}

TEST(ExportWriter, FolderThatDisappearsFailsTheRemainingOutputs) {
    test::ScratchDir dir;
    const fs::path destination = dir / "out";
    fs::create_directory(destination);
    ExportWriter writer(destination, ExportDestinationKind::folder, 2);
    EXPECT_TRUE(writeText(writer, "a", "x"));
    // The folder was there when the batch began, so its loss is a failure. Making it again would
    // scatter one batch over two folders, unlike a folder that was missing from the start.
    fs::remove_all(destination);
    EXPECT_FALSE(writeText(writer, "b", "y"));
    EXPECT_FALSE(fs::exists(destination));
}

TEST(ExportWriter, CreatesTwoLevelsOfSubfolders) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 1);
    auto written = writeText(writer, "photo", "x", false, {"2024", "Trip"});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->path, dir / "2024" / "Trip" / "photo.jpg");
    EXPECT_EQ(test::readFile(written->path), "x");
}

TEST(ExportWriter, FailingSubfolderFailsOnlyItsOwnOutputs) {
    test::ScratchDir dir;
    test::writeFile(dir / "blocked", "a file where a folder should go");
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 2);
    // The failure concerns only the path below blocked. The next output, of the same name but in
    // another subfolder, is still written.
    EXPECT_FALSE(writeText(writer, "photo", "x", false, {"blocked", "inner"}));
    EXPECT_TRUE(writeText(writer, "photo", "y", false, {"fine"}));
    EXPECT_EQ(test::readFile(dir / "fine" / "photo.jpg"), "y");
}

struct UnsafeCase {
    const char* name;
    std::vector<std::string> folder;
    std::string filename;
};
class UnsafeComponents : public ::testing::TestWithParam<UnsafeCase> {};
TEST_P(UnsafeComponents, NothingIsWrittenOutsideTheDestination) {
    test::ScratchDir dir;
    const fs::path destination = dir / "out";
    fs::create_directory(destination);
    ExportWriter writer(destination, ExportDestinationKind::folder, 1);
    // Overwrite is on, so a refusal cannot come from a file being in the way, only from the
    // components themselves.
    EXPECT_FALSE(writer.write(GetParam().folder, GetParam().filename, "jpg", true, bytes("x")));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"});
    // An empty destination also means that for the folders a and .. not even a was made: the
    // components are checked before the first one is created.
    EXPECT_TRUE(entries(destination).empty());
}
INSTANTIATE_TEST_SUITE_P(ExportWriter, UnsafeComponents, ::testing::Values(
    UnsafeCase{"parent_folder", {".."}, "photo"},
    UnsafeCase{"nested_parent", {"a", ".."}, "photo"},
    UnsafeCase{"slash_in_folder", {"a/../../x"}, "photo"},
    UnsafeCase{"empty_folder", {""}, "photo"},
    UnsafeCase{"slash_in_name", {}, "../photo"},
    UnsafeCase{"empty_name_no_extension", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The sixteen writers share one ExportWriter and ask for the same name, so choosing and reserving
// a name has to be atomic between threads.
TEST(ExportWriter, ParallelWritesOfOneNameNeverCollide) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&writer, i] { writeText(writer, "photo", std::to_string(i)); });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> contents;
    // Each thread wrote its own number, so sixteen distinct contents show that no output replaced
    // another. Counting the files alone would not show mixed-up contents.
    for (const auto& name : entries(dir.path())) contents.insert(test::readFile(dir / name));
    EXPECT_EQ(entries(dir.path()).size(), 16u);
    EXPECT_EQ(contents.size(), 16u);
}

// The real staging step, entered by `writers` outputs at once before any goes on.
class MeetingStage {
public:
    explicit MeetingStage(int writers) : writers_(writers) {}
    // The returned step refers to this object, so a MeetingStage must outlive the writes that use
    // it.
    ExportWriter::Stage stage() {
        return [this](int directoryFD, const std::string& name, std::span<const std::uint8_t> data) {
            std::unique_lock lock(mutex_);
            ++inside_;
            most_ = std::max(most_, inside_);
            changed_.notify_all();
            // Bounded, so a writer that holds a lock across the staging fails the test, not hangs it.
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ >= writers_ || met_; });
            // Stays set because the first writer to leave lowers inside_ again. One that wakes
            // later would then see too few inside and wait for the rest of the time limit.
            met_ = true;
            // The lock is released for the real staging, or this class would itself make the
            // writers take turns.
            lock.unlock();
            auto staged = std::make_unique<StagedFile>(directoryFD, name, data);
            lock.lock();
            --inside_;
            return staged;
        };
    }
    // Reads without the lock, so call it only after the writing threads have been joined.
    int most() const { return most_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool met_ = false;
    const int writers_;
    int inside_ = 0;
    int most_ = 0;
};

// regression: the batch lock was held across the bytes and both flushes, one output at a time.
TEST(ExportWriter, TheBytesOfSeveralOutputsAreWrittenAtOnce) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 2);
    MeetingStage meeting(2);
    writer.setStage(meeting.stage());
    std::thread other([&] { EXPECT_TRUE(writeText(writer, "photo", "a")); });
    EXPECT_TRUE(writeText(writer, "photo", "b"));
    other.join();
    // If one writer had kept the other out, the first would have waited alone until the limit, and
    // the highest number inside would be 1.
    EXPECT_EQ(meeting.most(), 2);
    // Which of the two gets the plain name depends on timing, so only the set of names is
    // compared.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"photo.jpg", "photo-1.jpg"}));
}

TEST(ExportWriter, AFileThatAppearsWhileTheBytesAreWrittenIsKept) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 1);
    writer.setStage([&](int directoryFD, const std::string& name, std::span<const std::uint8_t> data) {
        // At this point the writer has already found photo.jpg free. Creating it now shows that
        // the final naming step must not replace an existing file, but go on to the next number.
        test::writeFile(dir / name, "someone else's");
        return std::make_unique<StagedFile>(directoryFD, name, data);
    });
    auto written = writeText(writer, "photo", "mine");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->path, dir / "photo-1.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "someone else's");
    EXPECT_EQ(test::readFile(dir / "photo-1.jpg"), "mine");
}

TEST(ExportWriter, AFailedWriteGivesItsNameBack) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), ExportDestinationKind::folder, 2);
    writer.setStage([](int, const std::string&, std::span<const std::uint8_t>) -> std::unique_ptr<StagedFile> {
        // The error must not leave write, which answers with an empty optional instead.
        throw Error("fileWriteFailed", "The disk is full.");
    });
    EXPECT_FALSE(writeText(writer, "photo", "x"));
    writer.setStage([](int directoryFD, const std::string& name, std::span<const std::uint8_t> data) {
        return std::make_unique<StagedFile>(directoryFD, name, data);
    });
    // Had the failed attempt kept its reservation, this output would be called photo-1.jpg.
    EXPECT_EQ(writeText(writer, "photo", "y")->path, dir / "photo.jpg");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"photo.jpg"}) << "no temporary file is left";
}

// regression: a writer killed while its bytes were on disk left a hidden temporary file behind.
TEST(ExportWriter, KillingTheProcessMidWriteLeavesTheFolderAsItWas) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "the user's photo");
    // The child uses the pipe to say that its bytes are staged, so the parent kills it at a known
    // point and not after a guessed delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ExportWriter writer(dir.path(), ExportDestinationKind::folder, 1);
        // The bytes are written and flushed; the writer is killed before it names the file.
        writer.setStage([&](int directoryFD, const std::string& name, std::span<const std::uint8_t> data) {
            // Held in a local variable, so the staged file is still open when the process is
            // killed.
            auto staged = std::make_unique<StagedFile>(directoryFD, name, data);
            (void)!::write(ready[1], "r", 1);
            // pause returns after a handled signal, so the loop keeps the child here until it is
            // killed.
            for (;;) ::pause();
            return staged;
        });
        // 8 shifted left by 20 is 8,388,608 bytes, enough that a leftover would be a real file and
        // not an empty entry.
        writer.write({}, "photo", "jpg", false, std::vector<std::uint8_t>(std::size_t(8) << 20, 0x5A));
        // Leaves without running destructors or exit handlers. Otherwise the child could remove
        // the scratch folder it shares with the parent or go on running the remaining tests.
        _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has staged its bytes. The parent has closed its own write end, so a
    // child that dies early gives 0 here instead of a hang.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone before the folder is listed, and keeps it from staying
    // behind as a zombie.
    waitpid(child, &status, 0);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"photo.jpg"});
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "the user's photo");
}

} // namespace
