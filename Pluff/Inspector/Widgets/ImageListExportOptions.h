#pragma once
// Where exported images go, as rows of the Location section: "Save To" with the destination menu
// (the same folder as each original, the export folder and the recent folders, "Choose New
// Folder…", "Show in File Manager", "Clear Recents"), "Subfolder" with the folder template field,
// the "Saves to …" preview, "Replace existing files" and, when originals would be replaced, the
// orange "Replaces N originals" warning. Where "Same Folder as Original" would be cut beside "Save
// To", the title stands above the menu and the menu takes the row's width, whichever destination
// is chosen: choosing one never moves the rows. A longer folder name is shortened in its middle.
//
// Nothing is kept here: rows, titles, the count and the preview are read again from the stored
// settings, the items and the recent folders after every change of them (and of the custom
// variables), and the menu is built afresh each time it opens. Every choice is written straight
// into the stored settings. Main thread.

#include "Pluff/ImageList/ExportDestinationOptions.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;

namespace pluff {

class ActionField;
class FilePanelHost;
class FilePanels;
class FolderAccessStore;
class FolderTemplateField;
class UserDefaults;

// The destination menu's button: the title cut in the middle and an up-down chevron.
class DestinationMenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit DestinationMenuButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // The title as the button shows it: whole where it fits, else shortened in its middle.
    QString shownTitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width that shows `title` whole.
    int widthFor(const QString& title) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect titleRect() const;
    QRect chevronRect() const;
    QString m_title;
};

class ImageListExportOptions : public QWidget {
    Q_OBJECT
public:
    using DestinationEntry = ExportDestinationOptions::DestinationEntry;
    using FolderAction = ExportDestinationOptions::FolderAction;
    using Items = std::function<std::vector<std::shared_ptr<Item>>()>;

    struct Parts {
        UserDefaults* defaults = nullptr;          // none: the application's
        ExportFolderHistory* history = nullptr;    // none: the shared history
        FilePanelHost* panelHost = nullptr;        // none: dialogs over this widget's window
        FolderAccessStore* access = nullptr;       // none: the shared store
        std::shared_ptr<FileManager> fileManager;  // none: the desktop's file manager
    };

    // `items` gives the list in order; `itemsChanged` is connected by the owner to refresh().
    ImageListExportOptions(Items items, Parts parts, QWidget* parent = nullptr);
    ~ImageListExportOptions() override;

    ExportDestinationOptions& options() { return *m_options; }
    DestinationMenuButton* destinationButton() const { return m_destination; }
    ActionField* destinationRow() const { return m_destinationRow; }
    FolderTemplateField* subfolderField() const { return m_subfolder; }
    QLabel* pathPreview() const { return m_preview; }
    QCheckBox* replaceBox() const { return m_replace; }
    QWidget* replaceWarning() const { return m_warning; }
    QLabel* replaceWarningText() const { return m_warningText; }

    // The destination menu as it would open now.
    QMenu* buildMenu(QWidget* parent);
    void refresh();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu();
    void fitDestinationRow();
    void applyPalette();

    Items m_items;
    UserDefaults& m_defaults;
    ExportFolderHistory& m_history;
    std::unique_ptr<FilePanelHost> m_ownHost;
    std::unique_ptr<FilePanels> m_panels;
    std::unique_ptr<ExportDestinationOptions> m_options;
    DestinationMenuButton* m_destination;
    ActionField* m_destinationRow;
    FolderTemplateField* m_subfolder;
    QLabel* m_preview;
    QCheckBox* m_replace;
    QWidget* m_warning;
    QLabel* m_warningIcon;
    QLabel* m_warningText;
};

} // namespace pluff
