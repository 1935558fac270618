/*
 * Shows folders and files to the user through whichever file manager the desktop offers. Both
 * overrides first try call(), which checks that the D-Bus service is running or can be started and
 * then sends one message. If it returns false, openWithDesktop starts xdg-open instead.
 * revealLocation chooses between the two overrides by looking at the disk.
 */
#include "Pluff/Export/FileManager.h"

#include "Pluff/Runtime/FileHelpers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace pluff {

namespace fs = std::filesystem;

namespace {

constexpr const char* service = "org.freedesktop.FileManager1";

QStringList fileURIs(const std::vector<fs::path>& paths) {
    QStringList uris;
    for (const auto& path : paths) uris << QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    return uris;
}

class DesktopFileManager final : public FileManager {
public:
    void openFolder(const fs::path& folder) override {
        if (!call("ShowFolders", {folder})) openWithDesktop(folder);
    }
    void revealFiles(const std::vector<fs::path>& files) override {
        if (files.empty()) return;
        // xdg-open can't select files, so the fallback opens the folder of the first one; files in
        // other folders aren't shown.
        if (!call("ShowItems", files)) openWithDesktop(files.front().parent_path());
    }

private:
    static bool call(const char* method, const std::vector<fs::path>& paths) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()) return false;
        const auto registered = bus.interface()->isServiceRegistered(service);
        if (!registered.isValid() || !registered.value()) {
            // Activatable services are not registered until first used.
            const auto activatable = bus.interface()->activatableServiceNames();
            if (!activatable.isValid() || !activatable.value().contains(service)) return false;
        }
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1", service, method);
        // Both methods take a list of URIs and a startup ID, so the second string has to be sent
        // for the signature to match.
        message << fileURIs(paths) << QString();
        // True means the message was queued, not that a window opened.
        return bus.send(message);
    }
    static void openWithDesktop(const fs::path& folder) {
        QProcess::startDetached("xdg-open", {QString::fromStdString(folder.string())});
    }
};

} // namespace

std::shared_ptr<FileManager> desktopFileManager() { return std::make_shared<DesktopFileManager>(); }

void revealLocation(FileManager& fileManager, const fs::path& location) {
    if (isExistingDirectory(location)) {
        fileManager.openFolder(location);
    } else {
        fileManager.revealFiles({location});
    }
}

} // namespace pluff
