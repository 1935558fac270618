#include "Pluff/Export/ExportWriter.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::optional<WrittenFile> writeText(ExportWriter& writer, const std::string& name, const std::string& text,
                                     bool overwrite = false, const std::vector<std::string>& folder = {}) {
    return writer.write(folder, name, "jpg", overwrite, bytes(text));
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(ExportWriter, ExistingFilesGetTheNextFreeNumber) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "old");
    ExportWriter first(dir.path(), 1);
    auto written = writeText(first, "photo", "new");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->path, dir / "photo-1.jpg");
    EXPECT_EQ(written->size, 3u);
    ExportWriter second(dir.path(), 1); // a second export of the same image
    EXPECT_EQ(writeText(second, "photo", "again")->path, dir / "photo-2.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "old");
}

TEST(ExportWriter, OverwriteReplacesExistingFilesButNeverOwnOutputs) {
    test::ScratchDir dir;
    test::writeFile(dir / "photo.jpg", "old");
    ExportWriter writer(dir.path(), 2);
    EXPECT_EQ(writeText(writer, "photo", "first", true)->path, dir / "photo.jpg");
    EXPECT_EQ(writeText(writer, "photo", "second", true)->path, dir / "photo-1.jpg");
    EXPECT_EQ(test::readFile(dir / "photo.jpg"), "first");
    EXPECT_EQ(test::readFile(dir / "photo-1.jpg"), "second");
}

TEST(ExportWriter, NamesOfOneBatchCompareIgnoringCaseAndComposition) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), 3);
    EXPECT_EQ(writeText(writer, "Photo", "a")->path, dir / "Photo.jpg");
    EXPECT_EQ(writeText(writer, "photo", "b")->path, dir / "photo-1.jpg");
    EXPECT_EQ(writeText(writer, "caf\u00e9", "c")->path, dir / "caf\u00e9.jpg");
    EXPECT_EQ(writeText(writer, "cafe\u0301", "d")->path, dir / "cafe\u0301-1.jpg");
    EXPECT_EQ(test::readFile(dir / "Photo.jpg"), "a");
}

TEST(ExportWriter, FileDestinationIsReplacedOnceWithoutSubfolders) {
    for (bool overwrite : {false, true}) {
        test::ScratchDir dir;
        const fs::path chosen = dir / "chosen.png";
        test::writeFile(chosen, "old");
        ExportWriter writer(chosen, 1);
        EXPECT_FALSE(writer.writesIntoFolder());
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

TEST(ExportWriter, SeveralOutputsIntoSomethingThatIsNoFolderFail) {
    test::ScratchDir dir;
    ExportWriter writer(dir / "missing-folder", 2);
    EXPECT_FALSE(writeText(writer, "a", "x"));
    EXPECT_FALSE(writeText(writer, "b", "y"));
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(ExportWriter, FolderThatDisappearsFailsTheRemainingOutputs) {
    test::ScratchDir dir;
    const fs::path destination = dir / "out";
    fs::create_directory(destination);
    ExportWriter writer(destination, 2);
    EXPECT_TRUE(writeText(writer, "a", "x"));
    fs::remove_all(destination);
    EXPECT_FALSE(writeText(writer, "b", "y"));
    EXPECT_FALSE(fs::exists(destination));
}

TEST(ExportWriter, CreatesTwoLevelsOfSubfolders) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), 1);
    auto written = writeText(writer, "photo", "x", false, {"2024", "Trip"});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->path, dir / "2024" / "Trip" / "photo.jpg");
    EXPECT_EQ(test::readFile(written->path), "x");
}

TEST(ExportWriter, FailingSubfolderFailsOnlyItsOwnOutputs) {
    test::ScratchDir dir;
    test::writeFile(dir / "blocked", "a file where a folder should go");
    ExportWriter writer(dir.path(), 2);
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
    ExportWriter writer(destination, 1);
    EXPECT_FALSE(writer.write(GetParam().folder, GetParam().filename, "jpg", true, bytes("x")));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"});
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

TEST(ExportWriter, ParallelWritesOfOneNameNeverCollide) {
    test::ScratchDir dir;
    ExportWriter writer(dir.path(), 16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&writer, i] { writeText(writer, "photo", std::to_string(i)); });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> contents;
    for (const auto& name : entries(dir.path())) contents.insert(test::readFile(dir / name));
    EXPECT_EQ(entries(dir.path()).size(), 16u);
    EXPECT_EQ(contents.size(), 16u);
}

TEST(ExportWriter, KillingTheProcessMidWriteLeavesNoPartialOutput) {
    test::ScratchDir dir;
    const std::vector<std::uint8_t> data(std::size_t(48) << 20, 0x5A);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExportWriter writer(dir.path(), 1);
        writer.write({}, "photo", "jpg", false, data);
        _exit(0);
    }
    // Kill the writer as soon as its temporary file shows up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool sawTemporary = false;
    while (!sawTemporary && std::chrono::steady_clock::now() < deadline) {
        for (const auto& name : entries(dir.path())) sawTemporary = sawTemporary || name.rfind(".pluff-", 0) == 0;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(sawTemporary);
    if (fs::exists(dir / "photo.jpg")) {
        EXPECT_EQ(fs::file_size(dir / "photo.jpg"), data.size()); // the rename happened: complete
    }
    for (const auto& name : entries(dir.path())) {
        EXPECT_TRUE(name == "photo.jpg" || name.rfind(".pluff-", 0) == 0) << name;
    }
}

} // namespace
