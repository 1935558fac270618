#include "Pluff/App/Widgets/ApplicationSetup.h"

#include "Pluff/App/AppInfo.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

namespace pluff {

void configureApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("Pluff"));
    app.setOrganizationName(QStringLiteral("Pluff"));
    app.setApplicationVersion(appVersion());
    app.setDesktopFileName(QString::fromLatin1(desktopEntryName));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/com.orvanesoftware.Pluff.svg")));
}

} // namespace pluff
