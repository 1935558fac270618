/*
 * Fills a main window's menus and keeps each item's text, visibility and enabled state in step
 * with the model, the stored settings, the keyboard focus and the clipboard. Each item is an entry
 * in a command table holding what it runs and when it is present and enabled; refresh() reads that
 * table, and trigger() reads it again before running anything. Work outside the bar goes through
 * MenuServices, a set of replaceable functions in which an empty one generally leaves its item
 * disabled. Five commands belong to the whole program: their single actions live in
 * ApplicationCommands, which adds them to windows as they show and hands a command to the bar that
 * should answer. An application-wide event filter settles whether a typed key belongs to the
 * focused control or to the menu.
 */
#include "Pluff/App/Widgets/MenuBar.h"

#include "Pluff/App/Widgets/AboutWindow.h"
#include "Pluff/App/Widgets/AppDelegate.h"
#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/ImportPanel.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/RemoveAllConfirmation.h"
#include "Pluff/App/Widgets/WelcomeWindow.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Export/FileManager.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Model/Widgets/Paste.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/PreviewCropEditorState.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Interface/Widgets/UnsavedWork.h"
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Updates/AppUpdater.h"

#include "PluffCore/Base/Folders.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>

namespace pluff {

namespace {

// Returned by reference so that setAlertSound() can replace the stored function in place. An empty
// function is allowed: run() checks it before calling, so Deselect All is then silent where it
// would have beeped.
std::function<void()>& alertSound() {
    static std::function<void()> sound = [] { QApplication::beep(); };
    return sound;
}

// A widget the user types into.
bool takesTyping(const QWidget* widget) {
    // A read-only field answers false at once and does not fall through to the input-method test
    // at the end, so plain keys pressed in it can still act as menu shortcuts.
    if (!widget) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    // Text editors of our own take input-method text.
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

// Null is a valid argument for this and the two functions below: qobject_cast gives null for it,
// and the answer is false. They know only the three text classes that MenuBar::textField() can
// return, so another class has to be added in all of these places.
bool hasSelectedText(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->hasSelectedText();
    if (auto* text = qobject_cast<QTextEdit*>(field)) return text->textCursor().hasSelection();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->textCursor().hasSelection();
    return false;
}

bool isEditable(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(field)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return !plain->isReadOnly();
    return false;
}

bool hasText(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return !line->text().isEmpty();
    if (auto* text = qobject_cast<QTextEdit*>(field)) return !text->document()->isEmpty();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return !plain->document()->isEmpty();
    return false;
}


// None: every window closed, then the event loop.
std::function<void()>& programQuit() {
    // Empty until setProgramQuit() fills it. While it is set, quitProgram() calls it and does
    // nothing else: no question about unsaved work and no closing of windows.
    static std::function<void()> quit;
    return quit;
}

// The sequence is confirm, close the windows, end the event loop, then forget the confirmation.
// The reset has to come last, because the answer must still hold while the windows close. A
// refused confirmation leaves before any of this.
void quitProgram() {
    if (programQuit()) return programQuit()();
    // Asked first, before any window closes: a cancelled quit leaves every window as it was.
    if (!confirmEndingWithUnsavedWork(QApplication::activeWindow())) return;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
    resetEndingConfirmed(); // still running: no event loop to end, or a window stayed open
}

// The stored tab is used only when it can be read and is not the presets tab. A missing value, an
// unknown one and the presets tab all open the general tab.
void openSettingsOnStoredTab() {
    const auto stored = AppSettings::tabFromRaw(UserDefaults::shared().value(QString::fromLatin1(preferencesTabKey)).toString());
    AppSettings::open(stored && *stored != AppSettings::Tab::presets ? *stored : AppSettings::Tab::general);
}

// Opens the web page a setting names (help addresses are settings: nothing but web pages).
void openHelpPage(QString (*address)(const QSettings&), const QSettings& settings,
                  const std::function<void(const QUrl&)>& open) {
    // The address is looked up at the moment of the call, so a changed setting takes effect on the
    // next click. A link that is not a web page, or an empty `open`, makes the call do nothing.
    const QUrl link(address(settings));
    if (isWebPageLink(link) && open) open(link);
}

// This list has to agree with the switch in ApplicationCommands::action() and the list in
// install(). A command named here but not in that switch would get a null action, which
// MenuBar::add() would then put into a menu.
bool isApplicationCommand(MenuCommand command) {
    switch (command) {
    case MenuCommand::quit:
    case MenuCommand::closeWindow:
    case MenuCommand::settings:
    case MenuCommand::deselectAll:
    case MenuCommand::manual: return true;
    default: return false;
    }
}

} // namespace

// MARK: - Application commands

// The commands of the program rather than of a main window, one action each for every window
// (its shortcut in the window's context, added to every window of ours as it first shows), so
// that their keys work wherever the user is and no two windows' bars claim the same key. A window
// with an action of its own on one of these keys keeps it there (the packs list's Ctrl+W closes
// a pack). Quit, Settings… and the manual go to the menu bar of the active main window, else of
// the main window last active, else they run as the program has them; Close Window closes the
// active window; Deselect All asks the active window to `deselectAllPhotos()`, beeping when it
// has no such slot.
class ApplicationCommands : public QObject {
public:
    // Made on first use and not deleted, so the shared actions, which are its children, outlive
    // the windows and menus that show them. A window closing takes away only its own link to an
    // action.
    static ApplicationCommands& shared() {
        static auto* commands = new ApplicationCommands;
        return *commands;
    }

    // Makes the action on the first request and returns the same one afterwards, so each menu bar
    // shows the same object. Title and keys come from here and not from the caller. A command that
    // is not one of the five gives null.
    QAction* action(MenuCommand command) {
        if (const auto found = m_actions.find(command); found != m_actions.end()) return found->second;
        QString title;
        QList<QKeySequence> keys;
        switch (command) {
        case MenuCommand::quit:
            title = MenuBar::tr("Quit");
            keys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
            break;
        case MenuCommand::closeWindow:
            title = MenuBar::tr("Close Window");
            keys = {QKeySequence(Qt::CTRL | Qt::Key_W)};
            break;
        case MenuCommand::settings:
            title = MenuBar::tr("Settings…");
            keys = {QKeySequence(Qt::CTRL | Qt::Key_Comma)};
            break;
        case MenuCommand::deselectAll:
            title = MenuBar::tr("Deselect All");
            keys = {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)};
            break;
        case MenuCommand::manual:
            title = MenuBar::tr("Pluff Manual");
            keys = {QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)};
            break;
        default: return nullptr;
        }
        auto* made = new QAction(title, this);
        made->setShortcuts(keys);
        // With this context a key works only in windows the action has been added to, or whose
        // menus hold it. That is why attach() has to reach each window separately.
        made->setShortcutContext(Qt::WindowShortcut);
        if (command == MenuCommand::quit) made->setMenuRole(QAction::QuitRole);
        if (command == MenuCommand::settings) made->setMenuRole(QAction::PreferencesRole);
        connect(made, &QAction::triggered, this, [this, command] { run(command); });
        // Stored before the loop below, because attach() walks this map and would otherwise miss
        // the new action.
        m_actions[command] = made;
        // Windows already on screen may send no further Show event, so the event filter alone
        // would leave them without an action made later. Windows still hidden get it when they
        // show.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) attach(*window);
        return made;
    }

    // Every command's action, made once; windows showing from now on get them.
    void install() {
        // Each MenuBar calls this as it is built, so it has to bear repetition: the filter goes in
        // once, and action() returns what it has already made.
        if (!m_installed) {
            m_installed = true;
            qApp->installEventFilter(this);
        }
        for (MenuCommand command : {MenuCommand::quit, MenuCommand::closeWindow, MenuCommand::settings,
                                    MenuCommand::deselectAll, MenuCommand::manual})
            action(command);
    }

    // The list runs from the least to the most recently active bar, and a new bar joins at the
    // recent end. Bars are held weakly: one that is destroyed leaves a null entry, which the loops
    // over the list skip.
    void addBar(MenuBar* bar) { m_bars.emplace_back(bar); }

protected:
    // Watches the events of the whole program and only takes note of them. It returns false
    // throughout, so the events still reach their widgets.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A window that is hidden and shown again comes through here each time; attach() skips the
        // actions it already has.
        if (event->type() == QEvent::Show && widget->isWindow()) attach(*widget);
        if (event->type() == QEvent::WindowActivate && widget->isWindow()) {
            // The main window last active answers while none is.
            for (auto it = m_bars.begin(); it != m_bars.end(); ++it) {
                // Moves the bar of the activated window to the back of the list. With bars A, B
                // and C, activating A's window gives B, C, A. The pointer is copied before the
                // erase destroys its entry, and the loop must stop there because erase and
                // push_back invalidate the iterator.
                if (*it && (*it)->window() == widget) {
                    QPointer<MenuBar> bar = *it;
                    m_bars.erase(it);
                    m_bars.push_back(bar);
                    break;
                }
            }
        }
        return false;
    }

private:
    // Our windows and popovers (which hold the keys while open): not menus, tooltips and the like,
    // nor modal dialogs (they keep their keys).
    static bool takesCommands(const QWidget& window) {
        // Popups pass unless they are menus, and of the remaining types only windows, dialogs and
        // tool windows do, so tooltips and splash screens drop out. A dialog that blocks others is
        // refused, so Ctrl+W or Ctrl+Q pressed in it does not run a shared command, while a
        // modeless dialog is accepted.
        const Qt::WindowType type = window.windowType();
        if (type == Qt::Popup) return !qobject_cast<const QMenu*>(&window);
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
        if (qobject_cast<const QDialog*>(&window) && window.isModal()) return false;
        return window.windowModality() == Qt::NonModal;
    }

    // Whether the window has a key of `keys` for a command of its own.
    bool ownsKey(const QWidget& window, const QList<QKeySequence>& keys) const {
        // One shared key is enough to count as a clash, and attach() then withholds the whole
        // action. A window with its own F1, for example, is not given the manual's Ctrl+? either.
        // Empty sequences are passed over, so an action without a shortcut claims nothing.
        const auto claims = [&](const QList<QKeySequence>& theirs) {
            for (const QKeySequence& key : theirs)
                if (!key.isEmpty() && keys.contains(key)) return true;
            return false;
        };
        // The search goes through all descendants, so actions inside the window's menus and child
        // widgets count as its own. The shared actions are left out by their parent, or they could
        // clash with themselves.
        for (const QAction* own : window.findChildren<QAction*>())
            if (own->parent() != this && claims(own->shortcuts())) return true;
        for (const QShortcut* own : window.findChildren<QShortcut*>())
            if (claims(own->keys())) return true;
        return false;
    }

    // Adds the actions the window lacks and may be repeated at will. Clashes are judged at the
    // moment of the call, so a window should have its own shortcuts in place before it first
    // shows. Adding an action does not pass its ownership to the window.
    void attach(QWidget& window) {
        if (!takesCommands(window)) return;
        for (const auto& [command, action] : m_actions) {
            if (window.actions().contains(action)) continue;
            if (!ownsKey(window, action->shortcuts())) window.addAction(action);
        }
    }

    // Prefers the bar of the active window. When a window without a bar is active, such as
    // Settings, or none is, the walk from the back finds the bar most recently active that still
    // exists. Null means that no bar is left.
    MenuBar* answeringBar() const {
        QWidget* active = QApplication::activeWindow();
        for (const auto& bar : m_bars)
            if (bar && bar->window() == active) return bar;
        for (auto it = m_bars.rbegin(); it != m_bars.rend(); ++it)
            if (*it) return *it;
        return nullptr;
    }

    // Close Window and Deselect All are settled first and without any bar, since they concern
    // whichever window is active, even one that has no menu bar. The other three go to the
    // answering bar, and to the program's own versions only when there is none.
    void run(MenuCommand command) {
        if (command == MenuCommand::closeWindow) {
            if (QWidget* window = QApplication::activeWindow()) window->close();
            return;
        }
        if (command == MenuCommand::deselectAll) {
            QWidget* window = QApplication::activeWindow();
            // The lookup needs the signature with its parentheses, while invokeMethod below takes
            // the bare name. The slot is found by name at run time, so a window offers it simply
            // by declaring it as a slot or invokable method; renaming it there would turn the
            // command into a beep without a compile error.
            if (window && window->metaObject()->indexOfMethod("deselectAllPhotos()") >= 0) {
                QMetaObject::invokeMethod(window, "deselectAllPhotos");
                return;
            }
            if (alertSound()) alertSound()();
            return;
        }
        // The bar has the last word. If it finds the command disabled, nothing runs, and the
        // fallback below is not tried.
        if (MenuBar* bar = answeringBar()) {
            bar->trigger(command);
            return;
        }
        // No main window: the program's own.
        switch (command) {
        case MenuCommand::quit: quitProgram(); break;
        case MenuCommand::settings: openSettingsOnStoredTab(); break;
        case MenuCommand::manual:
            openHelpPage(&manualURL, Model::shared().settings(), [](const QUrl& link) { QDesktopServices::openUrl(link); });
            break;
        default: break;
        }
    }

    std::map<MenuCommand, QAction*> m_actions;
    std::vector<QPointer<MenuBar>> m_bars;
    bool m_installed = false;
};

void MenuBar::installApplicationCommands() { ApplicationCommands::shared().install(); }

// MARK: - Services

MenuServices MenuServices::application(MainWindow& window) {
    // The functions may be called after the window has gone, so those that need it hold it through
    // a QPointer: with no window, actions do nothing and questions answer no. The export bar and
    // the preview are looked up at each call, so this can run before the window has built its
    // content.
    MenuServices services;
    QPointer<MainWindow> guarded(&window);
    services.canEstimate = [](const std::vector<ItemPtr>& items, const ProcessParams& settings, bool exporting) {
        return ImageListSizeEstimator::shared().canProcess(items, settings, exporting);
    };
    services.estimateNow = [](const std::vector<ItemPtr>& items, const ProcessParams& settings) {
        ImageListSizeEstimator::shared().estimateNow(items, settings);
    };
    services.exportAll = [guarded](const ProcessParams& settings) {
        if (guarded && guarded->exportBar()) guarded->exportBar()->exportStart().exportAllItems(settings);
    };
    // One rule with the window's export button, so the key never starts an export the greyed
    // button would not (a second one of the list while the first waits for its descriptions).
    services.canExportAll = [guarded] { return guarded && guarded->exportBar() && guarded->exportBar()->canExport(); };
    services.exportSelected = [guarded](const ProcessParams& settings) {
        if (guarded && guarded->exportBar()) guarded->exportBar()->exportStart().exportItem(nullptr, settings);
    };
    // The mark form of the Delete item: the preview's redact editor names and deletes its selected mark.
    services.markDeletionTitle = [guarded]() -> std::optional<QString> {
        // No value means that there is no mark to delete, which puts the menu item back into its
        // image-removal form.
        ImagePreviewPane* preview = guarded ? guarded->preview() : nullptr;
        if (!preview || !preview->canDeleteRedaction()) return std::nullopt;
        return preview->deleteRedactionTitle();
    };
    services.deleteMark = [guarded] {
        if (ImagePreviewPane* preview = guarded ? guarded->preview() : nullptr) preview->deleteRedaction();
    };
    services.hasPhotoSearchKey = [] { return StockPhotoSource::shared().isAvailable(); };
    services.showPhotoSearch = [] { StockPhotoSource::shared().showSearchWindow(); };
    services.takesDeletionKeys = [guarded](const QWidget* focus) {
        // Answers whether the focus is in the image list or the preview. The equality test is
        // needed because isAncestorOf() does not count a widget as its own ancestor. No focus
        // answers no, which keeps a stray Delete from removing images.
        if (!guarded || !focus) return false;
        for (const QWidget* area : {static_cast<const QWidget*>(guarded->imageList()),
                                    static_cast<const QWidget*>(guarded->preview())})
            if (area && (area == focus || area->isAncestorOf(focus))) return true;
        return false;
    };
    services.cropEditorOpen = [] { return PreviewCropEditorState::shared().editing(); };
    services.redactEditorOpen = [] { return RedactEditorState::shared().editing(); };
    services.inspectorShown = [guarded] { return guarded && guarded->isInspectorPresented(); };
    services.showInspector = [guarded](bool shown) {
        if (guarded) guarded->setInspectorPresented(shown);
    };
    services.importImages = [guarded](ImportDisposition disposition) {
        if (!guarded) return;
        // Filled in before the panel opens and copied into its callback, so the chosen images go
        // to this window's model and undo history, whichever window is active when the choice
        // arrives.
        ImportEnvironment environment;
        environment.model = &guarded->model();
        environment.undoManager = guarded->editHistory();
        // The item's own disposition, whatever keys are held when the panel closes.
        presentImportImagesPanel(
            [disposition, environment](const ImportPanelResult& result) {
                importChosenImages(result, disposition, false, environment);
            },
            guarded);
    };
    services.canPaste = [] { return pluff::canPaste(); };
    services.paste = [guarded] {
        if (!guarded) return;
        PasteEnvironment environment;
        // The model is named twice, once for the paste and once for the import nested in it. Both
        // have to be this window's, or one paste would work on two models.
        environment.model = &guarded->model();
        environment.import.model = &guarded->model();
        pasteImages(nullptr, environment);
    };
    services.copyOriginal = [guarded](const ItemPtr& item) {
        if (guarded) guarded->model().copyOriginal(item);
    };
    services.copyProcessed = [guarded](const ItemPtr& item, const ProcessParams& settings) {
        if (guarded) guarded->model().copyProcessed(item, settings);
    };
    services.copyingProcessed = [guarded] { return guarded && guarded->model().copyingCompressed(); };
    services.removeAll = [guarded] {
        if (guarded) RemoveAllConfirmation::shared().request(guarded->model(), guarded);
    };
    services.quit = quitProgram;
    services.openSettings = openSettingsOnStoredTab;
    services.showPacksList = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->scenes().openLink(QStringLiteral("zorizuze://effect-packs"));
    };
    services.showFilterShowcase = [] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->scenes().showFilterShowcase();
    };
    services.showWelcome = [] { WelcomeController::shared().show(); };
    services.showSupportFolder = [] { desktopFileManager()->openFolder(Folders::appSupportDirectory()); };
    // Ends the process on the spot: no destructors run, no window is asked to close, and unsaved
    // work is not asked about.
    services.forceCrash = [] { std::abort(); };
    services.showMainWindow = [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->scenes().openLink(QStringLiteral("zorizuze://pluff-main-window"));
    };
    services.openURL = [](const QUrl& link) { QDesktopServices::openUrl(link); };
    services.checkForUpdates = [] { AppUpdater::shared().checkForUpdates(false); };
    services.showAbout = [] { AboutController::shared().show(); };
    return services;
}

// MARK: - Menu bar

void MenuBar::setAlertSound(std::function<void()> sound) { alertSound() = std::move(sound); }

// Passing an empty function brings back the built-in way of quitting.
void MenuBar::setProgramQuit(std::function<void()> quit) { programQuit() = std::move(quit); }

// Missing parts fall back to the shared ones, except the history: without one, Undo and Redo are
// simply disabled. The menus are created first, because the build functions add to them. The first
// refresh comes last, once the command table is full.
MenuBar::MenuBar(Parts parts, MenuServices services, QWidget* parent)
    : QMenuBar(parent), m_model(parts.model ? *parts.model : Model::shared()),
      m_defaults(parts.defaults ? *parts.defaults : UserDefaults::shared()),
      m_zoom(parts.zoom ? *parts.zoom : PreviewZoom::shared()), m_history(std::move(parts.history)),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("pluff-menu-bar"));
    m_file = addMenu(tr("&File"));
    m_edit = addMenu(tr("&Edit"));
    m_view = addMenu(tr("&View"));
    m_debug = addMenu(tr("&Debug"));
    m_window = addMenu(tr("&Window"));
    m_help = addMenu(tr("&Help"));
    buildFile();
    buildEdit();
    buildView();
    buildDebug();
    buildWindowAndHelp();

    // Refreshes at once, so that a menu opens with current texts and states. The signals below can
    // arrive in bursts and go through scheduleRefresh() instead.
    for (QMenu* menu : {m_file, m_edit, m_view, m_debug, m_window, m_help})
        connect(menu, &QMenu::aboutToShow, this, &MenuBar::refresh);
    connect(&m_model, &Model::itemsChanged, this, &MenuBar::scheduleRefresh);
    connect(&m_model, &Model::itemChanged, this, &MenuBar::scheduleRefresh);
    connect(&m_model, &Model::selectedItemsChanged, this, &MenuBar::scheduleRefresh);
    connect(&m_model.exportController(), &ExportController::changed, this, &MenuBar::scheduleRefresh);
    connect(&m_model, &Model::copyingChanged, this, &MenuBar::scheduleRefresh);
    connect(&m_defaults, &UserDefaults::changed, this, &MenuBar::scheduleRefresh);
    // Cut, Copy, Paste and Select All switch between a text field and the images as the focus
    // moves, so their state depends on it.
    connect(qApp, &QApplication::focusChanged, this, &MenuBar::scheduleRefresh);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &MenuBar::scheduleRefresh);
    if (m_history) {
        QPointer<MenuBar> guarded(this);
        m_historyObserver = m_history->addObserver([guarded] {
            if (guarded) guarded->scheduleRefresh();
        });
    }
    // Installed on the application because key events go to the focused widget and would not pass
    // through the menu bar itself.
    qApp->installEventFilter(this);
    installApplicationCommands();
    ApplicationCommands::shared().addBar(this);
    refresh();
}

// The history is shared and can outlive the bar, so the observer has to be taken out here.
MenuBar::~MenuBar() {
    if (m_history) m_history->removeObserver(m_historyObserver);
}

// Enters a command in the table and puts its action in the menu. For one of the program's five
// commands the title and keys given here are not used, as the shared action has its own. An
// ordinary action is connected to trigger() and not to `run`, so that the state is checked again
// at the moment of use.
QAction* MenuBar::add(QMenu* menu, MenuCommand command, const QString& title, std::function<void()> run,
                      std::function<bool()> enabled, QList<QKeySequence> keys) {
    Command& entry = m_commands[command];
    entry.run = std::move(run);
    entry.enabled = std::move(enabled);
    if (isApplicationCommand(command)) {
        // The program's one action, which runs this bar's command while its window answers.
        entry.shared = true;
        entry.action = ApplicationCommands::shared().action(command);
        menu->addAction(entry.action);
        return entry.action;
    }
    auto* action = menu->addAction(title);
    action->setShortcuts(keys);
    entry.action = action;
    connect(action, &QAction::triggered, this, [this, command] { trigger(command); });
    return action;
}

// For items that do nothing but call one service. The service is looked up through the member
// pointer at each use, and an empty one disables the item, so it is not called.
QAction* MenuBar::add(QMenu* menu, MenuCommand command, const QString& title, std::function<void()> MenuServices::*service,
                      QList<QKeySequence> keys) {
    return add(menu, command, title, [this, service] { (m_services.*service)(); },
               [this, service] { return bool(m_services.*service); }, std::move(keys));
}

// Call this and setPresence() only after add(). On a command not yet added they would create an
// entry without an action, and refresh() uses the action unchecked. Neither has an effect on the
// five shared commands, which refresh() skips.
void MenuBar::setTitle(MenuCommand command, std::function<QString()> title) { m_commands[command].title = std::move(title); }

void MenuBar::setPresence(MenuCommand command, std::function<bool()> present) {
    m_commands[command].present = std::move(present);
}

QAction* MenuBar::action(MenuCommand command) const {
    const auto found = m_commands.find(command);
    return found == m_commands.end() ? nullptr : found->second.action;
}

// The one way by which menu clicks, shortcuts and ApplicationCommands run a command of this bar.
// Because `enabled` has been asked just before, the `run` functions can call their service or the
// history without testing it again.
void MenuBar::trigger(MenuCommand command) {
    // The state may have moved on since the last refresh (a shortcut can come before it).
    refresh();
    const auto found = m_commands.find(command);
    if (found == m_commands.end()) return;
    const Command& entry = found->second;
    if (entry.shared) {
        // Shared by every window: enabled as this bar's services have it.
        if (entry.run && (!entry.enabled || entry.enabled())) entry.run();
        return;
    }
    // Visibility counts as well as the enabled state, so a hidden item cannot be run from code:
    // Add Images… does nothing while the list is empty.
    if (!entry.action->isVisible() || !entry.action->isEnabled() || !entry.run) return;
    entry.run();
}

// Read from the model's settings at each call, so a command works with the values as they are when
// it runs, not as they were when the menu was built.
ProcessParams MenuBar::settings() const { return SettingsText(m_model.settings()).load(); }

bool MenuBar::hasItem() const { return m_model.item() != nullptr; }

// The text field that the Edit commands should act on. Null means that they act on the images, or
// are disabled. Focus in another window counts as none, so this bar does not edit a field
// elsewhere. For a spin box the inner line edit is returned, since that is what has the selection
// and the editing slots.
QWidget* MenuBar::textField() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window()) return nullptr;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) return spin->findChild<QLineEdit*>();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

bool MenuBar::isDebugMenuShown() const { return m_debug->menuAction()->isVisible(); }

// Gathers a burst of changes into one refresh on the next turn of the event loop: fifty item
// changes in one go cost one pass. The flag is cleared before refresh() runs, so a change made
// during it schedules another. With the bar as the timer's context, nothing runs after its
// destruction.
void MenuBar::scheduleRefresh() {
    if (m_refreshScheduled) return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void MenuBar::refresh() {
    const bool debug = m_defaults.read(debugMenuEnabledKey);
    m_debug->menuAction()->setVisible(debug);
    for (auto& [command, entry] : m_commands) {
        // A shared action sits in every main window's menu, so disabling it for this bar would
        // disable it for the others too. trigger() asks its `enabled` function instead.
        if (entry.shared) continue;
        const bool present = !entry.present || entry.present();
        // Ordinary actions are children of the menu they were added to, so the parent tells which
        // ones are debug items. They are hidden along with their menu, and trigger() then refuses
        // them too. A missing `present` function means that the item is shown.
        entry.action->setVisible(present && (entry.action->parent() != m_debug || debug));
        if (entry.title) entry.action->setText(entry.title());
        entry.action->setEnabled(entry.run && (!entry.enabled || entry.enabled()));
    }
}

// Qt sends ShortcutOverride before it tries a key as a shortcut. Accepting it makes the key an
// ordinary key press for the widget, and returning false lets the widget see the event as well.
bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag are left out on purpose, so a capital letter or a keypad digit
        // still counts as plain typing. Ctrl, Alt and Meta combinations go on to the menu.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool deletion = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
        // Backspace and Delete carry no printable text, so they are tested by key code.
        const bool typing = deletion || (!key->text().isEmpty() && key->text().at(0).isPrint());
        const bool here = widget == QApplication::focusWidget() && widget->window() == window();
        // Text or a deletion key typed without Ctrl, Alt or Meta into a text field of this window
        // is the field's, even when a menu item has it as its shortcut.
        if (typing && modifiers == Qt::NoModifier && here && takesTyping(widget)) {
            event->accept();
            return false;
        }
        // Delete and Backspace remove images (or the selected mark) only from where the images
        // are: anywhere else (a section header, a button) they are the focused control's.
        const QWidget* focus = QApplication::focusWidget();
        // Here the key is withheld from the menu by being accepted. With a button focused, Delete
        // goes to the button; with nothing focused, the service is asked about null and the
        // application's one answers no, so the key removes nothing. Ctrl+Delete has a modifier,
        // skips this test and can reach Remove All Images. Without the service, the deletion keys
        // work from anywhere in the window that does not take typing.
        if (deletion && modifiers == Qt::NoModifier && widget->window() == window() && (widget == focus || !focus) &&
            m_services.takesDeletionKeys && !m_services.takesDeletionKeys(focus)) {
            event->accept();
            return false;
        }
    }
    return QMenuBar::eventFilter(watched, event);
}

// MARK: - File

void MenuBar::buildFile() {
    add(m_file, MenuCommand::importImages, tr("Import Images…"),
        [this] { m_services.importImages(ImportDisposition::followingPreference(false)); },
        [this] { return bool(m_services.importImages); }, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    // The opposite of the replace-previous-images setting, as a separate item after the first.
    const auto replaces = [this] { return m_defaults.read(replacePreviousImagesKey); };
    // With the setting on, Import Images… replaces and this item appends, titled Add Images…; with
    // it off, this item replaces and is titled Replace Images…. The setting is read when the item
    // runs and when its title is made, so the two agree.
    add(
        m_file, MenuCommand::alternateImport, tr("Add Images…"),
        [this, replaces] {
            m_services.importImages(replaces() ? ImportDisposition::append() : ImportDisposition::replace());
        },
        [this] { return bool(m_services.importImages); }, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)});
    setTitle(MenuCommand::alternateImport, [this, replaces] { return replaces() ? tr("Add Images…") : tr("Replace Images…"); });
    // With an empty list, adding and replacing come to the same thing, so the second item is
    // hidden, and its shortcut is off with it.
    setPresence(MenuCommand::alternateImport, [this] { return !m_model.items().empty(); });
    add(m_file, MenuCommand::importFromUnsplash, tr("Import from Unsplash…"), [this] { m_services.showPhotoSearch(); },
        [this] { return bool(m_services.showPhotoSearch); }, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)});
    // Asked each time: the key comes from the configuration.
    setPresence(MenuCommand::importFromUnsplash,
                [this] { return m_services.hasPhotoSearchKey && m_services.hasPhotoSearchKey(); });
    add(
        m_file, MenuCommand::pluff, tr("Pluff"), [this] { m_services.estimateNow(m_model.items(), settings()); },
        [this] {
            if (!m_services.canEstimate || !m_services.estimateNow) return false;
            ExportController& exports = m_model.exportController();
            // Both conditions are needed: a controller that is busy with a total of zero does not
            // count as exporting.
            const bool exporting = exports.busy() && exports.activeTotalCount() > 0;
            return m_services.canEstimate(m_model.items(), settings(), exporting);
        },
        {QKeySequence(Qt::CTRL | Qt::Key_S)});
    add(m_file, MenuCommand::exportAll, tr("Export All Images"), [this] { m_services.exportAll(settings()); },
        [this] {
            // An empty canExportAll sets no further condition, and a list with images is then
            // enough.
            return m_services.exportAll && !m_model.items().empty() && (!m_services.canExportAll || m_services.canExportAll());
        },
        {QKeySequence(Qt::CTRL | Qt::Key_E)});
    add(m_file, MenuCommand::exportSelected, tr("Export Selected Image As…"), [this] { m_services.exportSelected(settings()); },
        [this] { return m_services.exportSelected && !m_model.items().empty(); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)});
    m_file->addSeparator();
    // The mark form while a mark is selected in the redact editor, else the removal form.
    const auto markTitle = [this]() -> std::optional<QString> {
        // The item's action, enabled state and title all ask this one function, so the text shown
        // and the thing deleted cannot differ. Both services have to be present: a title without a
        // way to delete would offer a command that does nothing.
        if (!m_services.markDeletionTitle || !m_services.deleteMark || !hasItem()) return std::nullopt;
        return m_services.markDeletionTitle();
    };
    // Undoable in the window's history. Its keys reach it only from the list and the preview (the
    // event filter).
    add(
        m_file, MenuCommand::deleteItem, tr("Remove Image"),
        [this, markTitle] {
            // Asked again as the command runs: with a mark to delete, only the mark goes and the
            // images stay.
            if (markTitle()) m_services.deleteMark();
            else m_model.removeSelectedItems(m_history);
        },
        [this, markTitle] { return markTitle() || hasItem(); }, {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    setTitle(MenuCommand::deleteItem, [this, markTitle] {
        if (const auto title = markTitle()) return *title;
        const std::size_t selected = m_model.selectedItems().size();
        // The count is at least one, so the disabled item still reads as removing a single image:
        // none selected gives 1, three selected give 3.
        return QString::fromStdString(removeImagesActionName(std::max<std::size_t>(selected, 1)));
    });
    add(m_file, MenuCommand::removeAll, tr("Remove All Images"), [this] { m_services.removeAll(); },
        [this] { return m_services.removeAll && !m_model.items().empty(); },
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
    m_file->addSeparator();
    // Both work from every window of the program (ApplicationCommands).
    add(m_file, MenuCommand::closeWindow, tr("Close Window"), [] {});
    add(m_file, MenuCommand::quit, tr("Quit"), &MenuServices::quit);
}

// MARK: - Edit

void MenuBar::buildEdit() {
    // The history may be null, but trigger() asks the enabled function first, so this is reached
    // only with something to undo. The same holds for Redo below.
    add(m_edit, MenuCommand::undo, tr("Undo"), [this] { m_history->undo(); },
        [this] { return m_history && m_history->canUndo(); }, QKeySequence::keyBindings(QKeySequence::Undo));
    // The title names the step when the history has a name for it: a step called Crop gives "Undo
    // Crop", and an unnamed one gives plain "Undo".
    setTitle(MenuCommand::undo, [this] {
        const std::string name = m_history ? m_history->undoActionName() : std::string();
        return name.empty() ? tr("Undo") : tr("Undo %1").arg(QString::fromStdString(name));
    });
    add(m_edit, MenuCommand::redo, tr("Redo"), [this] { m_history->redo(); },
        [this] { return m_history && m_history->canRedo(); }, QKeySequence::keyBindings(QKeySequence::Redo));
    setTitle(MenuCommand::redo, [this] {
        const std::string name = m_history ? m_history->redoActionName() : std::string();
        return name.empty() ? tr("Redo") : tr("Redo %1").arg(QString::fromStdString(name));
    });
    m_edit->addSeparator();
    // The text field's own slots; a focused field takes these keys before the menu sees them.
    const auto onField = [this](const char* slot) {
        return [this, slot] {
            // Called by name because QLineEdit, QTextEdit and QPlainTextEdit each have these slots
            // but no common base class that declares them. The field is looked up anew, as the
            // focus may have moved since the menu was refreshed.
            if (QWidget* field = textField()) QMetaObject::invokeMethod(field, slot);
        };
    };
    add(m_edit, MenuCommand::cut, tr("Cut"), onField("cut"),
        [this] { return textField() && isEditable(textField()) && hasSelectedText(textField()); },
        QKeySequence::keyBindings(QKeySequence::Cut));
    // Copy needs only a selection, while Cut above also needs an editable field, so text in a
    // read-only field can be copied but not cut.
    add(m_edit, MenuCommand::copy, tr("Copy"), onField("copy"), [this] { return textField() && hasSelectedText(textField()); },
        QKeySequence::keyBindings(QKeySequence::Copy));
    add(
        m_edit, MenuCommand::paste, tr("Paste"),
        [this] {
            if (QWidget* field = textField()) QMetaObject::invokeMethod(field, "paste");
            else m_services.paste();
        },
        [this] {
            // A focused field decides alone. With only an image on the clipboard and the cursor in
            // a text field, Paste is disabled and does not turn to the image list.
            if (QWidget* field = textField()) {
                const QMimeData* data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
                return isEditable(field) && data && data->hasText();
            }
            return m_services.paste && m_services.canPaste && m_services.canPaste();
        },
        QKeySequence::keyBindings(QKeySequence::Paste));
    add(
        m_edit, MenuCommand::selectAll, tr("Select All"),
        [this] {
            if (QWidget* field = textField()) QMetaObject::invokeMethod(field, "selectAll");
            else m_model.selectAll();
        },
        [this] { return textField() ? hasText(textField()) : !m_model.items().empty(); },
        QKeySequence::keyBindings(QKeySequence::SelectAll));
    m_edit->addSeparator();
    add(m_edit, MenuCommand::copyOriginal, tr("Copy Original"),
        [this] {
            if (const ItemPtr item = m_model.item()) m_services.copyOriginal(item);
        },
        [this] { return m_services.copyOriginal && hasItem(); }, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)});
    add(
        m_edit, MenuCommand::copyPluffed, tr("Copy Pluffed"),
        [this] {
            if (const ItemPtr item = m_model.item()) m_services.copyProcessed(item, settings());
        },
        [this] {
            // Disabled while an earlier copy is still being made, so a second one cannot start
            // over it. The model's copyingChanged signal refreshes the item when this changes.
            return m_services.copyProcessed && hasItem() && !(m_services.copyingProcessed && m_services.copyingProcessed());
        },
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)});
    m_edit->addSeparator();
    // The empty function is only a placeholder for the table, as it is for Close Window:
    // ApplicationCommands::run() handles both itself and does not pass them to a bar.
    add(m_edit, MenuCommand::deselectAll, tr("Deselect All"), [] {});
    m_edit->addSeparator();
    add(m_edit, MenuCommand::settings, tr("Settings…"), &MenuServices::openSettings);
}

// MARK: - View

void MenuBar::buildView() {
    const auto item = [this] { return hasItem(); };
    // Ctrl+= is there because on many keyboards plus is the shifted form of that key, and zooming
    // in should not need Shift.
    add(m_view, MenuCommand::zoomIn, tr("Zoom In"), [this] { m_zoom.zoomIn(); }, item,
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(m_view, MenuCommand::zoomOut, tr("Zoom Out"), [this] { m_zoom.zoomOut(); }, item, {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    add(m_view, MenuCommand::actualSize, tr("Actual Size"), [this] { m_zoom.zoomToActualSize(); }, item,
        {QKeySequence(Qt::CTRL | Qt::Key_0)});
    add(m_view, MenuCommand::zoomToFit, tr("Zoom to Fit"), [this] { m_zoom.zoomToFit(); }, item, {QKeySequence(Qt::CTRL | Qt::Key_9)});
    m_view->addSeparator();
    const auto showsSplit = [this] { return m_defaults.read(previewShowsBeforeAfterKey); };
    // The preview eases the split in or out as the setting changes.
    add(
        m_view, MenuCommand::beforeAfter, tr("Hide Before && After"),
        [this, showsSplit] { m_defaults.write(previewShowsBeforeAfterKey, !showsSplit()); },
        [this] {
            // The split cannot be switched while the crop or the redact editor is open. A missing
            // service counts as a closed editor.
            const bool crop = m_services.cropEditorOpen && m_services.cropEditorOpen();
            const bool redact = m_services.redactEditorOpen && m_services.redactEditorOpen();
            return hasItem() && !crop && !redact;
        },
        {QKeySequence(Qt::Key_Backslash)});
    setTitle(MenuCommand::beforeAfter, [this, showsSplit] { return showsSplit() ? tr("Hide Before && After") : tr("Show Before && After"); });
    m_view->addSeparator();
    add(m_view, MenuCommand::previousImage, tr("View Previous Image"), [this] { m_model.selectPrevious(1, false); },
        [this] { return m_model.canSelectPrevious(); });
    add(m_view, MenuCommand::nextImage, tr("View Next Image"), [this] { m_model.selectNext(1, false); },
        [this] { return m_model.canSelectNext(); });
    m_view->addSeparator();
    // Only the stored style is written here. The change signal of the defaults then refreshes the
    // title, which names the style a click would switch to: a grid shows "View as List".
    add(m_view, MenuCommand::listStyle, tr("View as List"), [this] {
        storeImageListStyle(m_defaults, storedImageListStyle(m_defaults) == ImageListStyle::grid ? ImageListStyle::list
                                                                                                 : ImageListStyle::grid);
    });
    setTitle(MenuCommand::listStyle, [this] {
        return storedImageListStyle(m_defaults) == ImageListStyle::grid ? tr("View as List") : tr("View as Grid");
    });
    // The inspector's × hides it (and the export button at its foot); this brings it back.
    m_view->addSeparator();
    // Without the service the inspector counts as shown, so the title stays "Hide Inspector".
    const auto inspectorShown = [this] { return !m_services.inspectorShown || m_services.inspectorShown(); };
    add(
        m_view, MenuCommand::inspector, tr("Hide Inspector"),
        [this, inspectorShown] { m_services.showInspector(!inspectorShown()); },
        [this] { return bool(m_services.showInspector); }, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)});
    setTitle(MenuCommand::inspector, [inspectorShown] {
        return inspectorShown() ? tr("Hide Inspector") : tr("Show Inspector");
    });
}

// MARK: - Debug

void MenuBar::buildDebug() {
    add(m_debug, MenuCommand::effectsPackEditor, tr("Effects Pack Editor…"), &MenuServices::showPacksList,
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P)});
    add(m_debug, MenuCommand::filterShowcase, tr("Filter Showcase Exporter…"), &MenuServices::showFilterShowcase);
    add(m_debug, MenuCommand::showWelcome, tr("Show Welcome Window…"), &MenuServices::showWelcome);
    m_debug->addSeparator();
    add(m_debug, MenuCommand::showSupportFolder, tr("Show Pluff Support Dir…"), &MenuServices::showSupportFolder);
    add(m_debug, MenuCommand::forceCrash, tr("Force Crash…"), &MenuServices::forceCrash);
}

// MARK: - Window and Help

void MenuBar::buildWindowAndHelp() {
    add(m_window, MenuCommand::showMainWindow, tr("Show Main Window"), &MenuServices::showMainWindow);
    const auto open = [this](QString (*address)(const QSettings&)) {
        // Captures the function that finds the address, not the address itself, so the model's
        // settings are read at each click.
        return [this, address] { openHelpPage(address, m_model.settings(), m_services.openURL); };
    };
    const auto canOpen = [this] { return bool(m_services.openURL); };
    // The manual is one of the shared commands: its key and menu item come back to this bar
    // through trigger(), which asks canOpen because the shared action is not disabled for one bar.
    add(m_help, MenuCommand::manual, tr("Pluff Manual"), open(&manualURL), canOpen);
    add(m_help, MenuCommand::forum, tr("Pluff Forum"), open(&forumURL), canOpen);
    add(m_help, MenuCommand::website, tr("Orvane Software Website"), open(&websiteURL), canOpen);
    m_help->addSeparator();
    add(m_help, MenuCommand::checkForUpdates, tr("Check for Updates…"), &MenuServices::checkForUpdates);
    QAction* about = add(m_help, MenuCommand::about, tr("About Pluff"), &MenuServices::showAbout);
    // The role lets Qt move the item to the application menu on platforms that have one, such as
    // macOS.
    about->setMenuRole(QAction::AboutRole);
}

} // namespace pluff
