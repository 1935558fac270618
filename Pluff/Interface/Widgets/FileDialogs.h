#pragma once
// The export's panels as window-modal dialogs over the main window (or any other window given),
// the image panels that choose one or several image files, and the warning alert.

#include "Pluff/Export/FilePanels.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;

namespace pluff {

class WindowFilePanelHost final : public FilePanelHost {
public:
    explicit WindowFilePanelHost(QWidget* window) : m_window(window) {}

    void chooseFolder(const std::string& message, const std::string& button, const std::filesystem::path& startFolder,
                      LocationCompletion completion) override;
    void chooseSaveFile(const std::string& message, const std::string& fileExtension,
                        const std::string& suggestedName, LocationCompletion completion) override;
    void confirmReplace(const std::string& message, const std::string& informative,
                        std::function<void(ReplaceAnswer)> completion) override;

private:
    QPointer<QWidget> m_window;
};

// An open panel for image files (several files may be picked; the first counts) with a title and
// an accept button, window-modal over `window`'s window (none: free-standing). The completion gets
// the chosen file, or nothing when the panel was cancelled; on the main thread.
void presentImagePanel(QWidget* window, const QString& title, const QString& prompt,
                       std::function<void(std::optional<QString>)> completion);
// The same panel giving every chosen file, in the order picked; none when it was cancelled.
// A warning alert with the title as its text and the message below, both shown as plain text
// (ShownText.h), window-modal over the widget's window (application-modal without one), deleted
// when closed.
QMessageBox* showWarningAlert(QWidget* over, const QString& title, const QString& message);

void presentImagesPanel(QWidget* window, const QString& title, const QString& prompt,
                        std::function<void(std::optional<QStringList>)> completion);

} // namespace pluff
