// The pluff-cli binary, run as a user would: a command, its outputs, and checks on them.

#include "Pluff/Actions/ActionSettings.h"
#include "Pluff/Actions/RecipeDocument.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Export/ExportPlan.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Image/PixelLimit.h"
#include "PluffCore/Image/Vips.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include "tests/Pluff/Actions/CliRun.h"
#include "tests/PluffCore/Metadata/MetadataReadBack.h"
#include "tests/PluffCore/Metadata/TaggedFixtures.h"
#include "tests/Support/DamagedImages.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/SmallDisk.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

using test::arg;
using Result = test::ProgramRun;

// A scratch home: settings, presets and the single-instance socket of the commands stay in it.
class Cli : public ::testing::Test {
protected:
    test::ScratchDir home;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = test::scratchHomeEnvironment(home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    Result run(const QStringList& arguments, const QString& program = PLUFF_CLI_PATH,
               const fs::path& workingFolder = {}) const {
        return test::runProgram(program, arguments, environment(), workingFolder);
    }

    // A small JPEG whose pixels change across the frame, so turns and crops show.
    fs::path jpegFixture(const fs::path& path, std::int64_t width = 64, std::int64_t height = 48) const {
        Image image = test::makeImage(width, height, [](std::int64_t x, std::int64_t y) {
            return test::Rgba{std::uint8_t(x * 4), std::uint8_t(y * 5), std::uint8_t(200 - x), 255};
        });
        auto bytes = jpegData(image, 0.9, false, {});
        test::writeFile(path, std::string(bytes->begin(), bytes->end()));
        return path;
    }

    fs::path pngFixture(const fs::path& path) const {
        auto bytes = pngData(test::solidImage(16, 12, {10, 200, 30, 255}), 1, {});
        test::writeFile(path, std::string(bytes->begin(), bytes->end()));
        return path;
    }

    // A sealed pack "looks" with one effect "brighter" (one stop more exposure).
    static void brighterPack(const fs::path& path) {
        auto step = std::make_shared<Filter>(FilterName::OVFilterExposureAdjust);
        step->filter()->decode(Json::parse(R"({"ev":1})"));
        auto effect = std::make_shared<Effect>("Brighter", EffectType::effect);
        effect->setID("brighter");
        effect->setTextures(std::make_shared<Textures>());
        effect->appendFilter(step);
        PluffPack pack(PackEffectType::effect, "Looks", std::vector{effect});
        pack.setID("looks");
        fs::create_directories(path.parent_path());
        pack.save(path);
    }

    fs::path packsFolder() const { return home / "data" / "Pluff" / "Effect Packs"; }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    static bool isEmptyFolder(const fs::path& folder) {
        return !fs::exists(folder) || fs::directory_iterator(folder) == fs::directory_iterator();
    }

    fs::path socketFolder() const { return home / ("pluff-" + std::to_string(::getuid())); }
    fs::path socket() const { return socketFolder() / "pluff.socket"; }

    std::vector<std::string> sessionFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.path()))
            if (entry.path().filename().string().starts_with("Pluff-")) names.push_back(entry.path().filename());
        return names;
    }
};

bool isProgressiveJpeg(const std::string& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (std::uint8_t(bytes[i]) == 0xFF && std::uint8_t(bytes[i + 1]) == 0xC2) return true;
    return false;
}

TEST_F(Cli, CompressWithDefaultsWritesAProgressiveJpeg) {
    auto input = jpegFixture(home / "in" / "photo.jpg");
    Result r = run({"compress", "-o", arg(home / "out"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{(home / "out" / "photo.jpg").string()});
    std::string bytes = test::readFile(home / "out" / "photo.jpg");
    EXPECT_TRUE(isProgressiveJpeg(bytes));
    EXPECT_EQ(Image::probe(home / "out" / "photo.jpg").size, (PixelSize{64, 48}));
}

// regression: a PNG's transparent parts came out black in a JPEG, and half-transparent colours
// fully opaque.
TEST_F(Cli, TransparencyTurnsWhiteInAJpeg) {
    const Image image = test::makeImage(32, 16, [](std::int64_t x, std::int64_t) {
        return x < 16 ? test::Rgba{0, 0, 0, 0} : test::Rgba{255, 0, 0, 128};
    });
    auto bytes = pngData(image, 1, {});
    test::writeFile(home / "in" / "logo.png", std::string(bytes->begin(), bytes->end()));
    Result r = run({"compress", "--format", "jpeg", "-o", arg(home / "out"), arg(home / "in" / "logo.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::Pixels written(Image::load(home / "out" / "logo.jpg"));
    EXPECT_TRUE(test::near(written.at(4, 8), {255, 255, 255, 255}, 3));
    EXPECT_TRUE(test::near(written.at(28, 8), {255, 128, 128, 255}, 4));
}

// The program's own settings file in the scratch home, as the window program writes it.
void writeSettings(const fs::path& home, const std::map<QString, QVariant>& values) {
    QSettings settings(QString::fromStdString((home / "config" / "Pluff" / "Pluff.conf").string()), QSettings::NativeFormat);
    for (const auto& [key, value] : values) settings.setValue(key, value);
}

TEST_F(Cli, ProcessActionsReportTheirFeaturesOnlyWithConsent) {
    test::coreApp();
    test::FakeHttpServer server;
    auto a = jpegFixture(home / "in" / "a.jpg");
    auto b = jpegFixture(home / "in" / "b.jpg");
    // The fake service answers in this process's event loop while the command runs.
    auto runServed = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(PLUFF_CLI_PATH, arguments);
        EXPECT_TRUE(test::runEventsUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
        return process.exitCode();
    };

    writeSettings(home.path(), {{"statisticsBaseURL", server.baseURL()}});
    ASSERT_EQ(runServed({"compress", "-o", arg(home / "out1"), arg(a), arg(b)}), 0);
    EXPECT_TRUE(server.requests().empty());

    writeSettings(home.path(), {{"shareUsageDataKey", true}});
    ASSERT_EQ(runServed({"compress", "-o", arg(home / "out2"), arg(a), arg(b)}), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path(), "/v1/app/metrics");
    const QByteArray& raw = server.requests()[0].body;
    Json body = Json::parse(raw.begin(), raw.end());
    EXPECT_EQ(body["metrics"]["exCount"], 2.0);
    EXPECT_EQ(body["metrics"]["exFormat|JPEG"], 2.0);

    // A run that fails on its inputs reports nothing.
    test::writeFile(home / "in" / "broken.pluffRecipe", "not a recipe");
    EXPECT_NE(runServed({"compress", "-o", arg(home / "out3"), arg(a), arg(home / "in" / "broken.pluffRecipe")}), 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Cli, OriginalFormatKeepsEachImagesTypeAndOutputsFollowInputOrder) {
    auto png = pngFixture(home / "in" / "b.png");
    auto jpg = jpegFixture(home / "in" / "a.jpg");
    Result r = run({"compress", "--format", "original", "--jobs", "2", "-o", arg(home / "out"), arg(png), arg(jpg)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{(home / "out" / "b.png").string(), (home / "out" / "a.jpg").string()}));
    EXPECT_EQ(Image::probe(home / "out" / "b.png").format, "png");
}

TEST_F(Cli, SameNamesAreNumberedAndOverwriteReplaces) {
    auto first = jpegFixture(home / "one" / "photo.jpg");
    // The larger file is rendered first; the names still follow the order the inputs were given.
    auto second = jpegFixture(home / "two" / "photo.jpg", 96, 72);
    Result r = run({"compress", "-o", arg(home / "out"), arg(first), arg(second)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{(home / "out" / "photo.jpg").string(),
                                                      (home / "out" / "photo-1.jpg").string()}));
    EXPECT_EQ(Image::probe(home / "out" / "photo.jpg").size.width, 64);
    EXPECT_EQ(Image::probe(home / "out" / "photo-1.jpg").size.width, 96);
    r = run({"compress", "-o", arg(home / "out"), arg(first)});
    EXPECT_EQ(lines(r.out), std::vector<std::string>{(home / "out" / "photo-2.jpg").string()});
    r = run({"compress", "--overwrite", "-o", arg(home / "out"), arg(first)});
    EXPECT_EQ(lines(r.out), std::vector<std::string>{(home / "out" / "photo.jpg").string()});
    EXPECT_FALSE(fs::exists(home / "out" / "photo-3.jpg"));
}

// regression: with --overwrite, outputs already in place stayed when a later one failed.
TEST_F(Cli, AFailedOverwriteRestoresTheReplacedFilesByteForByte) {
    auto first = jpegFixture(home / "in" / "a.jpg");
    auto second = jpegFixture(home / "in" / "b.jpg", 32, 32);
    test::writeFile(home / "out" / "a.jpg", "the user's own a.jpg");
    test::writeFile(home / "out" / "b.jpg" / "keep.txt", "a folder in the second output's place");

    Result r = run({"compress", "--overwrite", "-o", arg(home / "out"), arg(first), arg(second)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(test::readFile(home / "out" / "a.jpg"), "the user's own a.jpg");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home / "out")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(Cli, AnUnreadableRecipeFailsTheWholeRunWithNoOutputs) {
    auto good = jpegFixture(home / "in" / "good.jpg");
    test::writeFile(home / "in" / "bad.pluffRecipe", "PLUFFRCP damaged");
    Result r = run({"compress", "-o", arg(home / "out"), arg(good), arg(home / "in" / "bad.pluffRecipe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Pluff couldn’t read the edits from an earlier Pluff action."), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(isEmptyFolder(home / "out"));
}

// regression: in a batch with one damaged file the message did not say which file it was.
TEST_F(Cli, AnErrorAboutAnInputNamesItAsGiven) {
    jpegFixture(home / "holiday" / "IMG_1.jpg");
    test::writeFile(home / "holiday" / "IMG_2.jpg", "\xFF\xD8\xFF damaged");
    jpegFixture(home / "holiday" / "IMG_3.jpg");
    Result r = run({"compress", "-o", "out", "holiday/IMG_1.jpg", "holiday/IMG_2.jpg", "holiday/IMG_3.jpg"},
                   PLUFF_CLI_PATH, home.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pluff-cli: holiday/IMG_2.jpg: Pluff couldn’t process this image."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("IMG_1"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));

    test::writeFile(home / "holiday" / "bad.pluffRecipe", "PLUFFRCP damaged");
    r = run({"rotate", "-o", "out", "holiday/IMG_1.jpg", "holiday/bad.pluffRecipe"}, PLUFF_CLI_PATH, home.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pluff-cli: holiday/bad.pluffRecipe: Pluff couldn’t read the edits"), std::string::npos) << r.err;
}

// The inputs are checked on several threads; the error is still the first damaged input's.
TEST_F(Cli, OfSeveralDamagedInputsTheFirstGivenIsReported) {
    QStringList arguments{"compress", "--jobs", "4", "-o", arg(home / "out")};
    for (int i = 10; i < 22; ++i) {
        const fs::path stem = home / "in" / ("p" + std::to_string(i));
        if (i == 15 || i == 17 || i == 21) {
            test::writeFile(stem.string() + ".pluffRecipe", "PLUFFRCP damaged");
            arguments << arg(stem.string() + ".pluffRecipe");
        } else {
            arguments << arg(jpegFixture(stem.string() + ".jpg"));
        }
    }
    Result r = run(arguments);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("p15.pluffRecipe: Pluff couldn’t read the edits"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("p17"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("p21"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));
}

// Whether process `pid` has a file open inside `folder` (an unnamed file shows as "folder/#…").
bool holdsFileIn(qint64 pid, const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = fs::read_symlink(it->path(), error);
        if (!error && target.parent_path() == folder) return true;
    }
    return false;
}

// regression: a batch killed mid-way left its hidden temporary files in the output folder.
TEST_F(Cli, AKilledBatchLeavesTheOutputFolderAsItWas) {
    std::vector<QString> inputs;
    for (int i = 0; i < 3; ++i) inputs.push_back(arg(jpegFixture(home / "in" / ("p" + std::to_string(i) + ".jpg"), 320, 240)));
    for (const char* base : {"/var/tmp", "/dev/shm"}) {
        if (!fs::is_directory(base)) continue;
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "%s/pluff-out-XXXXXX", base);
        ASSERT_TRUE(::mkdtemp(pattern));
        const fs::path out = fs::canonical(pattern);
        test::writeFile(out / "p0.png", "the user's own file");

        QProcess process;
        process.setProcessEnvironment(environment());
        QStringList arguments{"compress", "--format", "png", "-j", "1", "-o", arg(out)};
        for (const QString& input : inputs) arguments << input;
        process.start(PLUFF_CLI_PATH, arguments);
        ASSERT_TRUE(process.waitForStarted());
        // Killed once it holds a staged output, before the batch is committed.
        bool staged = false;
        for (int i = 0; i < 60000 && !staged && process.state() == QProcess::Running; ++i) {
            staged = holdsFileIn(process.processId(), out);
            if (!staged) QThread::usleep(500);
        }
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        EXPECT_TRUE(staged) << base << ": the run ended before it was seen staging";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"p0.png"}) << base;
        EXPECT_EQ(test::readFile(out / "p0.png"), "the user's own file");
        fs::remove_all(out);
    }
}

// regression: an AVIF whose side libheif refuses was written, and could not be opened again.
TEST_F(Cli, AnOutputCommonDecodersRefuseIsAnError) {
    auto input = jpegFixture(home / "in" / "tall.jpg", 8, 64);
    ASSERT_EQ(run({"resize", "--mode", "height", "--height", "16385", "-o", arg(home / "r"), arg(input)}).exitCode, 0);
    Result r = run({"compress", "--format", "avif", "-o", arg(home / "out"), arg(home / "r" / "tall.pluffRecipe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("AVIF images with a side over 16384 pixels can’t be opened by most programs."), std::string::npos)
        << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));
}

// A small RAM-backed file system mounted for one test; unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* size) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(Cli, AFullDiskNamesTheOutputFile) {
    SmallDisk disk(home / "full", "16k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs privilege";
    auto input = jpegFixture(home / "in" / "photo.jpg", 400, 300);
    test::writeFile(home / "full" / "filler", std::string(12 * 1024, 'x'));
    Result r = run({"compress", "--format", "png", "-o", arg(home / "full"), arg(input)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("“photo.png”"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".pluff-"), std::string::npos) << r.err;
    // regression: the message named neither the folder nor that the batch left nothing there.
    EXPECT_NE(r.err.find("couldn’t be saved in “" + (home / "full").string() + "” (No space left on device). "
                         "Nothing was written."),
              std::string::npos)
        << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home / "full")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

// regression: a wrong output folder was found only after every input had been read.
TEST_F(Cli, AWrongOutputFolderIsReportedBeforeAnyInputIsRead) {
    // Reading this input fails: an error about it means the inputs were read first.
    test::writeFile(home / "in" / "bad.pluffRecipe", "PLUFFRCP damaged");
    const fs::path input = home / "in" / "bad.pluffRecipe";
    test::writeFile(home / "notes.txt", "the user's notes");
    fs::create_directories(home / "locked");
    test::ReadOnlyFolder locked(home / "locked");
    struct Case { const char* name; fs::path output; std::string says; bool readOnly = false; };
    for (const Case& c : {Case{"a file", home / "notes.txt", "it is a file, not a folder"},
                          Case{"inside a file", home / "notes.txt" / "out",
                               "“" + (home / "notes.txt").string() + "” is a file, not a folder"},
                          Case{"read-only", home / "locked", "(Read-only file system)", true},
                          Case{"on a read-only disk", home / "locked" / "new" / "out", "(Read-only file system)", true}}) {
        if (c.readOnly && !locked.mounted()) continue; // mounting needs privilege
        for (const char* command : {"compress", "resize"}) {
            Result r = run({command, "-o", arg(c.output), arg(input)});
            EXPECT_EQ(r.exitCode, 1) << c.name << " " << command;
            EXPECT_NE(r.err.find("“" + c.output.string() + "”"), std::string::npos) << c.name << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(r.err.find("bad.pluffRecipe"), std::string::npos) << c.name << ": " << r.err;
        }
    }
    EXPECT_EQ(test::readFile(home / "notes.txt"), "the user's notes");
    // A folder that can be made is made before the inputs are read, and goes again when one fails.
    Result r = run({"compress", "-o", arg(home / "new" / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.pluffRecipe"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(home / "new"));
}

// regression: a folder whose photos all lie in subfolders was a silent success that wrote nothing.
TEST_F(Cli, AFolderWithImagesOnlyInItsSubfoldersIsAnError) {
    jpegFixture(home / "Library" / "2023" / "05" / "IMG_1.jpg");
    test::writeFile(home / "Library" / "notes.txt", "not a picture");
    for (const char* command : {"compress", "resize"}) {
        Result r = run({command, "-o", arg(home / "out"), arg(home / "Library")});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("“" + (home / "Library").string() + "”"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("subfolders"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(home / "out")) << command;
    }
    // The folder of the photos themselves is read.
    Result r = run({"compress", "-o", arg(home / "out"), arg(home / "Library" / "2023" / "05")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{(home / "out" / "IMG_1.jpg").string()});
}

TEST_F(Cli, DataThatIsNoImageFailsWhenRendered) {
    auto good = jpegFixture(home / "in" / "good.jpg");
    test::writeFile(home / "in" / "text.jpg", "just some text");
    Result r = run({"compress", "-o", arg(home / "out"), arg(good), arg(home / "in" / "text.jpg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Pluff couldn’t process this image."), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));
}

// regression: named inputs were read whole without a look: a link to /dev/zero grew without end,
// a named pipe blocked for ever and a sparse 6 GB file was read into memory.
TEST_F(Cli, NamedInputsThatAreNoFilesOrTooLargeAreRefusedUnread) {
    auto good = jpegFixture(home / "in" / "good.jpg");
    fs::create_symlink("/dev/zero", home / "in" / "zero.jpg");
    ASSERT_EQ(::mkfifo((home / "in" / "pipe.png").c_str(), 0600), 0);
    {
        std::ofstream sparse(home / "in" / "huge.png", std::ios::binary);
        sparse.seekp(std::streamoff(maxImageFileBytes()));
        sparse.put('\0');
    }
    {
        std::ofstream sparse(home / "in" / "six.png", std::ios::binary);
        sparse.seekp(std::streamoff(6'000'000'000));
        sparse.put('\0');
    }
    struct Case { const char* name; const char* says; };
    for (const Case c : {Case{"zero.jpg", "(it is a device)"}, Case{"pipe.png", "(it is a named pipe)"},
                         Case{"huge.png", "more than any image Pluff can open needs"},
                         Case{"six.png", "more than any image Pluff can open needs"}}) {
        const fs::path bad = home / "in" / c.name;
        Result r = run({"compress", "-o", arg(home / "out"), arg(good), arg(bad)});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find("“" + bad.string() + "”"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyFolder(home / "out"));
    }
    Result r = run({"compress", "-o", arg(home / "out"), arg(good)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// regression: a picture that compresses to almost nothing was taken whole by any encoder: a JPEG XL
// of 900 megapixels grew past 23 GB until the kernel ended it, a WebP took 3.6 GB before saying it
// was too wide. Such an output is refused by its size, with its reason, before it is rendered.
TEST_F(Cli, OutputsPastTheirEncodersLimitsAreRefusedBeforeRendering) {
    fs::create_directories(home / "in");
    const fs::path wide = home / "in" / "wide.png", square = home / "in" / "square.png", tall = home / "in" / "tall.png",
                   line = home / "in" / "line.png";
    vips::VImage::black(16384, 16).pngsave(wide.c_str(), vips::VImage::option()->set("bitdepth", 1));
    vips::VImage::black(8000, 8000).pngsave(square.c_str(), vips::VImage::option()->set("bitdepth", 1));
    vips::VImage::black(1, 100000).pngsave(tall.c_str(), vips::VImage::option()->set("bitdepth", 1));
    vips::VImage::black(1000001, 1).pngsave(line.c_str(), vips::VImage::option()->set("bitdepth", 1));
    struct Case { const char* format; fs::path input; const char* says; };
    for (const Case& c : {Case{"webp", wide, "WebP images can’t have a side over 16383 pixels."},
                          Case{"jpegXL", square, "(64 megapixels), and Pluff encodes JPEG XL images of at most 54 megapixels"},
                          // regression: these two failed as "Pluff couldn’t process this image."
                          Case{"jpeg", tall, "1 × 100000 pixels, and JPEG images can’t have a side over 65500 pixels."},
                          Case{"png", line, "PNG images with a side over 1000000 pixels can’t be opened by most programs."}}) {
        Result r = run({"compress", "-f", c.format, "-o", arg(home / "out"), arg(c.input)});
        EXPECT_EQ(r.exitCode, 1) << c.format;
        EXPECT_NE(r.err.find(c.input.string() + ": Pluff couldn’t process this image: the result would be"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyFolder(home / "out"));
    }
}

// regression: a 10 KB lossless WebP of 16383 × 16383 pixels took 2 GB to decode, once for each
// processor at once (eight of them 15.7 GB). Decodes that hold their picture whole take their turn
// in one budget that the workers share; one larger than all of it is refused by name, with the
// budget named.
TEST_F(Cli, WholeDecodesTakeTurnsInOneBudgetAndOneLargerThanItIsRefused) {
    fs::create_directories(home / "in");
    QStringList inputs;
    for (int i = 0; i < 4; ++i) {
        const fs::path input = home / "in" / ("flat-" + std::to_string(i) + ".webp");
        // 512 × 512: 2 MB held while it decodes.
        vips::VImage::black(512, 512).webpsave(input.c_str(), vips::VImage::option()->set("lossless", true));
        inputs << arg(input);
    }
    QProcessEnvironment env = environment();
    env.insert("PLUFF_DECODE_MEMORY", "3MB");
    Result r = test::runProgram(PLUFF_CLI_PATH, QStringList{"compress", "--jobs", "4", "-o", arg(home / "out")} + inputs, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::exists(home / "out") ? std::distance(fs::directory_iterator(home / "out"), fs::directory_iterator()) : 0, 4);

    env.insert("PLUFF_DECODE_MEMORY", "1MB");
    r = test::runProgram(PLUFF_CLI_PATH, QStringList{"compress", "--jobs", "4", "-o", arg(home / "refused")} + inputs, env);
    EXPECT_EQ(r.exitCode, 1);
    // The input whose render failed first is named.
    const std::string named = "pluff-cli: " + (home / "in" / "flat-").string();
    const auto at = r.err.find(named);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string digit = r.err.substr(at + named.size(), 1);
    EXPECT_NE(r.err.find(".webp: Pluff couldn’t open “flat-" + digit +
                             ".webp” because decoding its 512 × 512 pixels takes 2 MB of memory, more than the 1 MB "
                             "Pluff’s decodes may hold at once (PLUFF_DECODE_MEMORY).",
                         at),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "refused"));
}

// regression: a JPEG whose entropy data was damaged in the middle (not cut short) was written with
// grey rows, exit 0 and no word; so was a TIFF whose JPEG strip was damaged. The decoder's words
// now name the file and nothing is written; what loses no pixels stays quiet.
TEST_F(Cli, ADecoderThatLostDataRefusesTheFileInItsOwnWords) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* says; // empty: written without a word
    };
    for (const Case& c : {Case{"garbled.jpg", test::withDataLeftOut(test::noiseJpeg()),
                               "(Corrupt JPEG data: premature end of data segment)."},
                          Case{"restarts.jpg", test::withRestartMarkerRenumbered(test::noiseJpeg(4)), "instead of RST"},
                          Case{"strip.tif", test::damagedJpegTiff(), "(Corrupt JPEG data: 1771 extraneous bytes before marker 0xd9)."},
                          Case{"padded.jpg", test::withHeaderPadding(test::noiseJpeg()), ""}}) {
        SCOPED_TRACE(c.name);
        const fs::path input = home / "in" / c.name, out = home / "out" / c.name;
        test::writeFile(input, c.bytes);
        Result r = run({"compress", "-o", arg(out), arg(input)});
        if (!*c.says) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("pluff-cli: " + input.string() + ": Pluff couldn’t read “" + c.name +
                             "” because its data is damaged ("),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(isEmptyFolder(out));
    }
}

TEST_F(Cli, AnOutputOverTheImageLimitIsRefused) {
    auto input = jpegFixture(home / "in" / "photo.jpg", 8, 8);
    Result r = run({"resize", "--mode", "exactSize", "--exact-width", "100000", "--exact-height", "100000", "-o",
                    arg(home / "r"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"compress", "-o", arg(home / "out"), arg(home / "r" / "photo.pluffRecipe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("100000 × 100000"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));
}

struct UsageCase {
    const char* name;
    std::vector<const char*> arguments;
    int exitCode;
    const char* inOutput;
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitCodes) {
    QStringList arguments;
    for (const char* a : GetParam().arguments) arguments << QString::fromUtf8(a);
    Result r = run(arguments);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(GetParam().inOutput), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(UsageCase{"no_command", {}, 2, "subcommand"},
                      UsageCase{"help", {"--help"}, 0, "open"},
                      UsageCase{"compress_help", {"compress", "--help"}, 0, "--png-optimization"},
                      UsageCase{"edit_metadata_help", {"edit-metadata", "--help"}, 0, "--capture-date"},
                      // Edited plain images keep nothing else of their own: the help says so.
                      UsageCase{"edit_metadata_help_says_what_stays", {"edit-metadata", "--help"}, 0,
                                "keep none of their own metadata"},
                      // A folder is read flat, and a recipe is as large as its photo: the help says both.
                      UsageCase{"help_says_subfolders_are_not_read", {"compress", "--help"}, 0, "subfolders aren’t read"},
                      UsageCase{"help_says_recipes_copy_their_image", {"--help"}, 0, "holds a copy of its image"},
                      UsageCase{"unknown_format", {"compress", "--format", "bmp", "x.jpg"}, 2, "bmp"},
                      UsageCase{"bad_quality", {"compress", "--quality", "great", "x.jpg"}, 2, "--quality"},
                      UsageCase{"no_files", {"resize"}, 2, "files"},
                      UsageCase{"missing_file", {"rotate", "/nonexistent/x.jpg"}, 1, "couldn’t be found"},
                      UsageCase{"bad_date", {"edit-metadata", "--date", "soon", "x.jpg"}, 2, "--date"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, EditActionsPassRecipesOnUnderTheFirstName) {
    auto input = jpegFixture(home / "in" / "photo.jpg");
    Result r = run({"crop", "--ratio", "16:9", "--position", "center", "-o", arg(home / "a"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{(home / "a" / "photo.pluffRecipe").string()});
    r = run({"adjust", "--sepia", "50", "-o", arg(home / "b"), arg(home / "a" / "photo.pluffRecipe")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    PluffRecipe recipe = PluffRecipe::decode([&] {
        std::string text = test::readFile(home / "b" / "photo.pluffRecipe");
        return Bytes(text.begin(), text.end());
    }());
    EXPECT_EQ(recipe.filename, "photo.jpg");
    EXPECT_EQ(recipe.params.crop.ratio, "16:9");
    EXPECT_DOUBLE_EQ(recipe.params.adjustments.sepia(), 0.5);
    EXPECT_EQ(test::readFile(input), std::string(recipe.imageData.begin(), recipe.imageData.end()));
}

// regression: "approximate" wrote the source's position, rounded, into images whose location the
// recipe removes; it rounds only a position the images keep.
TEST_F(Cli, ApproximateLocationNeedsTheLocationKept) {
    auto bytes = jpegData(test::solidImage(16, 12, {10, 200, 30, 255}), 0.9, false, parseJson(R"({
        "{GPS}": {"Latitude": 51.50735, "LatitudeRef": "N", "Longitude": 0.12776, "LongitudeRef": "W", "Altitude": 35},
        "{TIFF}": {"Make": "Acme"}})"));
    const fs::path input = home / "in" / "photo.jpg";
    test::writeFile(input, std::string(bytes->begin(), bytes->end()));

    ASSERT_EQ(run({"edit-metadata", "--location", "approximate", "-o", arg(home / "a"), arg(input)}).exitCode, 0);
    ASSERT_EQ(run({"compress", "--format", "webp", "-o", arg(home / "a"), arg(home / "a" / "photo.pluffRecipe")}).exitCode, 0);
    EXPECT_FALSE(nestedDict(readImageProperties(home / "a" / "photo.webp"), kCGImagePropertyGPSDictionary));

    ASSERT_EQ(run({"choose-metadata", "--gps", "-o", arg(home / "b"), arg(input)}).exitCode, 0);
    ASSERT_EQ(run({"edit-metadata", "--location", "approximate", "-o", arg(home / "c"), arg(home / "b" / "photo.pluffRecipe")})
                  .exitCode, 0);
    ASSERT_EQ(run({"compress", "--format", "webp", "-o", arg(home / "c"), arg(home / "c" / "photo.pluffRecipe")}).exitCode, 0);
    const PropertyDict written = readImageProperties(home / "c" / "photo.webp");
    ASSERT_TRUE(nestedDict(written, kCGImagePropertyGPSDictionary));
    const PropertyDict& gps = written[std::string(kCGImagePropertyGPSDictionary)];
    EXPECT_NEAR(gps.value("Latitude", 0.0), 51.51, 1e-6);
    EXPECT_NEAR(gps.value("Longitude", 0.0), 0.13, 1e-6);
    EXPECT_EQ(gps.value("LongitudeRef", ""), "W");
    EXPECT_FALSE(gps.contains("Altitude"));
}

// The one output a command wrote into `folder`.
fs::path onlyOutput(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
}

// regression: a right-to-left override in a file name ("abc\u202Egpj.jpg" shows as "abcjpg.jpg"
// reversed into "abcgpj") stayed in the names of the recipe and of the image written from it.
TEST_F(Cli, OutputNamesDropBidirectionalControls) {
    const std::string tricky = "abc\u202Egpj\u2066x\u2069";
    const fs::path input = jpegFixture(home / "in" / (tricky + ".jpg"));
    const Result edited = run({"rotate", "--rotation", "right", "-o", arg(home / "recipes"), arg(input)});
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    const fs::path recipe = onlyOutput(home / "recipes");
    EXPECT_EQ(recipe.filename().string(), "abcgpjx.pluffRecipe");
    int outputs = 0;
    for (const fs::path& source : {input, recipe}) {
        const fs::path out = home / ("out-" + std::to_string(outputs++));
        const Result r = run({"compress", "-o", arg(out), arg(source)});
        ASSERT_EQ(r.exitCode, 0) << source << r.err;
        EXPECT_EQ(onlyOutput(out).filename().string(), "abcgpjx.jpg") << source;
    }
}

test::ReadBack readBackFile(const fs::path& path) {
    const std::string text = test::readFile(path);
    return test::readBack(Bytes(text.begin(), text.end()));
}

// regression: `compress -f png` wrote a 16-bit gradient of 4,096 levels as 8 bits (256 levels).
// Every lossless PNG choice keeps each sample.
TEST_F(Cli, LosslessPngKeepsSixteenBits) {
    const fs::path input = home / "in" / "g.png";
    fs::create_directories(input.parent_path());
    const vips::VImage gradient = (vips::VImage::xyz(2, 4096)[1] * 16).cast(VIPS_FORMAT_USHORT);
    gradient.pngsave(input.c_str(), vips::VImage::option()->set("bitdepth", 16));
    for (const char* optimisation : {"oxipng", "none", "zopfli", "crush"}) {
        SCOPED_TRACE(optimisation);
        const fs::path out = home / "out" / optimisation;
        Result r = run({"compress", "-f", "png", "--png-optimization", optimisation, "-o", arg(out), arg(input)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const vips::VImage written = vips::VImage::new_from_file(onlyOutput(out).c_str());
        EXPECT_EQ(written.format(), VIPS_FORMAT_USHORT);
        EXPECT_EQ((written[0] - gradient).abs().max(), 0);
    }
}

// regression: through the palette a chart's purple bar came out as a dither of far colours and
// its green bar slate-blue. A picture of at most 256 colours keeps every pixel; quality plays no
// part in the palette, and the help says so.
TEST_F(Cli, PalettePngKeepsAFewColourPictureExactly) {
    const fs::path input = home / "in" / "chart.png";
    fs::create_directories(input.parent_path());
    Image chart = test::makeImage(120, 80, [](std::int64_t x, std::int64_t y) {
        if (y > 70) return test::Rgba{0, 0, 0, 255};
        if (x >= 10 && x < 40 && y > 20) return test::Rgba{160, 100, 200, 255};
        if (x == 40 && y > 20) return test::Rgba{208, 178, 228, 255}; // the bar's antialiased edge
        if (x >= 60 && x < 90 && y > 35) return test::Rgba{60, 170, 80, 255};
        if (x >= 100 && (x + y) % 7 < 2) return test::Rgba{std::uint8_t(40 * ((x + y) % 7)), 60, 60, 255};
        return test::Rgba{255, 255, 255, 255};
    });
    auto bytes = pngData(chart, 1, {});
    test::writeFile(input, std::string(bytes->begin(), bytes->end()));
    std::vector<std::string> files;
    for (const char* quality : {"50", "80", "95"}) {
        const fs::path out = home / "out" / quality;
        Result r = run({"compress", "-f", "png", "--png-optimization", "pngquant", "-q", quality, "-o", arg(out), arg(input)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        files.push_back(test::readFile(onlyOutput(out)));
        const vips::VImage written = vips::VImage::new_from_file(onlyOutput(out).c_str());
        const vips::VImage original = vips::VImage::new_from_file(input.c_str());
        EXPECT_EQ((written.extract_band(0, vips::VImage::option()->set("n", 3)) -
                   original.extract_band(0, vips::VImage::option()->set("n", 3)))
                      .abs()
                      .max(),
                  0);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[1], files[2]);
    Result help = run({"compress", "--help"});
    EXPECT_NE(help.out.find("pngquant's palette follows the picture alone"), std::string::npos) << help.out;
}

// A camera file as an editor, Windows and an older program with Latin-1 IPTC leave it, through
// the commands a user runs: keeping everything keeps the editors' structs, the user comment, the
// maker's notes and the IPTC texts (as UTF-8) in every format, and a shift moves XMP's date too.
TEST_F(Cli, TaggedFilesKeepWhatTheUserKeeps) {
    test::Tags tags = test::cameraTags();
    tags.iptc = [](Exiv2::IptcData& i) {
        i["Iptc.Application2.ObjectName"] = "Caf\xe9";
        i["Iptc.Application2.City"] = "Z\xfcrich";
    };
    const fs::path input = test::writeTaggedJpeg(home / "in" / "photo.jpg", tags);
    Result r = run({"choose-metadata", "--gps", "--camera", "--date-time", "--author", "--other", "-o", arg(home / "kept"),
                    arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"edit-metadata", "--capture-date", "shift", "--days", "1", "-o", arg(home / "shifted"),
             arg(home / "kept" / "photo.pluffRecipe")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* format : {"jpeg", "png", "tiff", "webp", "heic", "avif", "jpegXL"}) {
        SCOPED_TRACE(format);
        const fs::path folder = home / "out" / format;
        r = run({"compress", "--format", format, "-o", arg(folder), arg(home / "shifted" / "photo.pluffRecipe")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const test::ReadBack back = readBackFile(onlyOutput(folder));
        EXPECT_EQ(test::xmpText(back, "Xmp.xmpMM.History[1]/stEvt:action"), "saved");
        EXPECT_EQ(test::xmpText(back, "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City"), "London");
        EXPECT_EQ(test::xmpText(back, "Xmp.mwg-rs.Regions/mwg-rs:RegionList[1]/mwg-rs:Name"), "Ann");
        EXPECT_EQ(test::xmpText(back, "Xmp.dc.title"), R"(lang="x-default" Tower)");
        EXPECT_EQ(test::xmpText(back, "Xmp.dc.creator"), "Ann Author");
        EXPECT_EQ(test::xmpText(back, "Xmp.photoshop.City"), "London");
        EXPECT_EQ(test::exifText(back, "Exif.Canon.LensModel"), "EF24-105mm f/4L IS USM");
        EXPECT_NE(test::exifText(back, "Exif.Photo.UserComment").find("Grüße aus London"), std::string::npos);
        EXPECT_EQ(test::exifText(back, "Exif.Photo.DateTimeOriginal"), "2023:07:15 18:30:00");
        EXPECT_EQ(test::xmpText(back, "Xmp.photoshop.DateCreated"), "2023-07-15T18:30:00");
        if (std::string(format) == "jpeg" || std::string(format) == "tiff") {
            EXPECT_EQ(test::iptcText(back, "Iptc.Application2.City"), "Z\u00fcrich");
            EXPECT_EQ(test::iptcText(back, "Iptc.Application2.ObjectName"), "Caf\u00e9");
        }
    }
}

// regression: a phone's HEIC, an AVIF or a JPEG XL came out with none of its metadata, as exiv2
// does not read those files.
TEST_F(Cli, HeifAndJpegXLSourcesKeepTheirMetadata) {
    const PropertyDict tagged = readImageProperties(test::writeTaggedJpeg(home / "tagged.jpg", test::cameraTags()));
    const Image picture = test::solidImage(16, 12, {10, 200, 30, 255});
    const std::pair<const char*, std::optional<Bytes>> sources[] = {{"photo.heic", heifData(picture, 0.8, tagged)},
                                                                   {"photo.avif", avifData(picture, 0.8, 0.2, tagged)},
                                                                   {"photo.jxl", jpegXLData(picture, 0.8, tagged)}};
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bytes);
        const fs::path input = home / "in" / name;
        test::writeFile(input, std::string(bytes->begin(), bytes->end()));
        const fs::path kept = home / "kept" / name, out = home / "out" / name;
        Result r = run({"choose-metadata", "--gps", "--camera", "--date-time", "--author", "--other", "-o", arg(kept),
                        arg(input)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({"compress", "--format", "jpeg", "-o", arg(out), arg(onlyOutput(kept))});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const test::ReadBack back = readBackFile(onlyOutput(out));
        EXPECT_EQ(test::exifText(back, "Exif.Image.Model"), "Canon EOS 5D");
        EXPECT_EQ(test::exifText(back, "Exif.GPSInfo.GPSLatitudeRef"), "N");
        EXPECT_EQ(test::exifText(back, "Exif.Photo.DateTimeOriginal"), "2023:07:14 18:30:00");
        EXPECT_EQ(test::xmpText(back, "Xmp.dc.title"), R"(lang="x-default" Tower)");
        EXPECT_EQ(test::xmpText(back, "Xmp.xmpMM.History[1]/stEvt:action"), "saved");
    }
}

TEST_F(Cli, ChainedRecipesRenderLikeOnePreset) {
    auto input = jpegFixture(home / "in" / "photo.jpg");
    ASSERT_EQ(run({"resize", "--mode", "longestSide", "--longest-side", "32", "-o", arg(home / "a"), arg(input)}).exitCode, 0);
    ASSERT_EQ(run({"rotate", "--rotation", "right", "-o", arg(home / "b"), arg(home / "a" / "photo.pluffRecipe")}).exitCode, 0);
    Result chained = run({"compress", "--format", "png", "-o", arg(home / "c"), arg(home / "b" / "photo.pluffRecipe")});
    ASSERT_EQ(chained.exitCode, 0) << chained.err;

    ProcessParams settings;
    ResizeOptions resize;
    resize.longestSide = 32;
    applyResize(settings, resize);
    applyRotate(settings, ShortcutRotation::right, false);
    CompressOptions compress;
    compress.format = CompressionFormat::png;
    applyCompress(settings, "public.jpeg", compress);
    Preset preset = Preset::make("Small PNG", settings);
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({preset}, home / "data" / "Pluff" / "presets.json"));

    Result direct = run({"preset", "--preset", "Small PNG", "-o", arg(home / "d"), arg(input)});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;

    test::Pixels a(Image::load(home / "c" / "photo.png"));
    test::Pixels b(Image::load(home / "d" / "photo.png"));
    ASSERT_EQ(a.width(), 24);
    ASSERT_EQ(a.height(), 32);
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    EXPECT_EQ(a.buffer.bytes, b.buffer.bytes);
}

// regression: the preset command left "{{preset}}" and "{{folder}}" empty in the file name and the
// metadata title, so it named the same output differently from the window.
TEST_F(Cli, APresetNamesItsFilesAsTheWindowDoes) {
    const fs::path input = jpegFixture(home / "Trip" / "gps.jpg");
    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{original}}{{number:3}}{{preset}}{{folder}}{{date}}_end");
    settings.metadata.setMode(MetadataMode::custom);
    settings.metadata.write.titleSource = MetadataWriteParams::TitleSource::newName;
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({Preset::make("Web Test", settings)}, home / "data" / "Pluff" / "presets.json"));

    const Result r = run({"preset", "-p", "Web Test", "-o", arg(home / "out"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path written = onlyOutput(home / "out");

    // The name the window plans for the same file in an export with that preset chosen.
    const auto item = Item::make(VolatileFileURL::makeForSource(input));
    const std::vector<std::shared_ptr<Item>> items{item};
    ExportSettings exportSettings;
    exportSettings.item = settings.effective();
    ExportBatch batch;
    batch.date = std::chrono::system_clock::now();
    batch.presetName = "Web Test";
    const std::optional<std::vector<int>> indices;
    const std::string noFolders;
    const CaptureDateReader noDates;
    const auto plan = planExport({items, exportSettings, indices, noFolders, batch, noDates});
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(written.filename().string(), plan.front().filename + ".jpg");
    EXPECT_TRUE(written.filename().string().starts_with("gps001Web TestTrip")) << written;

    // The title is the new name in title case.
    std::string title = test::xmpText(readBackFile(written), "Xmp.dc.title");
    std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(title.find("gps001web testtrip"), std::string::npos) << title;
}

// regression: with "All text" on, the box over a line of text beside a drawing reached some
// 300 px left of the text, over the drawing, in the written file.
TEST_F(Cli, AllTextCoversTheTextBesideADrawingAndNotTheDrawing) {
    initImageLayer();
    constexpr int width = 1400, height = 400, textLeft = 420, textTop = 180;
    vips::VImage text =
        vips::VImage::text("Meeting notes for Tuesday", vips::VImage::option()->set("font", "DejaVu Sans 28"));
    vips::VImage ink = vips::VImage::black(width, height).insert(text, textLeft, textTop);
    const std::vector<double> white{255};
    for (int i = 0; i < 12; ++i) ink.draw_line(white, 60 + i * 25, 160 + (i % 3) * 20, 80 + i * 25, 230 - (i % 2) * 30);
    ink.draw_circle(white, 200, 200, 60);
    // Dark ink on white paper.
    vips::VImage paper = ink.linear(-1.0, 255.0).cast(VIPS_FORMAT_UCHAR);
    const fs::path input = home / "in" / "notes.png";
    fs::create_directories(input.parent_path());
    paper.colourspace(VIPS_INTERPRETATION_sRGB).pngsave(input.c_str());

    ProcessParams settings;
    settings.redact.enabled = true;
    settings.redact.detectAllText = true;
    CompressOptions compress;
    compress.format = CompressionFormat::png;
    applyCompress(settings, "public.png", compress);
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({Preset::make("Private", settings)}, home / "data" / "Pluff" / "presets.json"));
    const Result r = run({"preset", "-p", "Private", "-o", arg(home / "out"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::Pixels written(Image::load(home / "out" / "notes.png"));
    ASSERT_EQ(written.width(), width);

    // The line is under one opaque box; the drawing beside it is as it was.
    const test::Pixels given(Image::load(input));
    const int middle = textTop + text.height() / 2;
    const test::Rgba box = written.at(textLeft + text.width() / 2, middle);
    EXPECT_FALSE(test::near(box, {255, 255, 255, 255}, 8));
    int covered = 0;
    for (int x = textLeft + 2; x < textLeft + text.width() - 2; ++x) covered += test::near(written.at(x, middle), box, 8);
    EXPECT_GT(covered, 0.98 * (text.width() - 4)) << "the text is under the box";
    int changed = 0;
    for (int y = textTop - 40; y < textTop + text.height() + 40; ++y)
        for (int x = 40; x < textLeft - 30; ++x) changed += !test::near(written.at(x, y), given.at(x, y), 8);
    EXPECT_EQ(changed, 0) << "the drawing beside the text is not covered";
    if (HasFailure()) {
        fs::copy_file(input, test::outputDir() / "all-text-given.png", fs::copy_options::overwrite_existing);
        fs::copy_file(home / "out" / "notes.png", test::outputDir() / "all-text-written.png", fs::copy_options::overwrite_existing);
    }
}

// The analyses load OpenCV, Tesseract and ZXing on first use: a batch that analyses nothing
// never loads them, and one whose module is missing still writes its images, saying once why.
TEST_F(Cli, TheAnalysisModuleIsLoadedOnlyForAnAnalysis) {
    auto a = jpegFixture(home / "in" / "a.jpg");
    auto b = jpegFixture(home / "in" / "b.jpg");
    ASSERT_EQ(run({"crop", "--position", "smart", "-o", arg(home / "smart"), arg(a), arg(b)}).exitCode, 0);
    const std::string module = "libPluffDetectors.so";

    QProcessEnvironment traced = environment();
    traced.insert("LD_DEBUG", "files");
    Result plain = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "plain"), arg(a)}, traced);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err.find(module), std::string::npos);
    EXPECT_EQ(plain.err.find("libopencv_core"), std::string::npos);
    Result smart = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "analysed"), arg(home / "smart")}, traced);
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    EXPECT_NE(smart.err.find(module), std::string::npos);

    // PluffCore alone in a folder the loader looks in first: its module is not beside it.
    const fs::path alone = home / "alone";
    fs::create_directories(alone);
    fs::copy_file(PLUFF_CORE_PATH, alone / PLUFF_CORE_SONAME);
    QProcessEnvironment without = environment();
    without.insert("LD_LIBRARY_PATH", arg(alone));
    Result missing = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "missing"), arg(home / "smart")}, without);
    ASSERT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_TRUE(fs::exists(home / "missing" / "a.jpg"));
    EXPECT_TRUE(fs::exists(home / "missing" / "b.jpg"));
    const std::string says = "Image analysis is unavailable: its module could not be loaded (" + (alone / module).string();
    const auto first = missing.err.find(says);
    EXPECT_NE(first, std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find(says, first + 1), std::string::npos) << missing.err;
}

TEST_F(Cli, APresetDrawsTheEffectOfAnInstalledPack) {
    auto input = jpegFixture(home / "in" / "photo.jpg");
    ProcessParams settings;
    settings.effects.enabled = true;
    settings.effects.intensity = 1.0;
    settings.effects.filter = "Brighter";
    settings.effects.effect = EffectChoice("brighter");
    CompressOptions compress;
    compress.format = CompressionFormat::png;
    applyCompress(settings, "public.jpeg", compress);
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({Preset::make("Bright", settings)}, home / "data" / "Pluff" / "presets.json"));

    // No pack holds the effect yet: it draws nothing.
    Result r = run({"preset", "-p", "Bright", "-o", arg(home / "plain"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    brighterPack(packsFolder() / "Looks.pluffEffectPack");

    r = run({"preset", "-p", "Bright", "-o", arg(home / "drawn"), arg(input)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::Pixels plain(Image::load(home / "plain" / "photo.png"));
    test::Pixels drawn(Image::load(home / "drawn" / "photo.png"));
    ASSERT_EQ(plain.buffer.bytes.size(), drawn.buffer.bytes.size());
    auto sum = [](const test::Pixels& p) {
        std::uint64_t total = 0;
        for (auto byte : p.buffer.bytes) total += byte;
        return total;
    };
    EXPECT_GT(sum(drawn), sum(plain) + sum(plain) / 10) << "an exposure step of one stop brightens the picture";
}

TEST_F(Cli, PresetsAreFoundByIdentifierOrByAUniqueName) {
    Preset first = Preset::make("Web", ProcessParams());
    Preset second = Preset::make("Web", ProcessParams());
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({first, second}, home / "data" / "Pluff" / "presets.json"));
    auto input = jpegFixture(home / "in" / "photo.jpg");

    Result r = run({"preset", "-p", "Gone", "-o", arg(home / "out"), "/nonexistent/input.jpg"});
    EXPECT_EQ(r.exitCode, 1);
    // Reported before any input is read: the missing input is never mentioned.
    EXPECT_NE(r.err.find("The preset “Gone” couldn’t be found. It may have been renamed or deleted in Pluff."),
              std::string::npos)
        << r.err;

    r = run({"preset", "-p", "Web", "-o", arg(home / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Several presets"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(home / "out"));

    r = run({"preset", "-p", QString::fromStdString(second.id), "-o", arg(home / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"presets"});
    EXPECT_EQ(lines(r.out).size(), 2u);
}

// regression: with no presets file (a fresh account) listing the presets failed.
TEST_F(Cli, NoPresetsFileMeansNoPresets) {
    Result r = run({"presets"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = run({"preset", "-p", "Web", "-o", arg(home / "out"), arg(jpegFixture(home / "in" / "photo.jpg"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The preset “Web” couldn’t be found."), std::string::npos) << r.err;

    test::writeFile(home / "data" / "Pluff" / "presets.json", "{damaged");
    r = run({"presets"});
    EXPECT_EQ(r.exitCode, 1) << "a damaged file is reported, not read as none";
}

// regression: a preset with one value of the wrong type was left out without a word ("presets"
// listed nothing and succeeded, "preset -p" said it was not there); a file cut short was reported
// in the JSON library's words without naming the file; an empty file failed.
TEST_F(Cli, PresetsFileProblemsNameTheFileAndWhatIsWrong) {
    const fs::path file = home / "data" / "Pluff" / "presets.json";
    fs::create_directories(file.parent_path());
    Preset good = Preset::make("Good", ProcessParams());
    Json broken = Json(Preset::make("Web", ProcessParams()));
    broken["settings"]["compression"]["quality"] = "high";
    const std::string bytes = dumpJson(Json::array({broken, Json(good)}));
    test::writeFile(file, bytes);
    auto input = jpegFixture(home / "in" / "photo.jpg");

    Result r = run({"presets"});
    EXPECT_EQ(r.exitCode, 1) << "the list is not whole";
    EXPECT_EQ(r.out, good.id + "\tGood\n");
    EXPECT_NE(r.err.find("The preset “Web” in “" + file.string() + "” couldn’t be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("“quality”"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;

    r = run({"preset", "-p", "Web", "-o", arg(home / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The preset “Web” in “" + file.string() + "” couldn’t be read"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("renamed or deleted"), std::string::npos) << r.err;
    r = run({"preset", "-p", "Good", "-o", arg(home / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 0) << "the readable presets still work: " << r.err;
    EXPECT_NE(r.err.find("“Web”"), std::string::npos) << "with a word about the one left out: " << r.err;
    EXPECT_EQ(test::readFile(file), bytes) << "reading never writes";

    test::writeFile(file, bytes.substr(0, bytes.size() / 2));
    r = run({"presets"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("“" + file.string() + "”"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it ends too soon"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;

    // Saving presets again sets the damaged file aside first.
    const std::string damaged = test::readFile(file);
    ASSERT_TRUE(Presets::write({good}, file));
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        kept |= entry.path().filename().string().starts_with("presets (unreadable ") && test::readFile(entry.path()) == damaged;
    EXPECT_TRUE(kept);

    for (const char* empty : {"", " \n"}) {
        test::writeFile(file, empty);
        r = run({"presets"});
        EXPECT_EQ(r.exitCode, 0) << "an empty file holds no presets: " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The window program, offscreen, in the scratch home; ended when the test ends.
class RunningPluff {
public:
    explicit RunningPluff(const QProcessEnvironment& environment, const fs::path& socket,
                          const QStringList& arguments = {}) {
        process_.setProcessEnvironment(environment);
        process_.start(PLUFF_APP_PATH, arguments);
        process_.waitForStarted(10000);
        for (int i = 0; i < 300 && !fs::exists(socket); ++i) QThread::msleep(100);
    }
    ~RunningPluff() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() { return process_.state() == QProcess::Running; }
    // What the program wrote to stderr so far.
    std::string errors() {
        process_.waitForReadyRead(0);
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }
    // Waits until the program has written `text` to stderr (ten seconds at most); whether it has.
    bool waitForError(const std::string& text) {
        QDeadlineTimer deadline(10000);
        while (errors().find(text) == std::string::npos && !deadline.hasExpired())
            process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        return errors().find(text) != std::string::npos;
    }
    // Asks the program to quit, as the end of the session does; whether it ended well in time.
    bool quit(int milliseconds = 10000) {
        process_.terminate();
        return process_.waitForFinished(milliseconds) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

private:
    QProcess process_;
    std::string errors_;
};

// regression: a user could not turn the debug log on, and every launch of the window program
// logged an error for the update feed this build does not have.
TEST_F(Cli, VerboseOrPLUFF_LOGShowTheDebugLog) {
    const auto photo = jpegFixture(home / "in" / "a.jpg");
    const std::string encoded = "[Encoding] debug: Rendered and encoded 64×48 as JPEG: ";
    Result quiet = run({"compress", "-o", arg(home / "quiet"), arg(photo)});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("debug:"), std::string::npos) << quiet.err;

    // --verbose before or after the command, or the environment.
    for (const QStringList& arguments : {QStringList{"--verbose", "compress", "-o", arg(home / "v1"), arg(photo)},
                                         QStringList{"compress", "--verbose", "-o", arg(home / "v2"), arg(photo)}}) {
        Result verbose = run(arguments);
        EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
        EXPECT_NE(verbose.err.find(encoded), std::string::npos) << verbose.err;
    }
    QProcessEnvironment env = environment();
    env.insert("PLUFF_LOG", "debug");
    Result named = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "env"), arg(photo)}, env);
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_NE(named.err.find(encoded), std::string::npos) << named.err;
    env.insert("PLUFF_LOG", "error");
    Result fewer = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "fewer"), arg(photo)}, env);
    EXPECT_EQ(fewer.err.find("debug:"), std::string::npos) << fewer.err;
    env.insert("PLUFF_LOG", "loud");
    Result unknown = test::runProgram(PLUFF_CLI_PATH, {"compress", "-o", arg(home / "unknown"), arg(photo)}, env);
    EXPECT_EQ(unknown.exitCode, 0) << unknown.err;
    EXPECT_NE(unknown.err.find("PLUFF_LOG=“loud” names no log level"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.err.find("debug:"), std::string::npos) << unknown.err;

    // The window program: quiet about the feed it has none of; with --verbose it says so in passing.
    // Each is quit once it has answered an `open`, so once it runs its event loop.
    {
        RunningPluff pluff(environment(), socket());
        ASSERT_TRUE(pluff.running());
        ASSERT_EQ(run({"open", arg(photo)}).exitCode, 0);
        ASSERT_TRUE(pluff.quit());
        EXPECT_EQ(pluff.errors().find("error"), std::string::npos) << pluff.errors();
    }
    std::error_code ended;
    fs::remove(socket(), ended); // what the ended copy may leave; the next one is waited for by its own
    RunningPluff verbose(environment(), socket(), {"--verbose"});
    ASSERT_TRUE(verbose.running());
    ASSERT_EQ(run({"open", arg(photo)}).exitCode, 0);
    ASSERT_TRUE(verbose.quit());
    EXPECT_NE(verbose.errors().find("[Updates] debug: No update feed is configured"), std::string::npos) << verbose.errors();
    EXPECT_EQ(verbose.errors().find("Ignored the unknown option"), std::string::npos) << verbose.errors();
}

TEST_F(Cli, OpenHandsFilesToTheRunningWindow) {
    RunningPluff pluff(environment(), socket());
    ASSERT_TRUE(pluff.running());
    ASSERT_TRUE(fs::exists(socket()));
    EXPECT_EQ(fs::status(socketFolder()).permissions(), fs::perms::owner_all);

    auto photo = jpegFixture(home / "in" / "photo.jpg");
    Result r = run({"open", arg(photo)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Opened 1 of 1"), std::string::npos) << r.err;

    // A recipe opens as its image, through a temporary copy.
    ASSERT_EQ(run({"rotate", "-o", arg(home / "r"), arg(photo)}).exitCode, 0);
    r = run({"open", arg(home / "r" / "photo.pluffRecipe")});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // A second launch of the window program hands its files over and ends.
    r = run({arg(photo)}, PLUFF_APP_PATH);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    test::writeFile(home / "in" / "bad.pluffRecipe", "damaged");
    r = run({"open", arg(photo), arg(home / "in" / "bad.pluffRecipe")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Pluff couldn’t read the edits"), std::string::npos) << r.err;
}

TEST_F(Cli, OpeningAPackFileInstallsIt) {
    RunningPluff pluff(environment(), socket());
    ASSERT_TRUE(pluff.running());
    brighterPack(home / "in" / "Looks.pluffEffectPack");
    test::writeFile(home / "in" / "Broken.pluffEffectPack", "not a pack");

    // Handed to the running window by a second launch, alone: installed, with nothing imported.
    Result r = run({arg(home / "in" / "Looks.pluffEffectPack")}, PLUFF_APP_PATH);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const fs::path installed = packsFolder() / "Looks.pluffEffectPack";
    for (int i = 0; i < 200 && !fs::exists(installed); ++i) QThread::msleep(50);
    ASSERT_TRUE(fs::exists(installed));
    EXPECT_EQ(test::readFile(installed), test::readFile(home / "in" / "Looks.pluffEffectPack"));
    EXPECT_EQ(PluffPack::open(installed, PackLocation::installed, currentPackSealingKey())->id(), "looks");
    EXPECT_TRUE(pluff.running());

    // A file that won't open is never copied in.
    // The second launch ends only once the running window has answered, and the window answers
    // after it has tried to install what it was handed: nothing is left to wait for.
    r = run({arg(home / "in" / "Broken.pluffEffectPack")}, PLUFF_APP_PATH);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(packsFolder() / "Broken.pluffEffectPack"));
    EXPECT_TRUE(pluff.running());
}

TEST_F(Cli, APreviewLinkDownloadsItsPackFromUnderThePreviewAddress) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{404, "no such pack", "text/plain"};
    });
    writeSettings(home.path(), {{"effectPackPreviewBaseURL", server.baseURL() + "/previews"}});
    RunningPluff pluff(environment(), socket());
    ASSERT_TRUE(pluff.running());

    // Handed to the running window by a second launch with the link alone.
    Result r = run({"zorizuze://effectsPreviewPack/Film%20Looks"}, PLUFF_APP_PATH);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(test::runEventsUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(server.requests()[0].target, "/previews/Film%20Looks");
    EXPECT_TRUE(pluff.running());
}

// The window program describes what it opens with the model server its settings name: the server
// is probed, then asked once for the file name, with the picture shrunk to 1600 pixels at most.
TEST_F(Cli, TheWindowAsksTheModelServerItsSettingsNameToDescribeAnOpenedPhoto) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path() == "/v1/models") return test::HttpResponse{200, R"({"data":[{"id":"vision"}]})"};
        return test::HttpResponse{
            200, R"({"choices":[{"message":{"role":"assistant","content":"{\"filenameSlug\":\"harbour-at-dusk\"}"}}]})"};
    });
    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{describe}}");
    writeSettings(home.path(), {{"describeServerURLKey", server.baseURL()},
                                {"settingsKey", QString::fromStdString(settings.rawValue())}});
    RunningPluff pluff(environment(), socket());
    ASSERT_TRUE(pluff.running());
    auto photo = jpegFixture(home / "in" / "photo.jpg", 2400, 1200);
    // pluff-cli runs on a thread of its own: this thread serves the fake server meanwhile, which
    // the window probes as soon as the photo arrives.
    std::atomic<bool> opened{false};
    Result r;
    std::thread open([&] {
        r = run({"open", arg(photo)});
        opened = true;
    });
    test::runEventsUntil([&] { return opened.load(); }, std::chrono::seconds(120));
    open.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto posts = [&] {
        std::vector<test::HttpRequest> found;
        for (const auto& request : server.requests())
            if (request.path() == "/v1/chat/completions") found.push_back(request);
        return found;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return !posts().empty(); }, std::chrono::seconds(60)));
    test::runEventsFor(std::chrono::milliseconds(500));
    EXPECT_EQ(posts().size(), 1u) << "one question: the file name";
    EXPECT_EQ(server.requests().front().path(), "/v1/models") << "the server is probed first";
    const QJsonObject body = QJsonDocument::fromJson(posts().front().body).object();
    QString url;
    for (const auto& part : body["messages"].toArray()[1].toObject()["content"].toArray())
        if (part.toObject()["type"].toString() == "image_url") url = part.toObject()["image_url"].toObject()["url"].toString();
    const QString prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(url.startsWith(prefix));
    const QByteArray jpeg = QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
    const auto info = Image::probe(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), std::size_t(jpeg.size())));
    EXPECT_EQ(info.size.width, 1600);
    EXPECT_EQ(info.size.height, 800);
    EXPECT_TRUE(pluff.running());
}

// The window program that listens on a socket, found by the socket's peer; ended when this goes.
// For a copy this test did not start itself (one that `pluff-cli open` started).
class ListeningPluff {
public:
    explicit ListeningPluff(const fs::path& socket) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ucred peer{};
        socklen_t length = sizeof peer;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
            pid_ = peer.pid;
        if (fd >= 0) ::close(fd);
    }
    ~ListeningPluff() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && alive(); ++i) QThread::msleep(50);
        if (alive()) ::kill(pid_, SIGKILL);
    }
    bool found() const { return pid_ > 0; }

private:
    bool alive() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    }
    pid_t pid_ = -1;
};

// regression: the window that `open` started cleared the recipe's image away before taking it.
TEST_F(Cli, OpenStartsTheWindowWhenNoneRunsAndItTakesARecipesImage) {
    auto photo = jpegFixture(home / "in" / "photo.jpg");
    ASSERT_EQ(run({"rotate", "-o", arg(home / "r"), arg(photo)}).exitCode, 0);

    Result r = run({"open", arg(home / "r" / "photo.pluffRecipe")});
    ListeningPluff started(socket());
    EXPECT_TRUE(started.found()) << "the window program runs on";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Opened 1 of 1"), std::string::npos) << r.err;
    // The answer counts only images that were there when the window took them; once imported,
    // what was handed over goes.
    auto handedOver = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(home / ("pluff-shortcuts-" + std::to_string(::getuid()))))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    };
    for (int i = 0; i < 400 && !handedOver().empty(); ++i) QThread::msleep(50);
    EXPECT_TRUE(handedOver().empty()) << handedOver().front();
}

// regression: every working copy went to the runtime folder, which a desktop keeps in memory (a
// tenth of it or so): a thousand photos filled it.
TEST_F(Cli, TheWindowKeepsItsWorkingCopiesOnDiskAndOnlyItsSocketInTheRuntimeFolder) {
    const fs::path runtime = home / "run", temporary = home / "tmp";
    fs::create_directories(runtime);
    fs::create_directories(temporary);
    ::chmod(runtime.c_str(), 0700);
    QProcessEnvironment env = environment();
    env.insert("XDG_RUNTIME_DIR", arg(runtime));
    env.insert("TMPDIR", arg(temporary));
    const std::string socketFolderName = "pluff-" + std::to_string(::getuid());
    RunningPluff pluff(env, runtime / socketFolderName / "pluff.socket");
    ASSERT_TRUE(pluff.running());

    const auto photo = jpegFixture(home / "in" / "photo.jpg");
    Result r = test::runProgram(PLUFF_CLI_PATH, {"open", arg(photo)}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Opened 1 of 1 image in Pluff."), std::string::npos) << r.err;
    // The working copy lies in a session folder of the user's alone in the temporary folder.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::recursive_directory_iterator(temporary))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const fs::path session = copies[0].parent_path();
    EXPECT_EQ(session.parent_path(), temporary);
    EXPECT_TRUE(session.filename().string().starts_with("Pluff-")) << session;
    EXPECT_EQ(fs::status(session).permissions(), fs::perms::owner_all);
    EXPECT_EQ(test::readFile(copies[0]), test::readFile(photo));
    // The runtime folder holds the folder of the socket and its lock, nothing else.
    std::vector<std::string> inRuntime;
    for (const auto& entry : fs::directory_iterator(runtime)) inRuntime.push_back(entry.path().filename());
    EXPECT_EQ(inRuntime, std::vector<std::string>{socketFolderName});
}

// regression: with no room for the working copies the window left photos out with no reason, logged
// nothing, and `pluff-cli open` said it had opened them all.
TEST_F(Cli, OpenSaysWhichImagesTheWindowHadNoRoomFor) {
    // Photographs of about 400 KB on a disk that has room for one and a half of them.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    const Image noise = test::makeImage(560, 560, [&](std::int64_t, std::int64_t) {
        return test::Rgba{std::uint8_t(level(random)), std::uint8_t(level(random)), std::uint8_t(level(random)), 255};
    });
    const auto bytes = jpegData(noise, 0.92, false, {});
    ASSERT_TRUE(bytes);
    std::vector<fs::path> photos;
    QStringList arguments{"open"};
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        photos.push_back(home / "in" / name);
        test::writeFile(photos.back(), std::string(bytes->begin(), bytes->end()));
        arguments << arg(photos.back());
    }
    const fs::path temporary = home / "tmp";
    test::SmallDisk disk(temporary, bytes->size() * 3 / 2);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk is not allowed here";
    QProcessEnvironment env = environment();
    env.insert("TMPDIR", arg(temporary));
    RunningPluff pluff(env, socket());
    ASSERT_TRUE(pluff.running());

    Result r = test::runProgram(PLUFF_CLI_PATH, arguments, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string said = "2 images couldn’t be added: not enough room in " + temporary.string();
    EXPECT_NE(r.err.find("Opened 1 of 3 images in Pluff.\n" + said + " (“b.jpg”, “c.jpg”)."), std::string::npos)
        << r.err;
    // The window's log says it too, once.
    ASSERT_TRUE(pluff.waitForError(said)) << pluff.errors();
    EXPECT_EQ(pluff.errors().find(said), pluff.errors().rfind(said)) << pluff.errors();

    // A photograph larger than the whole disk: nothing was opened, and why.
    const Image wide = test::makeImage(1200, 560, [&](std::int64_t, std::int64_t) {
        return test::Rgba{std::uint8_t(level(random)), std::uint8_t(level(random)), std::uint8_t(level(random)), 255};
    });
    const auto large = jpegData(wide, 0.92, false, {});
    ASSERT_GT(large->size(), bytes->size() * 3 / 2);
    test::writeFile(home / "in" / "large.jpg", std::string(large->begin(), large->end()));
    r = test::runProgram(PLUFF_CLI_PATH, {"open", arg(home / "in" / "large.jpg")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Pluff didn’t open any of the images. 1 image couldn’t be added: not enough room in " +
                         temporary.string() + " (“large.jpg”)."),
              std::string::npos)
        << r.err;
}

TEST_F(Cli, OpenRefusesASocketFolderOfAnotherUser) {
    fs::create_directory(socketFolder());
    ASSERT_EQ(::chown(socketFolder().c_str(), 4242, 4242), 0) << "tests run as root";
    auto photo = jpegFixture(home / "in" / "photo.jpg");

    Result r = run({"open", arg(photo)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("isn’t a private folder of yours"), std::string::npos) << r.err;
    EXPECT_TRUE(isEmptyFolder(socketFolder())) << "nothing listens or is sent there";
}

// regression: every rendering run left an empty session folder behind, and the folders of runs
// and windows that died were never cleared.
TEST_F(Cli, RunsLeaveNoSessionFolderAndClearDeadOnes) {
    test::writeFile(home / "Pluff-dead01" / ".pluff-session.lock", ""); // held by no process
    test::writeFile(home / "Pluff-dead01" / "working-copy.png", "x");
    auto input = jpegFixture(home / "in" / "photo.jpg");

    Result r = run({"compress", "-o", arg(home / "out"), arg(input)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sessionFolders().empty()) << sessionFolders().front();
    EXPECT_EQ(run({"rotate", "-o", arg(home / "r"), arg(input)}).exitCode, 0);
    EXPECT_TRUE(sessionFolders().empty());
}

TEST_F(Cli, TheWindowClearsDeadSessionsAtStart) {
    test::writeFile(home / "Pluff-dead02" / ".pluff-session.lock", "");
    test::writeFile(home / "Pluff-dead02" / "working-copy.png", "x");
    RunningPluff pluff(environment(), socket());
    ASSERT_TRUE(pluff.running());
    for (int i = 0; i < 200 && fs::exists(home / "Pluff-dead02"); ++i) QThread::msleep(50);
    EXPECT_FALSE(fs::exists(home / "Pluff-dead02"));
}

// A login launch of the window program processes what lands in its watched folder with the
// folder's preset: named by the model server its settings name, or, with none set up, at once by
// the input's own name. Either output carries the mark of the preset that wrote it.
class WatchedLaunch : public Cli {
protected:
    const fs::path in = home / "In";
    Preset preset = [] {
        ProcessParams settings;
        settings.rename.enabled = true;
        settings.rename.setText("{{describe}}");
        settings.compression.format = CompressionFormat::jpeg;
        return Preset::make("Describe", settings);
    }();

    void SetUp() override {
        fs::create_directories(in);
        const fs::path data = home / "data" / "Pluff";
        fs::create_directories(data);
        ASSERT_TRUE(Presets::write({preset}, data / "presets.json"));
        WatchedFolder folder;
        folder.id = Uuid::random();
        folder.bookmark = makeBookmark(in);
        folder.path = in.string();
        folder.presetID = preset.id;
        test::writeFile(data / WatchedFoldersStore::fileName, encodeWatchedFolders({folder}));
        writeSettings(home.path(), {{WatchedFoldersStore::notifyKey.name, false}});
        // An image there before the first launch is taken as handled: once the ledger holds it,
        // the folder is watched.
        jpegFixture(in / "before.jpg");
    }

    QProcessEnvironment loginEnvironment() const {
        QProcessEnvironment env = environment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + arg(home / "no-bus"));
        return env;
    }

    bool watching() const {
        const fs::path ledger = home / "data" / "Pluff" / "watched-folders-ledger.json";
        return fs::exists(ledger) && test::readFile(ledger).find("before.jpg") != std::string::npos;
    }

    // Copied in as the file manager does: written under its name, then closed.
    void copyIn(const std::string& name) {
        pngFixture(home / name);
        fs::copy_file(home / name, in / name);
    }
};

TEST_F(WatchedLaunch, NamesTheOutputByTheModelServersDescription) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path() == "/v1/models") return test::HttpResponse{200, R"({"data":[{"id":"vision"}]})"};
        return test::HttpResponse{
            200, R"({"choices":[{"message":{"role":"assistant","content":"{\"filenameSlug\":\"red-door\"}"}}]})"};
    });
    writeSettings(home.path(), {{"describeServerURLKey", server.baseURL()}});
    RunningPluff pluff(loginEnvironment(), socket(), {"--background"});
    ASSERT_TRUE(pluff.running());
    ASSERT_TRUE(test::runEventsUntil([&] { return watching(); }, std::chrono::seconds(60))) << "the folder is not watched";

    copyIn("IMG_0001.png");
    const fs::path output = in / "Pluffed" / "red-door.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(output); }, std::chrono::seconds(60)))
        << "no output named by the description";
    EXPECT_EQ(readWatchedMarker(output), preset.id);
    EXPECT_EQ(Image::probe(output).size, (PixelSize{16, 12}));
    EXPECT_EQ(std::distance(fs::directory_iterator(in / "Pluffed"), fs::directory_iterator()), 1) << "and nothing else";
    const auto posts = std::count_if(server.requests().begin(), server.requests().end(),
                                     [](const test::HttpRequest& request) { return request.path() == "/v1/chat/completions"; });
    EXPECT_EQ(posts, 1) << "one question, for the one new image";
    EXPECT_TRUE(pluff.running());
}

// regression: the end of the session (a SIGTERM) killed the program before its ledger was saved,
// so the next launch processed the image again.
TEST_F(WatchedLaunch, EndingTheSessionSavesTheLedgerAndTheNextLaunchProcessesNothingAgain) {
    const fs::path output = in / "Pluffed" / "IMG_0001.jpg";
    {
        RunningPluff pluff(loginEnvironment(), socket(), {"--background"});
        ASSERT_TRUE(pluff.running());
        ASSERT_TRUE(test::runEventsUntil([&] { return watching(); }, std::chrono::seconds(60))) << "the folder is not watched";
        copyIn("IMG_0001.png");
        ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(output); }, std::chrono::seconds(60)));
    } // ended at once, well before the ledger's delayed save
    const fs::path ledger = home / "data" / "Pluff" / "watched-folders-ledger.json";
    EXPECT_NE(test::readFile(ledger).find("IMG_0001.png"), std::string::npos) << test::readFile(ledger);

    const auto written = fs::last_write_time(output);
    RunningPluff again(loginEnvironment(), socket(), {"--background"});
    ASSERT_TRUE(again.running());
    copyIn("IMG_0002.png");
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(in / "Pluffed" / "IMG_0002.jpg"); }, std::chrono::seconds(60)));
    EXPECT_EQ(std::distance(fs::directory_iterator(in / "Pluffed"), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::last_write_time(output), written) << "the first image is not processed again";
}

// regression: a job waiting for its description at quit went on without its working copy, which
// the quit had cleared, and its image was recorded as handled with no output: never processed.
TEST_F(WatchedLaunch, QuittingStopsAJobWaitingForItsDescriptionAndTheNextLaunchProcessesTheImage) {
    test::coreApp();
    test::FakeHttpServer server([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path() == "/v1/models") return test::HttpResponse{200, R"({"data":[{"id":"vision"}]})"};
        return std::nullopt; // the question is never answered
    });
    writeSettings(home.path(), {{"describeServerURLKey", server.baseURL()}});
    const fs::path ledger = home / "data" / "Pluff" / "watched-folders-ledger.json";
    {
        RunningPluff pluff(loginEnvironment(), socket(), {"--background"});
        ASSERT_TRUE(pluff.running());
        ASSERT_TRUE(test::runEventsUntil([&] { return watching(); }, std::chrono::seconds(60))) << "the folder is not watched";
        copyIn("IMG_0001.png");
        ASSERT_TRUE(test::runEventsUntil([&] { return server.heldCount() > 0; }, std::chrono::seconds(60)));
        EXPECT_TRUE(pluff.quit()) << "the job stopped waiting and the program ended";
    }
    EXPECT_EQ(test::readFile(ledger).find("IMG_0001.png"), std::string::npos) << test::readFile(ledger);

    server.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path() == "/v1/models") return test::HttpResponse{200, R"({"data":[{"id":"vision"}]})"};
        return test::HttpResponse{
            200, R"({"choices":[{"message":{"role":"assistant","content":"{\"filenameSlug\":\"red-door\"}"}}]})"};
    });
    RunningPluff again(loginEnvironment(), socket(), {"--background"});
    ASSERT_TRUE(again.running());
    EXPECT_TRUE(test::runEventsUntil([&] { return fs::exists(in / "Pluffed" / "red-door.jpg"); }, std::chrono::seconds(60)));
}

TEST_F(WatchedLaunch, WithoutAModelServerTheOutputKeepsTheInputsName) {
    RunningPluff pluff(loginEnvironment(), socket(), {"--background"});
    ASSERT_TRUE(pluff.running());
    ASSERT_TRUE(test::runEventsUntil([&] { return watching(); }, std::chrono::seconds(60))) << "the folder is not watched";

    QElapsedTimer timer;
    timer.start();
    copyIn("IMG_0001.png");
    const fs::path output = in / "Pluffed" / "IMG_0001.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(output); }, std::chrono::seconds(60)));
    // Nothing waits for a description that cannot come: the image settles (a second or two of
    // quiet) and is written. Waiting out a description's timeout would take far longer.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(readWatchedMarker(output), preset.id);
    EXPECT_TRUE(pluff.running());
}

} // namespace
} // namespace pluff
