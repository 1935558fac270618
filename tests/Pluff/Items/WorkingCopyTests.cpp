/*
 * Checks where working copies of photos live, which sources count as lasting originals and when
 * the copy's file is removed. `VolatileFileURL` picks a path in the session's temporary folder,
 * and whoever uses it writes the file there. Letting go of the last shared reference removes that
 * file, possibly a little after `reset` returns, so the tests poll for its absence. Sources inside
 * the temporary import folders are told apart by their path and have no persistent original.
 */
#include "Pluff/Items/WorkingCopy.h"

#include "PluffCore/Base/Folders.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

struct ImportFolderCase {
    const char* name;
    const char* path;
    const char* directory;
    bool inside;
};

class ImportFolder : public ::testing::TestWithParam<ImportFolderCase> {};

// The third argument, the shortcuts folder, is the same for all cases. A path below it therefore
// counts as inside even when `directory` is `/tmp`.
TEST_P(ImportFolder, IsAPlainPrefixTest) {
    EXPECT_EQ(isInTemporaryImportFolder(GetParam().path, GetParam().directory, "/run/user/1000/pluff-shortcuts-1000"),
              GetParam().inside);
}

// The paths need not exist. A leading `/private` is ignored on either side, but only as a whole
// component: cut as mere letters, `/privatedata/tmp` would turn into `data/tmp` and resemble the
// directory `/data/tmp`. Folder names must match whole as well, so `Pasted Images 2` is not
// `Pasted Images`, and an import folder is not inside itself. With `..` resolved, `/tmp/Unsplash
// Images/../Pictures/a.jpg` lies in `/tmp/Pictures`.
INSTANTIATE_TEST_SUITE_P(
    WorkingCopy, ImportFolder,
    ::testing::Values(
        ImportFolderCase{"private_on_path", "/private/var/folders/xy/T/Pasted Images/ABC/Pasted Image.png",
                         "/var/folders/xy/T", true},
        ImportFolderCase{"private_on_directory", "/var/folders/xy/T/Pasted Images/ABC/Pasted Image.png",
                         "/private/var/folders/xy/T", true},
        ImportFolderCase{"folder_itself", "/tmp/Unsplash Images", "/tmp", false},
        ImportFolderCase{"folder_itself_slash", "/tmp/Unsplash Images/", "/tmp", false},
        ImportFolderCase{"sibling_folder", "/tmp/Pasted Images 2/a.png", "/tmp", false},
        ImportFolderCase{"privatedata_kept", "/privatedata/tmp/Pasted Images/a.png", "/data/tmp", false},
        ImportFolderCase{"shortcuts_subfolder", "/run/user/1000/pluff-shortcuts-1000/5F0C/a.heic", "/tmp", true},
        ImportFolderCase{"shortcuts_itself", "/run/user/1000/pluff-shortcuts-1000", "/tmp", false},
        // regression: a "Shortcuts" folder in the shared temporary folder is anybody's, not ours.
        ImportFolderCase{"shared_shortcuts_folder", "/tmp/Shortcuts/5F0C/a.heic", "/tmp", false},
        ImportFolderCase{"dot_dot_leaves", "/tmp/Unsplash Images/../Pictures/a.jpg", "/tmp", false},
        ImportFolderCase{"case_sensitive", "/tmp/pasted images/a.png", "/tmp", false},
        ImportFolderCase{"pictures", "/home/u/Pictures/a.jpg", "/tmp", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkingCopy, NamesAreUniqueInTheSessionFolderWithTheSourceExtension) {
    auto a = VolatileFileURL::makeForSource("/home/u/Pictures/Photo.JPG");
    auto b = VolatileFileURL::makeForSource("/home/u/Pictures/Photo.JPG");
    // Two copies of one source must not share a file, or releasing one would delete the file under
    // the other.
    EXPECT_NE(a->tmpURL(), b->tmpURL());
    // The extension keeps its case.
    EXPECT_EQ(a->tmpURL().extension(), ".JPG");
    EXPECT_EQ(a->tmpURL().parent_path(), Folders::tempDir());
    EXPECT_EQ(a->tmpURL().stem().string().size(), 36u);
    EXPECT_EQ(a->originalURL(), fs::path("/home/u/Pictures/Photo.JPG"));
    EXPECT_EQ(a->persistentOriginalURL(), fs::path("/home/u/Pictures/Photo.JPG"));
    EXPECT_FALSE(a->tmpURL().has_extension() && a->tmpURL().extension() == ".");
}

// An imported file still reports where it came from through `originalURL`; only the persistent one
// is withheld, as its folder is temporary. A scratch file has no source, so both are empty.
TEST(WorkingCopy, ScratchAndImportedFilesHaveNoPersistentOriginal) {
    auto scratch = VolatileFileURL::makeScratch("png");
    // The extension is given without its dot, which the path then has.
    EXPECT_FALSE(scratch->originalURL());
    EXPECT_FALSE(scratch->persistentOriginalURL());
    EXPECT_EQ(scratch->tmpURL().extension(), ".png");

    auto shortcut = VolatileFileURL::makeForSource(shortcutsFolderLocation() / "0B6C8E4A" / "in.png");
    EXPECT_TRUE(shortcut->originalURL());
    EXPECT_FALSE(shortcut->persistentOriginalURL());
    auto pasted = VolatileFileURL::makeForSource(VolatileFileURL::userTemporaryDirectory() / "Pasted Images" /
                                                 "0B6C8E4A" / "in.png");
    EXPECT_FALSE(pasted->persistentOriginalURL());
    auto downloaded = VolatileFileURL::makeForSource(privateImportsFolderLocation() / "Unsplash Images" / "0B6C8E4A" /
                                                     "ada-lovelace-x-unsplash.jpg");
    EXPECT_FALSE(downloaded->persistentOriginalURL());
    // Only the import folders inside it count.
    auto beside = VolatileFileURL::makeForSource(privateImportsFolderLocation() / "Other" / "in.png");
    EXPECT_TRUE(beside->persistentOriginalURL());
}

// Looks up to 100 times, 10 ms apart, so a deletion that has not happened after about a second
// counts as failed.
bool waitUntilGone(const fs::path& path) {
    for (int i = 0; i < 100; ++i) {
        if (!fs::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(WorkingCopy, LastReferenceDeletesTheCopyAndNeverTheOriginal) {
    test::ScratchDir dir;
    const fs::path original = dir / "photo.jpg";
    test::writeFile(original, "original bytes");
    auto copy = VolatileFileURL::makeForSource(original);
    // Without options `copy_file` throws if the target exists, so this also relies on
    // `makeForSource` having chosen a path without creating the file.
    fs::copy_file(original, copy->tmpURL());
    // Kept as a value, because the object that knows the path is gone when the checks run.
    const fs::path tmp = copy->tmpURL();
    auto second = copy;
    // One of two references goes, so the file has to stay.
    copy.reset();
    EXPECT_TRUE(fs::exists(tmp));
    second.reset();
    EXPECT_TRUE(waitUntilGone(tmp));
    EXPECT_EQ(test::readFile(original), "original bytes");

    // Released without ever being written, or after its file went: nothing happens.
    auto never = VolatileFileURL::makeScratch("png");
    never.reset();
    removeFileIfPresent(dir / "missing");
    EXPECT_TRUE(fs::exists(original));
}

// Destroys an application object, then releases a working copy; exits 0 once its file is gone.
[[noreturn]] void releaseAfterTheApplicationObjectIsGone() {
    {
        // `QCoreApplication` keeps references to `argc` and `argv`, so both must live as long as
        // it does. The inner scope destroys it before the working copy is made.
        int argc = 1;
        char name[] = "ItemsTests";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
    }
    auto copy = VolatileFileURL::makeScratch("png");
    // The file has to exist first: `waitUntilGone` would be content at once with one that was
    // never written.
    test::writeFile(copy->tmpURL(), "scratch");
    const fs::path tmp = copy->tmpURL();
    copy.reset();
    // The exit code carries the outcome to the parent process, which expects 0.
    std::exit(waitUntilGone(tmp) ? 0 : 1);
}

TEST(WorkingCopy, ReleasedAfterTheApplicationObjectIsGone) {
    // regression: the global thread pool is gone once the application object is destroyed.
    // In a process of its own, so that the tests run after it still have the pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(releaseAfterTheApplicationObjectIsGone(), ::testing::ExitedWithCode(0), "");
}

} // namespace
