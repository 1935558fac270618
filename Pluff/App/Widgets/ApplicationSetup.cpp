#include "Pluff/App/Widgets/ApplicationSetup.h"

#include "Pluff/App/AppInfo.h"
#include "Pluff/App/AppStats.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyleFactory>

namespace pluff {

void configureApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("Pluff"));
    app.setOrganizationName(QStringLiteral("Pluff"));
    app.setApplicationVersion(appVersion());
    app.setDesktopFileName(QString::fromLatin1(desktopEntryName));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/com.orvanesoftware.Pluff.svg")));
    // The statistics report the primary screen in device-independent pixels.
    setScreenResolutionProvider([] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::string();
        QSize size = screen->geometry().size();
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    });
}

} // namespace pluff
