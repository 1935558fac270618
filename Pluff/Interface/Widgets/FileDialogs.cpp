#include "Pluff/Interface/Widgets/FileDialogs.h"

#include "Pluff/Interface/Widgets/ShownText.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pluff {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Raises the window the dialog attaches to (the window of the widget given).
QWidget* frontWindow(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (window) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

} // namespace

void WindowFilePanelHost::chooseFolder(const std::string& message, const std::string& button,
                                       const std::filesystem::path& startFolder, LocationCompletion completion) {
    auto* dialog = new QFileDialog(frontWindow(m_window), qt(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, qt(button));
    if (!startFolder.empty()) dialog->setDirectory(QString::fromStdString(startFolder.string()));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return completion(std::nullopt);
        completion(std::filesystem::path(chosen.front().toStdString()));
    });
    dialog->open();
}

void WindowFilePanelHost::chooseSaveFile(const std::string& message, const std::string& fileExtension,
                                         const std::string& suggestedName, LocationCompletion completion) {
    auto* dialog = new QFileDialog(frontWindow(m_window), qt(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    dialog->setNameFilter(QStringLiteral("*.%1").arg(qt(fileExtension)));
    dialog->setDefaultSuffix(qt(fileExtension));
    if (!suggestedName.empty()) dialog->selectFile(qt(suggestedName));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return completion(std::nullopt);
        completion(std::filesystem::path(chosen.front().toStdString()));
    });
    dialog->open();
}

void WindowFilePanelHost::confirmReplace(const std::string& message, const std::string& informative,
                                         std::function<void(ReplaceAnswer)> completion) {
    auto* box = new QMessageBox(QMessageBox::Warning, {}, {}, QMessageBox::NoButton, frontWindow(m_window));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    setAlertTexts(*box, qt(message), qt(informative));
    auto* replace = box->addButton(QObject::tr("Replace"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(replace);
    auto* suppress = new QCheckBox(QObject::tr("Do not ask again"), box);
    box->setCheckBox(suppress);
    QObject::connect(box, &QMessageBox::finished, box, [box, replace, suppress, completion](int) {
        completion({box->clickedButton() == replace, suppress->isChecked()});
    });
    box->open();
}

QMessageBox* showWarningAlert(QWidget* over, const QString& title, const QString& message) {
    QWidget* window = over ? over->window() : nullptr;
    // The title is the alert's text; the window's own title stays short, so no title bar cuts it.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Pluff"), {}, QMessageBox::Ok, window);
    setAlertTexts(*alert, title, message); // names and replies in them are text, never markup
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    return alert;
}

void presentImagesPanel(QWidget* window, const QString& title, const QString& prompt,
                        std::function<void(std::optional<QStringList>)> completion) {
    QWidget* parent = window ? frontWindow(window->window()) : nullptr;
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setNameFilter(QObject::tr("Images") +
                          QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.tif *.tiff *.webp *.heic *.heif *.avif *.jxl)"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return completion(std::nullopt);
        completion(chosen);
    });
    dialog->open();
}

void presentImagePanel(QWidget* window, const QString& title, const QString& prompt,
                       std::function<void(std::optional<QString>)> completion) {
    presentImagesPanel(window, title, prompt, [completion](std::optional<QStringList> chosen) {
        if (!chosen) return completion(std::nullopt);
        completion(chosen->front());
    });
}

} // namespace pluff
