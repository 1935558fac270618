/*
 * Starts the program, or passes its files and links to a copy that already runs and ends.
 * Otherwise it installs the clipboard, sound and rendering parts, sets up the shared model, and
 * builds the delegate that handles launching and opening files. The event loop then runs until the
 * program quits, and background work is finished before the exit status is returned.
 */
#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/App/LaunchArguments.h"
#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/ApplicationSetup.h"
#include "Pluff/App/Widgets/ImportPanel.h"
#include "Pluff/App/Widgets/UpdateDialog.h"
#include "Pluff/App/Widgets/WelcomeWindow.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Encode/ItemOutputRendering.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Interface/Widgets/SoundEffectBackend.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/Widgets/ClipboardWriter.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/AtomicFile.h"

#include <QApplication>
#include <QDir>

#include <chrono>

int main(int argc, char** argv) {
    // Taken first, so the launch date handed to the delegate lies before all set-up work.
    const auto launch = std::chrono::system_clock::now();
    pluff::installAppLogSink();
    pluff::raiseOpenFileLimit(); // an export holds a descriptor per output it is writing
    QApplication app(argc, argv);
    pluff::configureApplication(app);

    // The first argument is the program itself and is skipped.
    const auto arguments = pluff::LaunchArguments::parse(app.arguments().mid(1), QDir::currentPath());
    for (const QString& option : arguments.ignoredOptions)
        pluff::appLogger("App").notice("Ignored the unknown option “" + option.toStdString() + "”.");

    // A copy already runs: it takes the files and links, or shows its window, and this one ends.
    // A login launch leaves the running copy as it is.
    pluff::SingleInstance instance;
    if (!instance.listen()) {
        if (arguments.background) return 0;
        // If the other copy does not answer, the start goes on as usual after logging the error,
        // so the user's files still open.
        if (pluff::sendToRunningInstance(arguments.files, arguments.links)) return 0;
        pluff::appLogger("App").error("Another copy of Pluff seems to run but does not answer.");
    }

    pluff::Model::Options modelOptions;
    modelOptions.settings = pluff::UserDefaults::shared().settings();
    modelOptions.defaults = &pluff::UserDefaults::shared();
    modelOptions.altKeyHeld = pluff::altKeyHeld;
    pluff::installSystemClipboardSink();
    pluff::installSoundEffectBackend();
    pluff::installSoundHooks(modelOptions, modelOptions.settings);
    // The options are moved away here, so the sound hooks must add theirs before, and later lines
    // fetch the settings afresh.
    pluff::Model::configureShared(std::move(modelOptions));
    pluff::installItemOutputRenderer();
    pluff::installEffectRenderer();
    // The model is made here, once everything it renders and sounds with is installed.
    pluff::connectSoundHooks(pluff::Model::shared(), pluff::UserDefaults::shared().settings());

    pluff::connectUpdateDialogs(pluff::AppUpdater::shared());
    pluff::AppDelegateOptions options;
    options.launchedAsLoginItem = arguments.background;
    options.services.welcome = pluff::WelcomeController::shellService();
    options.launchDate = launch;
    pluff::AppDelegate delegate(std::move(options));
    instance.setOpenHandler(
        [&delegate](const QStringList& files, const QStringList& links) { return delegate.handOver(files, links); });
    delegate.applicationDidFinishLaunching();
    // Comes after launching has finished; without files or links no hand-over takes place.
    if (!arguments.files.isEmpty() || !arguments.links.isEmpty()) delegate.handOver(arguments.files, arguments.links);
    const int status = app.exec();
    // Runs while the application object and the delegate still exist, as both are destroyed only
    // when main returns.
    pluff::finishBackgroundWork();
    return status;
}
