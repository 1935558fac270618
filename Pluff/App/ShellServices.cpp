#include "Pluff/App/ShellServices.h"

#include "Pluff/App/AISettings.h"
#include "Pluff/App/AppTracking.h"
#include "Pluff/App/AppUpdater.h"
#include "Pluff/App/CrashReports.h"
#include "Pluff/App/Keyring.h"
#include "Pluff/App/UserDefaults.h"
#include "Pluff/Effects/EffectsController.h"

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

// Warming up and the preview calls are silent, but an installation throws, so that a user's
// request to install packs is not mistaken for a success. Callers of installPacks must be ready
// for the Error.
class NoEffectPacks final : public EffectPacks {
public:
    void warmUp() override {}
    void installPacks(const std::vector<std::filesystem::path>&) override {
        throw Error("packsUnavailable", "Pluff can’t install effect packs yet.");
    }
    bool isPreviewShowing() const override { return false; }
    void showPreview(const QString&) override {}
    void closePreview() override {}
};

struct NoWatchedFolders final : WatchedFolders {
    // Answering false tells the launch that no folder needs watching.
    bool hasEnabledFolders() const override { return false; }
    void start() override {}
};

struct NoDownloadedPhotos final : DownloadedPhotos {
    void removeStaleImages() override {}
};

// The shared update checker, made at its first check.
struct SharedUpdater final : UpdateChecker {
    void checkForUpdates(bool inBackground) override { AppUpdater::shared().checkForUpdates(inBackground); }
};

// The shared statistics sender, made when the launch first uses it.
struct SharedStatistics final : UsageStatistics {
    // Each call fetches the shared object anew, so making this wrapper creates no sender.
    void setAppId(const QString& identifier) override { AppTracking::shared().setAppId(identifier); }
    void setDistribution(const QString& distribution) override { AppTracking::shared().setDistribution(distribution); }
    void submitStats() override { AppTracking::shared().submitStats(); }
};

} // namespace

// Each call makes new objects, so replacing a field in one returned set leaves other sets alone.
ShellServices ShellServices::standIns() {
    ShellServices services;
    services.statistics = std::make_shared<NoStatistics>();
    services.updater = std::make_shared<NoUpdates>();
    services.crashReporter = std::make_shared<NoCrashReports>();
    // Answers true without touching settings or keyring.
    services.removeLegacyCloudAISettings = [] { return true; };
    services.welcome = std::make_shared<NoWelcome>();
    services.effectPacks = std::make_shared<NoEffectPacks>();
    services.watchedFolders = std::make_shared<NoWatchedFolders>();
    services.downloadedPhotos = std::make_shared<NoDownloadedPhotos>();
    return services;
}

ShellServices applicationServices() {
    ShellServices services = ShellServices::standIns();
    services.statistics = std::make_shared<SharedStatistics>();
    services.effectPacks = EffectsController::shellService();
    // Captures nothing; the store and the keyring are fetched at the moment of the call.
    services.removeLegacyCloudAISettings = [] {
        return removeLegacyCloudAISettings(UserDefaults::shared(), legacyAIKeychainService(), *systemKeyring());
    };
    return services;
}

} // namespace pluff
