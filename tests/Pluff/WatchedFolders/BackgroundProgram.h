#pragma once
// `pluff --background` run for real in a scratch home of its own: one watched folder ("In") with a
// JPEG preset, already known to the ledger or not, and copies of the program started, killed and
// ended as a desktop session would, each with the home's runtime folder or one of its own (as
// another login, or another computer sharing the home, has).

#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedFolder.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pluff::test {

class BackgroundProgram {
public:
    // `busAddress`: the session bus the program talks to; none: one that is not there.
    explicit BackgroundProgram(const std::filesystem::path& home, QString busAddress = {})
        : m_home(home), m_bus(std::move(busAddress)) {
        for (const char* name : {"config", "data/Pluff", "cache", "runtime", "In"})
            std::filesystem::create_directories(home / name);
        ::chmod((home / "runtime").c_str(), 0700);
        ProcessParams settings;
        settings.compression.enabled = true;
        settings.compression.format = CompressionFormat::jpeg;
        setPreset(settings);
        folder.id = Uuid::random();
        folder.bookmark = makeBookmark(in());
        folder.path = in().string();
        folder.presetID = preset.id;
        writeFolders();
    }

    ~BackgroundProgram() {
        for (auto& process : m_processes) end(*process);
    }

    std::filesystem::path in() const { return m_home / "In"; }
    std::filesystem::path support() const { return m_home / "data" / "Pluff"; }
    std::filesystem::path runtime() const { return m_home / "runtime"; }
    std::filesystem::path ledger() const { return support() / "watched-folders-ledger.json"; }

    void setPreset(const ProcessParams& settings) {
        preset = Preset::make("Web", settings);
        if (folder.presetID) folder.presetID = preset.id;
        Presets::write({preset}, support() / "presets.json");
    }
    void writeFolders() const {
        writeFile(support() / WatchedFoldersStore::fileName, encodeWatchedFolders({folder}));
    }

    struct Launch {
        std::string runtime = "runtime"; // the copy's $XDG_RUNTIME_DIR, in the home
        bool keepsLog = false;           // its notices and errors are kept for log(), not shown
    };

    // Starts a copy; it runs until the test ends it or the object goes. Without `waits` the call
    // returns before the program has started, so several copies start together.
    QProcess& start(bool waits = true) { return start(waits, Launch{}); }
    QProcess& start(bool waits, const Launch& launch) {
        std::filesystem::create_directories(m_home / launch.runtime);
        ::chmod((m_home / launch.runtime).c_str(), 0700);
        coreApp(); // a process whose output is read needs the event loop's notifiers
        auto& process = *m_processes.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString root = QString::fromStdString(m_home.string());
        environment.insert("HOME", root);
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        environment.insert("XDG_DATA_HOME", root + "/data");
        environment.insert("XDG_CACHE_HOME", root + "/cache");
        environment.insert("XDG_RUNTIME_DIR", root + "/" + QString::fromStdString(launch.runtime));
        environment.insert("TMPDIR", root + "/" + QString::fromStdString(launch.runtime));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.isEmpty() ? "unix:path=" + root + "/no-bus" : m_bus);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove(testRunVariable);
        if (launch.keepsLog) environment.insert("PLUFF_LOG", "notice");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(launch.keepsLog ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
        process.start(PLUFF_APP_PATH, {"--background"});
        if (waits) process.waitForStarted(10000);
        return process;
    }

    // Waits until the running copy has taken the folder in (its ledger names it).
    bool waitUntilWatching(std::chrono::seconds limit = std::chrono::seconds(60)) const {
        const std::string id = folder.id.text();
        return runEventsUntil([&] { return std::filesystem::exists(ledger()) && readFile(ledger()).find(id) != std::string::npos; },
                              limit);
    }

    // What a copy started with `keepsLog` has logged so far.
    static std::string log(QProcess& process) {
        process.setProperty("log", process.property("log").toByteArray() + process.readAll());
        return process.property("log").toByteArray().toStdString();
    }

    // Ends a copy as the session's end does (SIGTERM), or kills it at once (SIGKILL).
    static void end(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(15000)) process.kill();
        process.waitForFinished(5000);
    }
    static void kill(QProcess& process) {
        process.kill();
        process.waitForFinished(5000);
    }

    // The regular files below a folder, relative to it.
    static std::set<std::string> files(const std::filesystem::path& folder) {
        std::set<std::string> found;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (std::error_code gone; it->is_regular_file(gone))
                found.insert(it->path().lexically_relative(folder).string());
        return found;
    }

    Preset preset = Preset::make("Web", {});
    WatchedFolder folder;

private:
    std::filesystem::path m_home;
    QString m_bus;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace pluff::test
