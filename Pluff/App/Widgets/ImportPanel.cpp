#include "Pluff/App/Widgets/ImportPanel.h"

#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/MainWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>

namespace pluff {

namespace {

QWidget* visibleMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName().startsWith(QLatin1String(MainWindow::objectNamePrefix)))
            return window;
    return nullptr;
}

QString imageNameFilter() {
    return QCoreApplication::translate("ImportPanel", "Images") +
           QStringLiteral(" (*.jpg *.jpeg *.jpe *.png *.tif *.tiff *.heic *.heif *.avif *.webp *.jxl *.gif "
                          "*.JPG *.JPEG *.PNG *.TIF *.TIFF *.HEIC *.HEIF *.AVIF *.WEBP *.JXL *.GIF)");
}

} // namespace

bool altKeyHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }

void presentImportImagesPanel(std::function<void(ImportPanelResult)> completion, QWidget* window) {
    if (!window) window = visibleMainWindow();
    if (window) {
        window->raise();
        window->activateWindow();
    }
    auto* dialog = new QFileDialog(window, QCoreApplication::translate("ImportPanel", "Import images…"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("ImportPanel", "Import"));
    dialog->setNameFilter(imageNameFilter());
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return completion(std::nullopt);
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) files.emplace_back(QFile::encodeName(file).toStdString());
        completion(std::move(files));
    });
    dialog->open();
}

void importChosenImages(const ImportPanelResult& result, std::optional<ImportDisposition> disposition,
                        bool optionKeyWasDown, ImportEnvironment environment) {
    if (!result) return;
    const ImportDisposition mode =
        disposition.value_or(ImportDisposition::followingPreference(optionKeyWasDown || altKeyHeld()));
    importFiles(*result, mode, {}, std::move(environment));
    if (auto* delegate = AppDelegate::shared()) delegate->requestMainWindow();
}

} // namespace pluff
