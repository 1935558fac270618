#pragma once
// The export's panels as window-modal dialogs over the main window (or any other window given).

#include "Pluff/Export/FilePanels.h"

#include <QPointer>
#include <QWidget>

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

} // namespace pluff
