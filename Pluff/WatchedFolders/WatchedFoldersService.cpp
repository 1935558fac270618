/*
 * Joins the shared store, the engine and the desktop notifier into the service that start-up
 * holds. Before start() the store can already be asked for enabled folders. start() makes the
 * engine and attaches it to the store, which configures it at once, then arranges its shutdown and
 * its notice of the quit.
 */
#include "Pluff/WatchedFolders/WatchedFoldersService.h"

#include "Pluff/Descriptions/BlockingDescriptionWait.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/WatchedFolders/WatchedFolderEngine.h"
#include "Pluff/WatchedFolders/WatchedFolderNotifier.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include <QCoreApplication>

namespace pluff {

namespace {

class WatchedFoldersService final : public WatchedFolders {
public:
    bool hasEnabledFolders() const override { return WatchedFoldersStore::shared().hasEnabledFolders(); }

    void start() override {
        // A second call does nothing, so the store keeps its engine and the hooks below are
        // registered once.
        if (m_engine) return;
        WatchedFolderEngine::Options options;
        // Summaries and problems reach the desktop's notifications.
        options.notices = WatchedFolderNotifier::shared();
        options.waitForDescriptions = [](const std::shared_ptr<Item>& item, const ProcessParams& settings,
                                         const std::atomic<bool>& cancelled) {
            waitForDescriptions(ImageDescribeService::shared(), {item}, settings, &cancelled);
        };
        m_engine = std::make_shared<WatchedFolderEngine>(&WatchedFoldersStore::shared(), std::move(options));
        WatchedFoldersStore::shared().attach(m_engine);
        // The hook holds its own reference, so the engine stays alive for it even when this object
        // is gone.
        registerWorkersToFinish([engine = m_engine] { engine->shutdown(); });
        // Jobs waiting for descriptions hear of the quit before their waits are let go.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [engine = m_engine] { engine->noteQuitting(); });
    }

private:
    std::shared_ptr<WatchedFolderEngine> m_engine;
};

} // namespace

std::shared_ptr<WatchedFolders> watchedFoldersShellService() { return std::make_shared<WatchedFoldersService>(); }

} // namespace pluff
