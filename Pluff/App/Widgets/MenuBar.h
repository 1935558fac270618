#pragma once
// The menu bar of a main window:
//
//   File    Import Images… · Add Images… / Replace Images… (only with images in the list) ·
//           Import from Unsplash… (only with an access key) · Pluff · Export All Images ·
//           Export Selected Image As… · Remove Image / Remove N Images (or Delete Redaction /
//           Delete Highlight while a mark is selected in the redact editor) · Remove All Images ·
//           Close Window · Quit
//   Edit    Undo · Redo · Cut · Copy · Paste · Select All · Copy Original · Copy Pluffed ·
//           Deselect All · Settings…
//   View    Zoom In · Zoom Out · Actual Size · Zoom to Fit · Hide / Show Before & After ·
//           View Previous Image · View Next Image · View as List / View as Grid
//   Debug   only while "debugMenuEnabled" holds true (a stored truth value; anything else is off)
//   Window  Show Main Window
//   Help    Pluff Manual · Pluff Forum · Orvane Software Website · Check for Updates… · About Pluff
//
// Titles are menu texts: "&&" shows one ampersand.
//
// Each item is a command whose title, presence and enabling are read again whenever what they
// depend on changes (the model, the settings, the export controller, the undo history, the focus,
// the clipboard; a menu also reads them as it opens), and again when the command runs, since a
// shortcut may come first. Actions read the settings in use ("settingsKey") when they run.
//
// Quit (Ctrl+Q), Close Window (Ctrl+W), Settings… (Ctrl+,), Deselect All (Ctrl+Alt+A) and the
// manual (Ctrl+?, F1) are the program's, not a window's: one action each, shared by every menu
// bar and given to every window of ours, so that their keys work from Settings, the search window
// and the rest as from the main window (a window with its own action on one of these keys keeps
// it). Quit, Settings… and the manual run as the active main window's bar has them, else the last
// active one's; Close Window closes the active window.
//
// Keys are Ctrl and Alt. A focused text field keeps its own keys: a key without Ctrl, Alt or Meta
// (Delete, Backspace, "\") and the field's editing keys (undo, cut, copy, paste, select all, word
// deletion) go to the field, not to a menu item. Delete and Backspace reach the Delete item only
// from the image list and the preview; removing images is a step of the undo history. Cut, Copy, Paste and Select All chosen from the
// menu act on a focused text field; without one, Paste imports the clipboard's images and Select
// All selects every image. "Deselect All" asks the active window to `deselectAllPhotos()` and
// beeps when that window has no such slot.
//
// Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Model/Model.h"

#include <QMenuBar>
#include <QSettings>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace pluff {

class EditHistory;
class MainWindow;
class PreviewZoom;
class UserDefaults;

enum class MenuCommand {
    // File
    importImages, alternateImport, importFromUnsplash, pluff, exportAll, exportSelected, deleteItem, removeAll, closeWindow, quit,
    // Edit
    undo, redo, cut, copy, paste, selectAll, copyOriginal, copyPluffed, deselectAll, settings,
    // View
    zoomIn, zoomOut, actualSize, zoomToFit, beforeAfter, previousImage, nextImage, listStyle, inspector,
    // Debug
    effectsPackEditor, filterShowcase, showWelcome, showSupportFolder, forceCrash,
    // Window and Help
    showMainWindow, manual, forum, website, checkForUpdates, about,
};

// What the menu asks of the rest of the program. A missing service leaves its item disabled (or,
// for the photo search, absent).
struct MenuServices {
    // File
    std::function<void(ImportDisposition)> importImages; // the open panel, then the import
    std::function<bool()> hasPhotoSearchKey;
    std::function<void()> showPhotoSearch;
    std::function<bool(const std::vector<ItemPtr>&, const ProcessParams&, bool exporting)> canEstimate;
    std::function<void(const std::vector<ItemPtr>&, const ProcessParams&)> estimateNow;
    std::function<void(const ProcessParams&)> exportAll;
    std::function<bool()> canExportAll; // the export button's rule; none: while the list is not empty
    std::function<void(const ProcessParams&)> exportSelected; // the current image, under a chosen name
    std::function<void()> removeAll;                           // asks first
    std::function<void()> quit;
    // The mark form of the Delete item: the title while a selected mark of the current image can
    // be deleted, and its deletion.
    std::function<std::optional<QString>()> markDeletionTitle;
    std::function<void()> deleteMark;
    // Whether Delete and Backspace pressed in this focused widget reach the Delete item (the
    // image list and the preview); without the service they do from anywhere but a text field.
    std::function<bool(const QWidget* focus)> takesDeletionKeys;
    // Edit
    std::function<void(const ItemPtr&)> copyOriginal;
    std::function<void(const ItemPtr&, const ProcessParams&)> copyProcessed;
    std::function<bool()> copyingProcessed;
    std::function<bool()> canPaste;
    std::function<void()> paste;
    std::function<void()> openSettings;
    // View: whether an editor is open on the preview.
    std::function<bool()> cropEditorOpen;
    std::function<bool()> redactEditorOpen;
    // The inspector column: whether it is shown, and showing or hiding it.
    std::function<bool()> inspectorShown;
    std::function<void(bool)> showInspector;
    // Debug
    std::function<void()> showPacksList;
    std::function<void()> showFilterShowcase;
    std::function<void()> showWelcome;
    std::function<void()> showSupportFolder;
    std::function<void()> forceCrash;
    // Window and Help
    std::function<void()> showMainWindow;
    std::function<void(const QUrl&)> openURL;
    std::function<void()> checkForUpdates;
    std::function<void()> showAbout;

    // The program's services for the menu bar of `window`.
    static MenuServices application(MainWindow& window);
};

class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    struct Parts {
        Model* model = nullptr;          // none: the shared model
        UserDefaults* defaults = nullptr; // none: the shared settings
        PreviewZoom* zoom = nullptr;      // none: the shared zoom
        std::shared_ptr<EditHistory> history;
    };

    MenuBar(Parts parts, MenuServices services, QWidget* parent = nullptr);
    ~MenuBar() override;

    QAction* action(MenuCommand command) const;
    QMenu* fileMenu() const { return m_file; }
    QMenu* editMenu() const { return m_edit; }
    QMenu* viewMenu() const { return m_view; }
    QMenu* debugMenu() const { return m_debug; }
    QMenu* windowMenu() const { return m_window; }
    QMenu* helpMenu() const { return m_help; }
    bool isDebugMenuShown() const;

    // Reads every title, presence and enabling again; `scheduleRefresh` does it once on a later
    // turn of the event loop, however often it is asked.
    void refresh();
    void scheduleRefresh();

    // How "Deselect All" sounds the alert when nothing answers it (tests capture it).
    static void setAlertSound(std::function<void()> sound);
    // How the program's Quit ends it; none: every window closed, then the event loop (tests stand in).
    static void setProgramQuit(std::function<void()> quit);
    // Makes the commands every window of the program takes (Quit, Close Window, Settings…,
    // Deselect All, the manual) and gives them to each window and popover of ours as it shows; the
    // first menu bar does it too. Once is enough.
    static void installApplicationCommands();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ApplicationCommands;
    struct Command {
        QAction* action = nullptr;
        bool shared = false; // the program's one action for every window (ApplicationCommands)
        std::function<QString()> title;
        std::function<bool()> present;
        std::function<bool()> enabled;
        std::function<void()> run;
    };

    QAction* add(QMenu* menu, MenuCommand command, const QString& title, std::function<void()> run,
                 std::function<bool()> enabled = {}, QList<QKeySequence> keys = {});
    // An item that calls a service, enabled while the service is there.
    QAction* add(QMenu* menu, MenuCommand command, const QString& title, std::function<void()> MenuServices::*service,
                 QList<QKeySequence> keys = {});
    void setTitle(MenuCommand command, std::function<QString()> title);
    void setPresence(MenuCommand command, std::function<bool()> present);
    void trigger(MenuCommand command);
    ProcessParams settings() const;
    bool hasItem() const;
    QWidget* textField() const;
    void buildFile();
    void buildEdit();
    void buildView();
    void buildDebug();
    void buildWindowAndHelp();

    Model& m_model;
    UserDefaults& m_defaults;
    PreviewZoom& m_zoom;
    std::shared_ptr<EditHistory> m_history;
    int m_historyObserver = 0;
    MenuServices m_services;
    std::map<MenuCommand, Command> m_commands;
    QMenu* m_file = nullptr;
    QMenu* m_edit = nullptr;
    QMenu* m_view = nullptr;
    QMenu* m_debug = nullptr;
    QMenu* m_window = nullptr;
    QMenu* m_help = nullptr;
    bool m_refreshScheduled = false;
};

} // namespace pluff
