#include "Pluff/App/AppInfo.h"
#include "Pluff/App/Logging.h"
#include "Pluff/App/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    pluff::installAppLogSink();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pluff"));
    QApplication::setOrganizationName(QStringLiteral("Pluff"));
    QApplication::setApplicationVersion(pluff::appVersion());

    pluff::MainWindow window;
    window.show();
    return app.exec();
}
