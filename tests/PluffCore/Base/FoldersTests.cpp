/*
 * Checks on a real file system how session folders, working files and private folders are made,
 * reused, refused and cleaned up. base() points TMPDIR and XDG_RUNTIME_DIR at scratch folders
 * while globals are initialized, and the tests then expect session folders below the first. Where
 * a second session matters, OtherCopy starts a helper process and reads the folder it prints.
 * PlantCase values put a foreign entry at a path the code is about to use; one suite tries them on
 * the session folder, the other on named private folders. The cases that change ownership need
 * root.
 */
#include "PluffCore/Base/Folders.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// Every session folder of these tests lives in one scratch folder, set before the first use; the
// runtime folder is another.
const fs::path& base() {
    static test::ScratchDir dir;
    static test::ScratchDir runtime;
    // A static's initializer runs once, so the variables are set a single time however often
    // base() is called. The lambda needs no capture because dir and runtime are statics as well,
    // and both exist by the time it reads them.
    static bool once = [] {
        setenv("TMPDIR", dir.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        return true;
    }();
    (void)once;
    return dir.path();
}
// Calls base() while globals are initialized, so a test such as TempDir.ComesBackAfterRemoval,
// which does not call it, still works below the scratch folder.
const bool baseIsSetBeforeAnyTest = !base().empty();

// Another Pluff process; with `holdOpen` it keeps its session until release() or destruction.
class OtherCopy {
public:
    // Blocks in fgets until the helper has printed a line, so the other session's folder is known
    // when the constructor returns. Without holdOpen it goes straight on to release(), whose
    // pclose waits for the process to end: tempDir() then names the folder of a finished session.
    explicit OtherCopy(bool holdOpen) {
        // Process id and counter together keep the name unique among several copies and several
        // test runs. The file lies beside the base folder, not in it, so it is not among the
        // entries the clean-up test looks at.
        releaseFile_ = base().parent_path() / ("release-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        std::string command = std::string(PLUFF_FOLDERS_HELPER);
        if (holdOpen) command += " '" + releaseFile_.string() + "'";
        pipe_ = popen(command.c_str(), "r");
        char line[4096] = {};
        if (pipe_ && std::fgets(line, sizeof line, pipe_)) {
            // fgets keeps the newline, so the text is cut there. If the helper did not start or
            // printed nothing, tempDir_ stays empty.
            tempDir_ = std::string(line, std::strcspn(line, "\n"));
        }
        if (!holdOpen) release();
    }
    ~OtherCopy() { release(); }
    // The release file has to be written before pclose, which waits for the process to end: a
    // helper that still holds its session would keep it waiting. Setting pipe_ to null makes a
    // second call return at once, as when the destructor runs after an explicit release().
    void release() {
        if (!pipe_) return;
        test::writeFile(releaseFile_, "");
        pclose(pipe_);
        pipe_ = nullptr;
        fs::remove(releaseFile_);
    }
    const fs::path& tempDir() const { return tempDir_; }

private:
    static inline int counter_ = 0;
    FILE* pipe_ = nullptr;
    fs::path releaseFile_;
    fs::path tempDir_;
};

// lstat reports on a symbolic link itself, so a link to a folder does not pass as a folder. If the
// path is missing, the expectation fails and the result is 0, because st starts zeroed.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(TempDir, IsOneFolderPerProcessPrivateToTheUser) {
    fs::path dir = Folders::tempDir();
    EXPECT_EQ(Folders::tempDir(), dir);
    EXPECT_EQ(dir.parent_path(), base());
    EXPECT_TRUE(dir.filename().string().starts_with("Pluff-"));
    mode_t mode = modeOf(dir);
    EXPECT_TRUE(S_ISDIR(mode));
    // The mask drops the file type bits. What is left must be exactly 0700: full access for the
    // owner and none for group or others.
    EXPECT_EQ(mode & 0777, 0700u);

    // Repeated calls in one process give the same folder, so a different one can only be seen from
    // a second process.
    OtherCopy other(false);
    ASSERT_FALSE(other.tempDir().empty());
    EXPECT_NE(other.tempDir(), dir);
    EXPECT_EQ(other.tempDir().parent_path(), base());
}

// regression: every working copy went to the runtime folder, which a desktop keeps in memory
// (about a tenth of it): a thousand photos filled it.
struct BasesCase {
    const char* name;
    const char* tmpdir;  // nullptr: not set; "DIR": the scratch folder
    const char* runtime; // the same for XDG_RUNTIME_DIR
    // "TMP" and "RUN" stand for the two scratch folders of the test; other text is the expected
    // path itself.
    const char* temporaryBase;
    const char* runtimeBase;
};
class Bases : public ::testing::TestWithParam<BasesCase> {};
TEST_P(Bases, LargeFilesGoToDiskAndSmallOnesToTheRuntimeFolder) {
    test::ScratchDir tmp, run;
    // Turns "DIR" into the path of the given scratch folder and passes other text through, so a
    // case can also hand over a relative or missing path.
    const auto given = [&](const char* value, const fs::path& dir) {
        return value && std::string(value) == "DIR" ? dir.string() : std::string(value ? value : "");
    };
    // The child would inherit the variables that base() set, so both are removed first. A nullptr
    // case then really runs without the variable.
    std::string command = "env -u TMPDIR -u XDG_RUNTIME_DIR";
    if (GetParam().tmpdir) command += " TMPDIR='" + given(GetParam().tmpdir, tmp.path()) + "'";
    if (GetParam().runtime) command += " XDG_RUNTIME_DIR='" + given(GetParam().runtime, run.path()) + "'";
    command += std::string(" '") + PLUFF_FOLDERS_HELPER + "' --bases";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char temporary[4096] = {}, runtime[4096] = {};
    // The helper prints the base for temporary files on the first line and the runtime base on the
    // second, so the two reads must keep this order.
    ASSERT_TRUE(std::fgets(temporary, sizeof temporary, pipe));
    ASSERT_TRUE(std::fgets(runtime, sizeof runtime, pipe));
    pclose(pipe);
    const auto expected = [&](const char* value) {
        return std::string(value) == "TMP" ? tmp.path().string() : std::string(value) == "RUN" ? run.path().string() : value;
    };
    EXPECT_EQ(std::string(temporary, std::strcspn(temporary, "\n")), expected(GetParam().temporaryBase));
    EXPECT_EQ(std::string(runtime, std::strcspn(runtime, "\n")), expected(GetParam().runtimeBase));
}
// TMPDIR counts only if it is an absolute path to an existing folder; otherwise /var/tmp takes its
// place. An unset or missing runtime folder falls back to the temporary base instead, which is why
// the last two cases expect "TMP" twice.
INSTANTIATE_TEST_SUITE_P(Folders, Bases,
    ::testing::Values(BasesCase{"both_set", "DIR", "DIR", "TMP", "RUN"},
                      BasesCase{"no_tmpdir", nullptr, "DIR", "/var/tmp", "RUN"},
                      BasesCase{"relative_tmpdir", "tmp", "DIR", "/var/tmp", "RUN"},
                      BasesCase{"missing_tmpdir", "/nonexistent/tmp", "DIR", "/var/tmp", "RUN"},
                      BasesCase{"no_runtime_folder", "DIR", nullptr, "TMP", "TMP"},
                      BasesCase{"missing_runtime_folder", "DIR", "/nonexistent/run", "TMP", "TMP"}),
    [](const auto& info) { return std::string(info.param.name); });

// Removal does not end the session: the next call that needs the folder, here tempFileURL(), makes
// it again under the same name.
TEST(TempDir, ComesBackAfterRemoval) {
    fs::path dir = Folders::tempDir();
    Folders::removeTempDir();
    EXPECT_FALSE(fileExists(dir));
    fs::path file = Folders::tempFileURL();
    EXPECT_TRUE(fileExists(dir));
    EXPECT_EQ(file.parent_path(), dir);
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters together.
    EXPECT_EQ(file.filename().string().size(), 36u) << "a UUID with no extension";
    EXPECT_FALSE(fileExists(file)) << "the file itself is not created";
    // The first file was never created, so the names must differ by themselves and not through a
    // check for existing files.
    EXPECT_NE(Folders::tempFileURL(), file);
    EXPECT_EQ(Folders::tempDir(), dir);
}

struct PlantCase {
    const char* name;
    // A plain function pointer, so the lambdas given here cannot capture; what they need comes in
    // as arguments. `where` is the path to occupy, and `decoy` is an empty folder that the symlink
    // case points to.
    void (*plant)(const fs::path& where, const fs::path& decoy);
};
class PlantedTempDir : public ::testing::TestWithParam<PlantCase> {};
TEST_P(PlantedTempDir, IsNeverUsed) {
    fs::path dir = Folders::tempDir();
    // Frees the path that tempDir() would otherwise use again, so that the planted entry can take
    // its place.
    Folders::removeTempDir();
    test::ScratchDir decoy;
    GetParam().plant(dir, decoy.path());

    fs::path replacement = Folders::tempDir();
    EXPECT_NE(replacement, dir);
    EXPECT_TRUE(S_ISDIR(modeOf(replacement)));
    EXPECT_EQ(modeOf(replacement) & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(decoy.path())) << "nothing was written into the planted folder";
    Folders::tempFileURL();
    EXPECT_TRUE(fs::is_empty(decoy.path()));
    // symlink_status looks at the entry itself, so for the symlink case this checks the link and
    // not the decoy behind it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir))) << "the planted entry is left alone";
}
const PlantCase plantedSymlink{"symlink", [](const fs::path& where, const fs::path& decoy) {
                                   // The target comes first and the new link second, the reverse
                                   // of this lambda's own parameters.
                                   fs::create_directory_symlink(decoy, where);
                               }};
const PlantCase plantedForeignFolder{"folder_of_another_user", [](const fs::path& where, const fs::path&) {
                                         fs::create_directory(where);
                                         // ASSERT_EQ needs a function that returns void, and on
                                         // failure it leaves only this lambda; the calling test
                                         // goes on.
                                         ASSERT_EQ(::chown(where.c_str(), 4242, 4242), 0) << "tests run as root";
                                     }};
const PlantCase plantedFile{"file", [](const fs::path& where, const fs::path&) { test::writeFile(where, "x"); }};
INSTANTIATE_TEST_SUITE_P(Folders, PlantedTempDir, ::testing::Values(plantedSymlink, plantedForeignFolder, plantedFile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateFolder, IsMadeForTheUserAlone) {
    auto folder = Folders::privateFolder("private-new");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, base() / "private-new");
    EXPECT_EQ(modeOf(*folder) & 0777, 0700u);
    // The file serves as a marker: it would be gone if the second call emptied or remade the
    // folder.
    test::writeFile(*folder / "kept", "x");
    EXPECT_EQ(Folders::privateFolder("private-new"), folder);
    EXPECT_TRUE(fs::exists(*folder / "kept")) << "an existing private folder is used as it is";
}

class PlantedPrivateFolder : public ::testing::TestWithParam<PlantCase> {};
// Unlike tempDir(), which moves on to another folder, privateFolder() has a fixed name to honour,
// so an unsuitable entry gives no folder at all.
TEST_P(PlantedPrivateFolder, IsRefusedAndLeftAlone) {
    // The cases share one base folder, so each gets its own name, such as "private-symlink".
    std::string name = std::string("private-") + GetParam().name;
    test::ScratchDir decoy;
    GetParam().plant(base() / name, decoy.path());
    struct stat before {};
    ASSERT_EQ(::lstat((base() / name).c_str(), &before), 0);
    EXPECT_FALSE(Folders::privateFolder(name));
    // The mode holds type and permissions. Equality therefore shows that a link is still a link
    // and that the 0755 folder was not quietly narrowed to 0700.
    EXPECT_EQ(modeOf(base() / name), before.st_mode);
}
INSTANTIATE_TEST_SUITE_P(Folders, PlantedPrivateFolder,
    ::testing::Values(plantedSymlink, plantedForeignFolder, plantedFile,
                      PlantCase{"folder_open_to_others", [](const fs::path& where, const fs::path&) {
                          // mkdir applies the umask: under 077, 0755 would become 0700, which is a
                          // folder privateFolder() accepts. The chmod that follows makes the case
                          // independent of that.
                          ASSERT_EQ(::mkdir(where.c_str(), 0755), 0);
                          ASSERT_EQ(::chmod(where.c_str(), 0755), 0); // whatever the umask
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TempDir, CleanUpRemovesOnlyDeadSessions) {
    fs::path current = Folders::tempDir();
    test::writeFile(current / "keep.jpg", "x");
    test::writeFile(base() / "Pluff-A" / "item.jpg", "x");
    test::writeFile(base() / "Pluff-B.txt", "x");
    test::writeFile(base() / "Other" / "item.jpg", "x");
    test::writeFile(base() / "pluff-lower", "x");
    fs::create_directory(base() / "Pluff-Foreign");
    ASSERT_EQ(::chown((base() / "Pluff-Foreign").c_str(), 4242, 4242), 0);
    // The temporary object lasts until the end of this statement, long enough for its path to be
    // copied. Its process has already ended by then.
    fs::path dead = OtherCopy(false).tempDir();
    OtherCopy running(true);
    // Both folders must exist before the clean-up, or their later absence or presence would prove
    // nothing.
    ASSERT_TRUE(fs::exists(dead));
    ASSERT_TRUE(fs::exists(running.tempDir()));

    Folders::removeTempDirsFromEarlierSessions(base());
    EXPECT_FALSE(fs::exists(base() / "Pluff-A"));
    EXPECT_FALSE(fs::exists(base() / "Pluff-B.txt"));
    EXPECT_FALSE(fs::exists(dead)) << "a session whose process has ended";
    EXPECT_TRUE(fs::exists(current / "keep.jpg"));
    EXPECT_TRUE(fs::exists(base() / "Other" / "item.jpg"));
    EXPECT_TRUE(fs::exists(base() / "pluff-lower")) << "the prefix is case-sensitive";
    EXPECT_TRUE(fs::exists(base() / "Pluff-Foreign")) << "another user's entry";
    EXPECT_TRUE(fs::exists(running.tempDir())) << "a copy of Pluff that is still running";

    // Ends the other process, so the folder that survived the first pass counts as a dead session
    // in the second.
    running.release();
    Folders::removeTempDirsFromEarlierSessions(base());
    EXPECT_FALSE(fs::exists(running.tempDir()));
    EXPECT_TRUE(fs::exists(current));

    Folders::removeTempDirsFromEarlierSessions(base() / "missing"); // nothing to do, no failure
}

TEST(TempDir, RecognisesOtherSessionsByName) {
    fs::path current = Folders::tempDir();
    EXPECT_FALSE(Folders::isTempDirFromAnotherSession(current));
    // With a trailing slash the last component of an fs::path is empty, so a plain comparison of
    // file names would miss the current session here.
    EXPECT_FALSE(Folders::isTempDirFromAnotherSession(current.string() + "/"));
    EXPECT_TRUE(Folders::isTempDirFromAnotherSession(base() / "Pluff-A"));
    EXPECT_FALSE(Folders::isTempDirFromAnotherSession(base() / "pluff-A"));
    EXPECT_FALSE(Folders::isTempDirFromAnotherSession(base() / "Other"));
}

TEST(Folders, AppSupportFollowsTheDataHome) {
    base();
    test::ScratchDir data;
    // The directory is asked for again after each change of environment, so the variables have to
    // be read on every call; a remembered first answer would fail below.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(Folders::appSupportDirectory(), data.path() / "Pluff");
    EXPECT_EQ(Folders::presets(), data.path() / "Pluff" / "presets.json");
    // Asking for the presets path creates no file, whereas watermarksDirectory() also makes its
    // folder.
    EXPECT_FALSE(fs::exists(Folders::presets()));
    fs::path watermarks = Folders::watermarksDirectory();
    EXPECT_EQ(watermarks, data.path() / "Pluff" / "Watermarks");
    EXPECT_TRUE(fs::is_directory(watermarks));

    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", data.path().c_str(), 1);
    EXPECT_EQ(Folders::appSupportDirectory(), data.path() / ".local/share/Pluff") << "a relative data home is ignored";
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_TRUE(Folders::appSupportDirectory().is_absolute()) << "never missing";
    EXPECT_EQ(Folders::appSupportDirectory().filename(), "Pluff");
}

TEST(Folders, FileHelpersNeverFail) {
    test::ScratchDir dir;
    EXPECT_TRUE(fileExists(dir.path()));
    // A missing path must be accepted silently; an exception would fail the test.
    deleteFile(dir / "missing");
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    EXPECT_FALSE(fileExists(dir / "dangling")) << "links are followed";
    test::writeFile(dir / "folder" / "file", "x");
    // The folder still holds a file, so the deletion has to take its contents along.
    deleteFile(dir / "folder");
    EXPECT_FALSE(fileExists(dir / "folder"));
}

} // namespace
