#pragma once
// The Watched pane of the settings window: its header, the folder list, "Add Folder…" and the
// options menu with "Open Pluff at Login" and "Notify When Images Are Processed". It keeps no
// watched-folder state of its own: everything goes through the store, and the login item through
// the pane's `LoginItemSetting`, re-read each time the pane comes on screen. New folders take the
// first of the model's presets (none without presets). Main thread.

#include "Pluff/Interface/Widgets/SettingsControls.h"

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace pluff {

class FileManager;
class LoginItemSetting;
class Model;
class WatchedFolderList;
class WatchedFolderPanelHost;
class WatchedFoldersStore;

class AppSettingsWatchedFolders : public SettingsPane {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<LoginItemSetting> loginItem;     // none: the user's autostart entry
        std::shared_ptr<WatchedFolderPanelHost> panels;  // none: dialogs over the pane's window
        std::shared_ptr<FileManager> fileManager;        // none: the desktop's
    };

    AppSettingsWatchedFolders(Model& model, WatchedFoldersStore& store, Options options, QWidget* parent = nullptr);
    AppSettingsWatchedFolders(Model& model, WatchedFoldersStore& store, QWidget* parent = nullptr)
        : AppSettingsWatchedFolders(model, store, Options{}, parent) {}

    // "Add Folder…": the chosen folders, in the panel's order, at the end of the list.
    void addFolders();

    WatchedFolderList* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QToolButton* optionsButton() const { return m_options; }
    QMenu* optionsMenu() const { return m_menu; }
    QAction* loginAction() const { return m_login; }
    QAction* notifyAction() const { return m_notify; }
    LoginItemSetting& loginItem() const { return *m_loginItem; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshMenu();
    void applyColors();

    Model& m_model;
    WatchedFoldersStore& m_store;
    std::shared_ptr<LoginItemSetting> m_loginItem;
    std::shared_ptr<WatchedFolderPanelHost> m_panels;
    QLabel* m_note = nullptr;
    WatchedFolderList* m_list;
    QPushButton* m_add;
    QToolButton* m_options;
    QMenu* m_menu;
    QAction* m_login;
    QAction* m_notify;
};

} // namespace pluff
