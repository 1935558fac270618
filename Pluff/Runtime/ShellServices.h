#pragma once
// What the application shell asks of neighbours that are built elsewhere: usage statistics, update
// checks, crash reports, the removal of old AI settings, the Welcome window, effect packs and their
// previews, watched folders and downloaded photos. Each is a small interface; `standIns()` gives
// do-nothing versions; the window program's start-up assembles the real ones.
//
// Every call is made on the main thread unless its comment says otherwise.

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace pluff {

class EffectPackPreviewModel;

// Anonymous usage statistics; nothing is sent without the user's consent.
class UsageStatistics {
public:
    virtual ~UsageStatistics() = default;
    virtual void setAppId(const QString& identifier) = 0;
    virtual void setDistribution(const QString& distribution) = 0;
    // Sends today's statistics when the user agreed and they were not sent yet.
    virtual void submitStats() = 0;
};

// The check for newer versions.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // Starts the checker once; a background check tells the user only when there is an update.
    virtual void checkForUpdates(bool inBackground) = 0;
};

// Crash reports written after a crash (sent nowhere).
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // Called once, after the first turn of the event loop.
    virtual void start(const QString& applicationIdentifier) = 0;
};

// The Welcome window.
class WelcomeScreen {
public:
    virtual ~WelcomeScreen() = default;
    // Shown on the first launch (`launchCount` counts the main windows that appeared before).
    virtual void showIfFirstLaunch(long long launchCount) = 0;
};

// Effect packs and the preview of a downloadable pack in the main window.
class EffectPacks : public QObject {
    Q_OBJECT
public:
    // Loads the built-in pack, the packs folder and the pack index; runs once, on a background
    // thread, while the first window is built. Safe against a first use from the main thread.
    virtual void warmUp() = 0;
    // Copies pack files into the packs folder and loads them; throws pluff::Error on failure.
    virtual void installPacks(const std::vector<std::filesystem::path>& packs) = 0;
    // The preview of a downloadable pack ("/name", as the link's path gives it).
    virtual bool isPreviewShowing() const = 0;
    virtual void showPreview(const QString& path) = 0;
    virtual void closePreview() = 0;
    // The model of the preview showing, which downloads and opens its pack; none without one.
    virtual EffectPackPreviewModel* preview() const { return nullptr; }

signals:
    void previewShowingChanged();
};

// Folders whose new images are processed as they land.
class WatchedFolders {
public:
    virtual ~WatchedFolders() = default;
    virtual bool hasEnabledFolders() const = 0;
    // Makes the notifier the notification handler and starts the engine on the store.
    virtual void start() = 0;
};

// Photos downloaded from the photo search.
class DownloadedPhotos {
public:
    virtual ~DownloadedPhotos() = default;
    // Removes, off the main thread, downloaded files made before this launch.
    virtual void removeStaleImages(std::chrono::system_clock::time_point launch) = 0;
};

struct ShellServices {
    std::shared_ptr<UsageStatistics> statistics;
    std::shared_ptr<UpdateChecker> updater;
    std::shared_ptr<CrashReporter> crashReporter;
    // Removes the settings and keyring entries of the old cloud AI once; true when done.
    std::function<bool()> removeLegacyCloudAISettings;
    std::shared_ptr<WelcomeScreen> welcome;
    std::shared_ptr<EffectPacks> effectPacks;
    std::shared_ptr<WatchedFolders> watchedFolders;
    std::shared_ptr<DownloadedPhotos> downloadedPhotos;

    // Every service a stand-in that does nothing: no statistics, no updates, no packs and never a
    // pack preview, no watched folder, nothing downloaded.
    static ShellServices standIns();
};

} // namespace pluff
