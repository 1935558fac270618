#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/App/LaunchArguments.h"
#include "Pluff/App/Widgets/ApplicationSetup.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"
#include "Pluff/Descriptions/LocalModelProvider.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/TerminationSignals.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/AtomicFile.h"

#include <QApplication>
#include <QDir>

#include <chrono>

int main(int argc, char** argv) {
    const auto launch = std::chrono::system_clock::now();
    pluff::installAppLogSink(argc, argv);
    pluff::raiseOpenFileLimit(); // an export holds a descriptor per output it is writing
    QApplication app(argc, argv);
    pluff::configureApplication(app);

    const auto arguments = pluff::LaunchArguments::parse(app.arguments().mid(1), QDir::currentPath());
    for (const QString& option : arguments.ignoredOptions)
        pluff::appLogger("App").notice("Ignored the unknown option “" + option.toStdString() + "”.");

    // A copy already runs: it takes the files and links, or shows its window, and this one ends.
    // A login launch leaves the running copy as it is.
    pluff::SingleInstance instance;
    if (!instance.listen()) {
        if (arguments.background) return 0;
        if (pluff::sendToRunningInstance(arguments.files, arguments.links)) return 0;
        pluff::appLogger("App").error("Another copy of Pluff seems to run but does not answer.");
    }

    // The description service serves the list, exports, estimates and watched folders from here
    // on, with the model server set up in Settings; without one it makes no description and says why.
    pluff::DescribeAvailabilityCache::shared().setEvaluation([] { return pluff::LocalModelServer::shared().status(); });
    auto describeSetup = pluff::localModelDescribeSetup(pluff::LocalModelServer::shared(), pluff::UserDefaults::shared());
    describeSetup.items = [] { return pluff::Model::shared().items(); };
    describeSetup.observeItems = [](std::function<void()> changed) {
        QObject::connect(&pluff::Model::shared(), &pluff::Model::itemsChanged, std::move(changed));
    };
    pluff::LocalImageDescribeService describer(std::move(describeSetup));
    pluff::ImageDescribeService::install(&describer);

    pluff::ProgramStart start;
    start.files = arguments.files;
    start.links = arguments.links;
    start.background = arguments.background;
    start.launchDate = launch;
    const auto delegate = pluff::startProgram(std::move(start));
    instance.setOpenHandler([&delegate](const QStringList& files, const QStringList& links, auto imported) {
        return delegate->handOver(files, links, std::move(imported));
    });
    // The end of the session quits as the program quits itself, finishing what quitting finishes.
    pluff::quitOnTerminationSignals();
    const int status = app.exec();
    describer.cancel();
    pluff::finishBackgroundWork();
    pluff::ImageDescribeService::install(nullptr);
    return status;
}
