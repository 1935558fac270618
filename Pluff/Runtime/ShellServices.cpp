#include "Pluff/Runtime/ShellServices.h"

#include "PluffCore/Base/Error.h"

namespace pluff {

namespace {
struct NoStatistics final : UsageStatistics {
    void setAppId(const QString&) override {}
    void setDistribution(const QString&) override {}
    void submitStats() override {}
};

struct NoUpdates final : UpdateChecker {
    void checkForUpdates(bool) override {}
};

struct NoCrashReports final : CrashReporter {
    void start(const QString&) override {}
};

struct NoWelcome final : WelcomeScreen {
    void showIfFirstLaunch(long long) override {}
};

class NoEffectPacks final : public EffectPacks {
public:
    void warmUp() override {}
    void installPacks(const std::vector<std::filesystem::path>&) override {
        // Thrown whatever the list holds, even when it is empty.
        throw Error("packsUnavailable", "Pluff can’t install effect packs yet.");
    }
    // Stays false after showPreview(), which does nothing here; previewShowingChanged is not
    // emitted either, and preview() keeps the base class's nullptr.
    bool isPreviewShowing() const override { return false; }
    void showPreview(const QString&) override {}
    void closePreview() override {}
};

struct NoWatchedFolders final : WatchedFolders {
    bool hasEnabledFolders() const override { return false; }
    void start() override {}
};

struct NoDownloadedPhotos final : DownloadedPhotos {
    void removeStaleImages(std::chrono::system_clock::time_point) override {}
};

} // namespace

ShellServices ShellServices::standIns() {
    ShellServices services;
    services.statistics = std::make_shared<NoStatistics>();
    services.updater = std::make_shared<NoUpdates>();
    services.crashReporter = std::make_shared<NoCrashReports>();
    // True means done to the caller, so the removal does not look unfinished.
    services.removeLegacyCloudAISettings = [] { return true; };
    services.welcome = std::make_shared<NoWelcome>();
    services.effectPacks = std::make_shared<NoEffectPacks>();
    services.watchedFolders = std::make_shared<NoWatchedFolders>();
    services.downloadedPhotos = std::make_shared<NoDownloadedPhotos>();
    return services;
}

} // namespace pluff
