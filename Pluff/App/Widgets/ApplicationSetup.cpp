#include "Pluff/App/Widgets/ApplicationSetup.h"

#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Telemetry/AppStats.h"
#include "PluffCore/Image/Image.h"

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
    // The image library starts here, on the main thread, before any worker needs it: starting it
    // sets environment variables, which would race the main thread's own reads of the environment
    // (the font set-up's, say) if a worker's first picture started it.
    initImageLayer();
    // The statistics report the primary screen in device-independent pixels.
    setScreenResolutionProvider([] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::string();
        QSize size = screen->geometry().size();
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    });
}

} // namespace pluff
