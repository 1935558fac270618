#pragma once
// The folder panels of the watched folders ("Add Folder…", "Choose Folder Again…") behind a small
// interface, so tests choose the folders. The application's is Qt's own (non-native) file dialog,
// window-modal, which can take several folders at once. Main thread.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

namespace pluff {

class WatchedFolderPanelHost {
public:
    using Completion = std::function<void(std::vector<std::filesystem::path>)>;
    virtual ~WatchedFolderPanelHost() = default;
    // A panel that chooses folders only (it may create them), several when `multiple`, starting in
    // `startFolder` when given, with `prompt` on its default button. The completion gets the chosen
    // folders in the panel's order; a cancelled panel answers nothing.
    virtual void chooseFolders(const QString& message, const QString& prompt,
                               const std::filesystem::path& startFolder, bool multiple, Completion completion) = 0;
};

// The dialogs over `window`'s window.
class DialogWatchedFolderPanelHost final : public WatchedFolderPanelHost {
public:
    explicit DialogWatchedFolderPanelHost(QWidget* window) : m_window(window) {}
    void chooseFolders(const QString& message, const QString& prompt, const std::filesystem::path& startFolder,
                       bool multiple, Completion completion) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace pluff
