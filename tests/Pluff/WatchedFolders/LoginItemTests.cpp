// Opening Pluff at login: the autostart entry written, validated, read back and removed, and the
// login launch of the real program, in a scratch home on a private bus, telling a failed image.

#include "Pluff/WatchedFolders/LoginItemSetting.h"

#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "tests/Pluff/WatchedFolders/EngineFixture.h"
#include "tests/Pluff/WatchedFolders/FakeNotificationService.h"
#include "tests/Support/FakeDesktopPortal.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <sys/stat.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// The entry's Exec line as a desktop launches it: the value's escapes ("\\" a backslash, "\s",
// "\n", "\t", "\r"), "%%" a percent sign, then arguments split at blanks outside double quotes,
// inside which a backslash takes the next '"', '`', '$' or '\' as itself.
QStringList execArguments(const fs::path& entry) {
    std::istringstream lines(test::readFile(entry));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("Exec=")) continue;
        std::string value;
        // Starts at 5 to skip "Exec=". This first pass undoes only the value's escapes; quotes and
        // percent signs wait for the second pass, since the two layers of escaping are nested.
        for (std::size_t i = 5; i < line.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            const char next = line[++i];
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        }
        QStringList arguments;
        std::string current;
        // `any` remembers that the current argument had quotes, so that "" counts as an empty
        // argument, while a run of blanks yields none.
        bool quoted = false, any = false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // Just the doubled percent sign is reduced; a single one, as in a field code, stays in
            // the argument as written.
            if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
                current += '%';
                ++i;
            } else if (quoted && c == '\\' && i + 1 < value.size() && std::string("\"`$\\").find(value[i + 1]) != std::string::npos) {
                current += value[++i];
            } else if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (!quoted && c == ' ') {
                if (any || !current.empty()) arguments << QString::fromStdString(current);
                current.clear();
                any = false;
            } else {
                current += c;
            }
        }
        // The last argument has no blank after it, so it is added here.
        if (any || !current.empty()) arguments << QString::fromStdString(current);
        return arguments;
    }
    // Without an Exec line the list is empty, which no expected command equals.
    return {};
}

// What desktop-file-validate says of the file; empty when it accepts it.
std::optional<std::string> validationErrors(const fs::path& file) {
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(file.string())});
    // Also false when the program cannot be started, so a missing validator gives a text here and
    // never passes for an accepted file.
    if (!validate.waitForFinished(20000)) return "desktop-file-validate did not run";
    const std::string output = (validate.readAllStandardOutput() + validate.readAllStandardError()).toStdString();
    // Warnings and hints alone are let through: only a failing exit code or the word "error" in
    // either output stream counts.
    if (validate.exitCode() != 0 || output.find("error") != std::string::npos) return output;
    return std::nullopt;
}

bool haveValidator() { return !QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty(); }

// The entry lies two folders deep in a scratch folder where neither exists yet, so enabling the
// login item has to create them.
class LoginItem : public ::testing::Test {
protected:
    void SetUp() override { test::widgetsApp(); }
    test::ScratchDir dir;
    fs::path entry = dir / "config" / "autostart" / LoginItemSetting::entryName;
};

TEST_F(LoginItem, TheEntryIsWrittenValidReadBackAndRemoved) {
    // Only the default path is compared here; the entries below are written to `entry`, under the
    // test's own scratch folder.
    EXPECT_EQ(LoginItemSetting::defaultEntryFile(), test::scratchHome() / "config" / "autostart" /
                                                        "com.orvanesoftware.Pluff.desktop");
    LoginItemSetting login(entry, "/opt/Pluff Apps/bin/pluff");
    EXPECT_EQ(login.status(), LoginItemSetting::Status::notRegistered);
    // Connected after the first status is read, so the count of 1 below stands for the change that
    // setEnabled(true) makes.
    QSignalSpy changed(&login, &LoginItemSetting::statusChanged);

    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(fs::is_regular_file(entry));
    // The blank in "Pluff Apps" shows whether the path was quoted: unquoted, it would split into
    // two arguments and the list would have three.
    EXPECT_EQ(execArguments(entry), QStringList({"/opt/Pluff Apps/bin/pluff", "--background"}));
    const std::string text = test::readFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Pluff\n"), std::string::npos) << text;
    if (haveValidator()) {
        EXPECT_EQ(validationErrors(entry), std::nullopt);
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)";
    }

    // A desktop that switched the entry off marks it hidden.
    test::writeFile(entry, text + "Hidden=true\n");
    // The file was changed behind the object's back, so it has to be told to read it again.
    login.refresh();
    EXPECT_FALSE(login.isEnabled());
    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());
    // Switching on again writes the entry anew, byte for byte as the first time, so the Hidden
    // line is gone.
    EXPECT_EQ(test::readFile(entry), text);

    login.setEnabled(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login.isEnabled());
    EXPECT_TRUE(fs::is_directory(entry.parent_path())) << "the autostart folder stays";
    // Switching off with no entry there must change nothing and raise no failure.
    login.setEnabled(false);
    EXPECT_FALSE(login.isEnabled());
}

TEST_F(LoginItem, ProgramPathsAreQuotedAsTheFormatWants) {
    // One plain path, then the characters that need care: blanks with double quotes, a percent
    // sign with a dollar sign, and a backslash. Each round overwrites the entry of the one before.
    for (const char* program : {"/usr/bin/pluff", "/home/ana/My \"Apps\"/pluff", "/tmp/100%/pl$uff", "/x/a\\b/pluff"}) {
        LoginItemSetting login(entry, QString::fromUtf8(program));
        login.setEnabled(true);
        EXPECT_EQ(execArguments(entry), QStringList({QString::fromUtf8(program), "--background"})) << program;
        if (haveValidator()) EXPECT_EQ(validationErrors(entry), std::nullopt) << program;
    }
    // The entry left is that of the last path. Its one backslash stands as four in the file (eight
    // in this literal): quoting doubles it to two, and the value's own escaping doubles those to
    // four. execArguments() takes the same steps back, four to two to one.
    EXPECT_NE(test::readFile(entry).find("Exec=\"/x/a\\\\\\\\b/pluff\" --background"), std::string::npos)
        << test::readFile(entry);
}

TEST_F(LoginItem, AFailedChangeIsLoggedAndTheToggleShowsTheFilesState) {
    // The autostart folder's place is taken by a file: nothing can be written there.
    test::writeFile(entry.parent_path(), "not a folder");
    // With a file where the folder should be, creating the entry fails for root too, which a
    // folder without write permission would not ensure.
    LoginItemSetting login(entry, "/usr/bin/pluff");
    test::LogCapture log;
    login.setEnabled(true);
    log.stop();
    // The toggle follows what is on disk, not what was asked for: no entry was written, so it
    // reads as off.
    EXPECT_FALSE(login.isEnabled());
    EXPECT_NE(log.text().find("Watched Folders: Couldn't change the login item: "), std::string::npos) << log.text();
}

// MARK: The login launch

ProcessParams jpegSettings() {
    // The fixture has the same settings as a protected member, out of reach for a plain TEST.
    ProcessParams settings;
    settings.compression.enabled = true;
    settings.compression.format = CompressionFormat::jpeg;
    return settings;
}

// Runs the installed command from start to end: the folder list, preset and settings are written
// as files beforehand, the program is started with the entry's own arguments, and it is then
// judged from outside by its ledger, its notifications and its settings file.
TEST(LoginLaunch, StartsWithoutAWindowAndTellsAFailedImage) {
    test::widgetsApp();
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The service is on the bus before the program starts, so the program finds it whenever it
    // first looks.
    test::FakeNotificationService service(bus.connection("service"));
    ASSERT_TRUE(service.isRegistered());

    test::ScratchDir home;
    // The program gets a home of its own below. The runtime folder is then closed to other users,
    // as the XDG base directory rules ask.
    for (const char* name : {"config", "data/Pluff", "cache", "runtime"}) fs::create_directories(home / name);
    ::chmod((home / "runtime").c_str(), 0700);
    const fs::path in = home / "In";
    fs::create_directories(in);
    const Preset preset = Preset::make("Web", jpegSettings());
    ASSERT_TRUE(Presets::write({preset}, home / "data" / "Pluff" / "presets.json"));
    WatchedFolder folder;
    folder.id = Uuid::random();
    folder.bookmark = makeBookmark(in);
    folder.path = in.string();
    folder.presetID = preset.id;
    test::writeFile(home / "data" / "Pluff" / WatchedFoldersStore::fileName, encodeWatchedFolders({folder}));
    {
        // Successes are not told, so the one notification is the failure's.
        QSettings settings(QString::fromStdString((home / "config" / "Pluff" / "Pluff.conf").string()),
                           QSettings::NativeFormat);
        // The settings object ends with this block, and its destructor writes the file, so the
        // value is on disk before the program is launched.
        settings.setValue(WatchedFoldersStore::notifyKey.name, false);
    }
    // An image there before the first launch is taken as handled: once the ledger records it, the
    // folder is watched.
    test::writeFile(in / "first.jpg", test::jpegBytes(1, 32));

    LoginItemSetting login(home / "config" / "autostart" / LoginItemSetting::entryName, PLUFF_APP_PATH);
    login.setEnabled(true);
    // What is launched comes from the entry as a desktop would parse it, so an error in quoting
    // would show here too.
    const QStringList command = execArguments(login.entryFile());
    ASSERT_EQ(command, QStringList({PLUFF_APP_PATH, "--background"}));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.path().string());
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CACHE_HOME", root + "/cache");
    environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
    environment.insert("TMPDIR", root + "/runtime");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Taken out so that the program does not inherit it from this test process.
    environment.remove(testRunVariable);
    QProcess pluff;
    // Ends the program on every way out, also when an ASSERT returns early. Declared after the
    // process, it is destroyed first, while the process object still exists. After a normal end it
    // finds nothing left to stop.
    struct Ended {
        QProcess& process;
        ~Ended() {
            process.terminate();
            if (!process.waitForFinished(10000)) process.kill();
            process.waitForFinished(5000);
        }
    } ended{pluff};
    pluff.setProcessEnvironment(environment);
    pluff.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pluff.start(command.front(), command.mid(1));
    ASSERT_TRUE(pluff.waitForStarted(10000));

    const fs::path ledger = home / "data" / "Pluff" / "watched-folders-ledger.json";
    // Waiting runs this process's event loop, which the notification service needs as well: it
    // lives here and could not answer the program's calls during a plain sleep.
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(ledger) && test::readFile(ledger).find("first.jpg") != std::string::npos; },
                                     std::chrono::seconds(60)))
        << "the folder is not watched";

    const std::string jpeg = test::jpegBytes(2, 64);
    // The half image is made outside the watched folder and copied in whole, so it changes in one
    // go and then stays incomplete.
    test::writeFile(home / "broken.jpg", jpeg.substr(0, jpeg.size() / 2));
    QElapsedTimer timer;
    // Started before the copy, so the time measured can only be longer than the program's own
    // wait, never shorter.
    timer.start();
    fs::copy_file(home / "broken.jpg", in / "broken.jpg");
    ASSERT_TRUE(test::runEventsUntil([&] { return !service.posted.empty(); }, std::chrono::seconds(60)))
        << "no notification";
    const qint64 elapsed = timer.elapsed();
    // One more second, so that a second notification, if one were sent, would be counted below.
    test::runEventsFor(std::chrono::seconds(1));
    ASSERT_EQ(service.posted.size(), 1u);
    EXPECT_EQ(service.posted[0].summary, "In");
    EXPECT_EQ(service.posted[0].body, "1 image couldn’t be processed.");
    EXPECT_EQ(service.posted[0].hints.value("category").toString(), "transfer.complete");
    // 10 s before an image that stays incomplete fails (on a busy machine the program's one-second
    // ticks may come later, never sooner); the summary then follows 3 s of quiet, or at once when a
    // change of the mount table (another program mounting anything) rebuilds the sessions meanwhile.
    EXPECT_GE(elapsed, 10000);
    EXPECT_EQ(pluff.state(), QProcess::Running) << "a login launch with a watched folder keeps running";

    EXPECT_FALSE(fs::exists(in / "Pluffed" / "first.jpg")) << "an image that was there is not processed";
    pluff.terminate();
    if (!pluff.waitForFinished(10000)) pluff.kill();
    // Read after the program has ended, so that what it wrote on the way out is in the file.
    QSettings settings(QString::fromStdString((home / "config" / "Pluff" / "Pluff.conf").string()),
                       QSettings::NativeFormat);
    EXPECT_FALSE(settings.contains("launchCountKey")) << "a main window appeared";
}

} // namespace
} // namespace pluff
