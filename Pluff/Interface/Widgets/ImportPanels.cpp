/*
 * Opens one file dialog for images, sounds or a folder and passes the outcome to a callback. The
 * three public functions choose the title, the name filter, the window to fall back on and the
 * folder switch; presentPanel does the rest. It returns once the dialog is open, so the answer
 * arrives later through the dialog's finished signal, and the dialog then deletes itself.
 */
#include "Pluff/Interface/Widgets/ImportPanels.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace pluff {

namespace {

// Main windows are named "pluff-main-window-<n>" (MainWindow.h).
QWidget* visibleMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName().startsWith(QLatin1String("pluff-main-window"))) return window;
    return nullptr;
}

// The active window is null while another application has the focus, so a visible top-level window
// stands in; null comes back when none is visible.
QWidget* currentWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow()) return window;
    return nullptr;
}

void presentPanel(const QString& title, const QString& nameFilter, QWidget* window,
                  std::function<void(ImportPanelResult)> completion, bool folder = false) {
    if (window) {
        // Callers may pass a widget inside a window; the dialog is parented to the top-level one.
        window = window->window();
        window->raise();
        window->activateWindow();
    }
    auto* dialog = new QFileDialog(window, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (folder) dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("ImportPanel", "Import"));
    if (!nameFilter.isEmpty()) dialog->setNameFilter(nameFilter);
    // finished fires for acceptance and cancelling alike. The deletion on close is deferred, so
    // the selected files can still be read here.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // An accepted panel without files counts as cancelled, so a result that is present holds
        // at least one path.
        if (result != QDialog::Accepted || chosen.isEmpty()) return completion(std::nullopt);
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) files.emplace_back(QFile::encodeName(file).toStdString());
        completion(std::move(files));
    });
    dialog->open();
}

} // namespace

QString importImagesNameFilter() {
    // The patterns stand in both cases for dialogs that match case-sensitively; only the word
    // before them is translated.
    return QCoreApplication::translate("ImportPanel", "Images") +
           QStringLiteral(" (*.jpg *.jpeg *.jpe *.png *.tif *.tiff *.heic *.heif *.avif *.webp *.jxl *.gif "
                          "*.JPG *.JPEG *.PNG *.TIF *.TIFF *.HEIC *.HEIF *.AVIF *.WEBP *.JXL *.GIF)");
}

QString importSoundTracksNameFilter() {
    return QCoreApplication::translate("ImportPanel", "Sounds") +
           QStringLiteral(" (*.wav *.aif *.aiff *.aifc *.caf *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus "
                          "*.WAV *.AIF *.AIFF *.AIFC *.CAF *.MP3 *.M4A *.AAC *.FLAC *.OGG *.OGA *.OPUS)");
}

void presentImportImagesPanel(std::function<void(ImportPanelResult)> completion, QWidget* window) {
    presentPanel(QCoreApplication::translate("ImportPanel", "Import images…"), importImagesNameFilter(),
                 window ? window : visibleMainWindow(), std::move(completion));
}

void presentImportSoundTracksPanel(std::function<void(ImportPanelResult)> completion, QWidget* window) {
    presentPanel(QCoreApplication::translate("ImportPanel", "Import sound tracks…"), importSoundTracksNameFilter(),
                 window ? window : currentWindow(), std::move(completion));
}

// The empty filter leaves setNameFilter uncalled, and the last argument switches the dialog to
// directories.
void presentImportFolderPanel(std::function<void(ImportPanelResult)> completion, QWidget* window) {
    presentPanel(QCoreApplication::translate("ImportPanel", "Import a folder…"), QString(), window ? window : currentWindow(),
                 std::move(completion), true);
}

} // namespace pluff
