#pragma once
// One folder of the Watched Folders pane, edited in place: on or off, its preset, where results go
// and the results subfolder's name, whether subfolders count; its options menu reveals the
// folder, chooses it again or removes it. Under the main line the folder's problem shows in red,
// or else its path ("~/…" inside the home folder) as a button that reveals it; while images of the
// folder have failed (and not been processed since), a button at the end of that line shows them
// in the file manager.
//
// - The row keeps only the folder's id: it draws from the store's record and every change looks
//   the record up again, sets the one field and hands the whole record to the store. A folder the
//   store no longer holds draws nothing, and acting on it does nothing.
// - One line when the row is wide enough, else two (the pickers on a line of their own). In the
//   one-line layout the pickers and the subfolder field (or an empty column as wide) stand in the
//   list header's columns.
// - "Replace originals" asks first; Cancel keeps the stored output.
// - Sizes are device-independent pixels. Main thread.

#include "Pluff/Params/Presets.h"
#include "PluffCore/Base/Uuid.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace pluff {

class FileManager;
class WatchedFolderPanelHost;
class WatchedFoldersStore;
struct WatchedFolder;

// The subfolder name, handed on only when editing ends (Return, leaving the field) and when the
// field goes off screen. The text is trimmed, "Pluffed" when nothing is left, and handed on only
// when it differs from the record the row last drew.
class SubfolderNameField : public QLineEdit {
    Q_OBJECT
public:
    explicit SubfolderNameField(std::function<void(const std::string&)> commit, QWidget* parent = nullptr);
    // The record as the row last drew it; the text is loaded from it when the field comes on screen.
    void setFolder(const WatchedFolder& folder);
    void commit();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<void(const std::string&)> m_commit;
    std::string m_storedName;
    bool m_onScreen = false;
};

class WatchedFolderRow : public QWidget {
    Q_OBJECT
public:
    // Fixed widths of the row's columns, shared with the list's header.
    static constexpr int checkboxWidth = 18;
    static constexpr int iconSize = 20;
    // The subfolder field's width; each picker is as wide, or as wide as its own fixed titles
    // ("Choose Preset", the outputs) need at the row's small font, so none of them is cut.
    static constexpr int pickerWidth = 100;
    static int presetPickerWidth();
    static int outputPickerWidth();
    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 8;
    static constexpr int statusIndent = checkboxWidth + spacing; // 26

    // `panels` asks for a folder again and `fileManager` reveals it.
    WatchedFolderRow(const Uuid& folderID, std::vector<Preset> presets, WatchedFoldersStore& store,
                     std::shared_ptr<WatchedFolderPanelHost> panels, std::shared_ptr<FileManager> fileManager,
                     QWidget* parent = nullptr);

    const Uuid& folderID() const { return m_folderID; }
    void setPresets(std::vector<Preset> presets);

    bool isTwoLine() const { return m_twoLine; }
    // The narrowest width that takes the one-line layout.
    int oneLineWidth() const;
    // As narrow as the two-line layout goes, so a narrow pane switches rather than scrolls.
    QSize minimumSizeHint() const override;

    // The row's parts, for tests.
    QCheckBox* enabledBox() const { return m_enabled; }
    QLabel* nameLabel() const { return m_name; }
    QComboBox* presetPicker() const { return m_preset; }
    QComboBox* outputPicker() const { return m_output; }
    SubfolderNameField* subfolderField() const { return m_subfolder; }
    QWidget* subfolderPlaceholder() const { return m_placeholder; }
    QToolButton* optionsButton() const { return m_options; }
    QMenu* optionsMenu() const { return m_menu; }
    QLabel* problemLabel() const { return m_problem; }
    QAbstractButton* pathButton() const { return m_path; }
    QAbstractButton* failedButton() const { return m_failed; }
    // The replace-originals question while it is on screen.
    QMessageBox* replaceConfirmation() const { return m_confirmation; }

    static QString outputTitle(int output);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const WatchedFolder* folder() const;
    void refresh();
    void refreshOnce();
    void setTwoLine(bool twoLine);
    // Looks the record up again, lets `edit` set one field and stores it.
    void change(const std::function<void(WatchedFolder&)>& edit);
    void outputChosen(int index);
    void confirmReplacingOriginals();
    void showInFileManager();
    void showFailedFiles();
    void chooseFolderAgain();

    Uuid m_folderID;
    std::vector<Preset> m_presets;
    WatchedFoldersStore& m_store;
    std::shared_ptr<WatchedFolderPanelHost> m_panels;
    std::shared_ptr<FileManager> m_fileManager;
    bool m_twoLine = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;

    QVBoxLayout* m_layout;
    QHBoxLayout* m_mainLine;
    QHBoxLayout* m_pickerLine;
    QCheckBox* m_enabled;
    QLabel* m_icon;
    QLabel* m_name;
    QComboBox* m_preset;
    QComboBox* m_output;
    SubfolderNameField* m_subfolder;
    QWidget* m_placeholder;
    QToolButton* m_options;
    QMenu* m_menu;
    QAction* m_includesSubfolders;
    QLabel* m_problem;
    QAbstractButton* m_path;
    QAbstractButton* m_failed = nullptr;
    QPointer<QMessageBox> m_confirmation;
    std::string m_iconPath;
};

} // namespace pluff
