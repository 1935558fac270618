/*
 * Shows imported files in a list and passes them to the import controller. One call filters the
 * paths, lists them, starts the import, brings the window up and then emits the signal.
 */
#include "Pluff/App/MainWindow.h"

#include "Pluff/App/Logging.h"
#include "Pluff/Model/ImportController.h"

#include <QFileInfo>
#include <QListWidget>

namespace pluff {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("pluff-main-window"));
    setWindowTitle(QStringLiteral("Pluff"));
    resize(1200, 760);
    list_ = new QListWidget(this);
    setCentralWidget(list_);
}

int MainWindow::importFiles(const QStringList& files) {
    QStringList taken;
    for (const QString& file : files) {
        QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) continue;
        QString path = info.absoluteFilePath();
        list_->addItem(path);
        taken << path;
        appLogger("App").notice("Imported “" + path.toStdString() + "”");
    }
    // With nothing taken, the window stays as it is and no signal goes out.
    if (!taken.isEmpty()) {
        std::vector<std::filesystem::path> paths;
        for (const QString& path : taken) paths.emplace_back(path.toStdString());
        // The qualifier is needed: the member function of the same name hides the free one.
        pluff::importFiles(std::move(paths), ImportDisposition::followingPreference(false));
        showNormal();
        raise();
        activateWindow();
        emit filesImported(taken);
    }
    return int(taken.size());
}

} // namespace pluff
