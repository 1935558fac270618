#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/SingleInstance.h"
#include "Pluff/App/AppInfo.h"
#include "Pluff/App/Logging.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Encode/ItemOutputRendering.h"
#include "PluffCore/Base/Folders.h"

#include <QApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <chrono>

int main(int argc, char** argv) {
    auto launch = std::chrono::system_clock::now();
    pluff::installAppLogSink();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pluff"));
    QApplication::setOrganizationName(QStringLiteral("Pluff"));
    QApplication::setApplicationVersion(pluff::appVersion());

    QStringList files;
    for (const QString& argument : app.arguments().mid(1)) files << QFileInfo(argument).absoluteFilePath();

    // A copy already runs: it takes the files, and this one ends.
    pluff::SingleInstance instance;
    if (!instance.listen()) {
        if (pluff::sendFilesToRunningInstance(files)) return 0;
        pluff::appLogger("App").error("Another copy of Pluff seems to run but does not answer.");
    }
    // Before any hand-over is served: a `pluff-cli open` that started this copy keeps its images
    // locked until the window has taken them, and this clean-up must see that lock.
    pluff::removeStaleTemporaryFiles(launch);
    QThreadPool::globalInstance()->start(
        [] { pluff::Folders::removeTempDirsFromEarlierSessions(pluff::Folders::temporaryBase()); });
    pluff::installItemOutputRenderer();

    pluff::MainWindow window;
    instance.setOpenHandler([&window](const QStringList& received) { return window.importFiles(received); });
    window.show();
    if (!files.isEmpty()) window.importFiles(files);
    return app.exec();
}
