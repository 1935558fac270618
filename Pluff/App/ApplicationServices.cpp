#include "Pluff/App/ApplicationServices.h"

#include "Pluff/App/AISettings.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Runtime/Keyring.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppTracking.h"
#include "Pluff/Updates/AppUpdater.h"
#include "Pluff/Telemetry/CrashReports.h"
#include "Pluff/Unsplash/UnsplashPhotoSource.h"
#include "Pluff/WatchedFolders/WatchedFoldersService.h"

namespace pluff {

namespace {

// The shared update checker, made at its first check.
struct SharedUpdater final : UpdateChecker {
    // shared() is reached inside the call, so building the service set does not touch the updater.
    void checkForUpdates(bool inBackground) override { AppUpdater::shared().checkForUpdates(inBackground); }
};

// The shared statistics sender, made when the launch first uses it.
struct SharedStatistics final : UsageStatistics {
    void setAppId(const QString& identifier) override { AppTracking::shared().setAppId(identifier); }
    void setDistribution(const QString& distribution) override { AppTracking::shared().setDistribution(distribution); }
    void submitStats() override { AppTracking::shared().submitStats(); }
};

} // namespace

ShellServices applicationServices() {
    ShellServices services = ShellServices::standIns();
    services.statistics = std::make_shared<SharedStatistics>();
    services.updater = std::make_shared<SharedUpdater>();
    services.crashReporter = std::make_shared<CrashReports>();
    services.effectPacks = EffectsController::shellService();
    services.watchedFolders = watchedFoldersShellService();
    services.downloadedPhotos = unsplashDownloadsShellService();
    // The settings, the service name and the keyring are looked up when the function is called,
    // not while the set is built.
    services.removeLegacyCloudAISettings = [] {
        return removeLegacyCloudAISettings(UserDefaults::shared(), legacyAIKeychainService(), *systemKeyring());
    };
    return services;
}

} // namespace pluff
