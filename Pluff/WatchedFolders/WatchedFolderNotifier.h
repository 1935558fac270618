#pragma once
// The desktop notifications of the watched folders, through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus):
//
// - A batch summary per folder: the folder's name as title, "Pluffed 3 images, saved 1.2 MB." and
//   "2 images couldn’t be processed." as body (either or both, one space apart), and, when all
//   failures share a reason that can be told (their outputs could not be written), that reason
//   after them. Successes are told only when the user asked for them; failures always. Activating
//   it shows its first 50 outputs in the file manager; a summary without outputs does nothing.
// - A folder's problem: "Pluff stopped watching “name”" and the reason, or, for a folder still
//   watched whose outputs cannot be saved, "Pluff can’t save images from “name”". A newer problem of the
//   folder replaces its notification, the same one again posts nothing, and the notification is
//   withdrawn when the folder is watched again (the same problem coming back later is posted
//   anew). Activating it opens Settings on the Watched tab.
//
// Every notification carries the application's name and icon and the hints "desktop-entry" and
// "category" ("transfer.complete" for summaries, "transfer.error" for problems). Activation is
// offered as the "default" action only when the service lists "actions" among its capabilities,
// asked once; a service that reads bodies as markup gets the text escaped. Calls never wait for the service: without one on the bus nothing is shown and
// nothing is reported, and a later post asks again. Only signals from the service's own name are
// taken. Main thread.

#include "Pluff/WatchedFolders/WatchedFolderNotices.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class FileManager;

class WatchedFolderNotifier final : public QObject, public WatchedFolderNotices {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    static constexpr const char* desktopEntry = "com.orvanesoftware.Pluff";
    // A summary's outputs that activating it reveals, at most.
    static constexpr std::size_t revealedOutputLimit = 50;

    // The program's notifier on the session bus, made on first use.
    static std::shared_ptr<WatchedFolderNotifier> shared();

    // `fileManager` reveals a summary's outputs; none: the desktop's.
    explicit WatchedFolderNotifier(QDBusConnection bus, std::shared_ptr<FileManager> fileManager = {},
                                   QObject* parent = nullptr);
    ~WatchedFolderNotifier() override;

    void summarizeBatch(const WatchedFolderBatch& batch, const std::string& folderName,
                        bool notifiesWhenProcessed) override;
    void postProblem(const std::string& message, const Uuid& folder, const std::string& folderName,
                     bool stillWatching = false) override;
    void clearProblem(const Uuid& folder) override;

    // The texts, in the user's language.
    static QString summaryBody(const WatchedFolderBatch& batch);
    static QString problemTitle(const std::string& folderName, bool stillWatching = false);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    struct Notice {
        QString title;
        QString body;
        const char* category = "";
        bool activates = false;
    };
    // A folder's problem notification: its id once the service gave one, and what happens while a
    // post is on its way (a newer problem follows it; a clear withdraws it when it lands).
    struct ProblemNote {
        std::uint32_t id = 0;
        bool sending = false;
        std::optional<Notice> next;
        bool closeWhenSent = false;
    };

    // What the service can do, as it says once asked.
    struct Capabilities {
        bool actions = false;    // a click reaches the program
        bool bodyMarkup = false; // the body is read as markup, so its text is escaped
    };
    // Runs `send` with the service's capabilities once they are known; with none when there is no
    // service.
    void whenReady(std::function<void(std::optional<Capabilities>)> send);
    void notify(const Notice& notice, std::uint32_t replaces, std::function<void(std::optional<std::uint32_t>)> done);
    void sendProblem(const Uuid& folder, const Notice& notice);
    void close(std::uint32_t id);

    QDBusConnection m_bus;
    std::shared_ptr<FileManager> m_fileManager;
    std::map<Uuid, std::string> m_shownProblems; // the message last posted, until another status
    std::map<Uuid, ProblemNote> m_problemNotes;
    std::map<std::uint32_t, Uuid> m_problemIDs;
    std::map<std::uint32_t, std::vector<std::filesystem::path>> m_summaryOutputs; // until closed
    std::optional<Capabilities> m_capabilities;
    bool m_askingCapabilities = false;
    std::vector<std::function<void(std::optional<Capabilities>)>> m_waiting;
};

} // namespace pluff
