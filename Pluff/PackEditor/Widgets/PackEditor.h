#pragma once
// The effect pack editor window: one window per open pack. A sidebar lists the pages "General",
// "Textures" and "Sound Tracks" and the pack's effects by name, with a bar to add (Ctrl+N) and
// remove (Delete, while the sidebar has the focus) effects and a menu of effect recipes; the
// detail side shows the chosen page. The toolbar saves the pack (Ctrl+S) or a preview of it, and
// on the General and effect pages the "Look Assistant" toggle follows the application-wide
// setting "PackEditorAI.showPanel" (every editor window shows the same state).
//
// - The window owns its PackEditorModel and its LookAssistant for life; the pack is the pack
//   manager's own object, so edits are live at once and reach the file only through Save.
// - `openPack(id)` shows the loaded pack of exactly that id, or no pack ("Untitled Pack", an empty
//   General page, save and paste doing nothing). `packID()` is the pack's id now (empty without a
//   pack), which follows the General page's id changes, so the shell can route an address to the
//   window that has its pack.
// - Saving asks for a file in a save panel when the pack has none, and always for a built-in
//   pack, which is saved as a copy and never over its resource; the saved pack is installed
//   (EffectsController::saveAndInstall), so it is there at the next start. A failed save is shown
//   in an alert and leaves the old file as it was.
// - Unsaved changes: the pack differs from its file (PluffPack.h), however it got there and whether
//   this window was open all the while. Closing the window with them asks to save them first:
//   saving (a cancelled save panel or a failed save keeps the window open), not saving (the pack
//   is put back as its file holds it, and a pack that never had a file goes), or cancelling. The
//   pack manager's unsaved packs are registered as unsaved work (UnsavedWork.h), so quitting asks
//   first; closing the program's last window asks the same. A confirmed end of the program asks
//   nothing more.
// - Copying an effect as a recipe puts its JSON on the clipboard and lists in an alert what the
//   recipe left out; pastes show their alerts.
// Main thread.

#include "Pluff/PackEditor/PackEditorModel.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace pluff {

class Effect;
class EffectInspector;
class EffectsController;
class LookAssistant;
class PackSettingsForm;
class PackSoundTracks;
class PackTextures;
class TrackPlayback;
class TrackPlayers;
class UserDefaults;

class PackEditor : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QString packID READ packID)
public:
    enum class Page { start, general, textures, soundTracks, effect };

    struct Environment {
        EffectsController* packs = nullptr;  // none: the shared pack manager
        UserDefaults* defaults = nullptr;    // none: the application's
        // The window's look assistant; none: one that loads its stored state.
        std::function<std::unique_ptr<LookAssistant>()> makeAssistant;
        std::shared_ptr<TrackPlayback> playback; // none: Qt Multimedia
        PackEditorModel::Environment model;
        // The save panels: a path, or none when cancelled. None: a modal file dialog.
        std::function<std::optional<std::filesystem::path>(QWidget* window, const QString& title,
                                                           const QString& extension)>
            chooseSaveFile;
    };

    explicit PackEditor(QWidget* parent = nullptr);
    explicit PackEditor(Environment environment, QWidget* parent = nullptr);
    ~PackEditor() override;

    Q_INVOKABLE void openPack(const QString& packID);
    QString packID() const;
    PackEditorModel& model() { return *m_model; }
    LookAssistant& lookAssistant() { return *m_assistant; }

    // The pack differs from its file.
    bool hasUnsavedChanges() const;

    Page page() const { return m_page; }
    void showPage(Page page);
    // The page's widget while it shows.
    PackSettingsForm* settingsForm() const;
    PackTextures* texturesPage() const;
    PackSoundTracks* soundTracksPage() const;
    EffectInspector* inspector() const;
    // The look assistant panel's place beside the General and effect pages.
    QWidget* lookAssistantSlot() const;

    QListWidget* sidebar() const { return m_sidebar; }
    QAction* saveAction() const { return m_save; }
    QAction* savePreviewAction() const { return m_savePreview; }
    QAction* lookAssistantToggle() const { return m_lookAssistant; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* recipesButton() const { return m_recipesButton; }
    // The effect row's context menu actions ("Duplicate", "Copy as Recipe").
    QList<QAction*> effectRowActions(const std::shared_ptr<Effect>& effect);

    // The bar's and menus' actions.
    void addEffect();
    void removeSelectedEffect();
    void duplicateEffect(const std::shared_ptr<Effect>& effect);
    void copyAsRecipe(const std::shared_ptr<Effect>& effect);
    void pasteRecipeAsNewEffect();
    void pasteRecipeIntoSelectedEffect();
    void save();
    void savePreview();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSidebar();
    // Asks about the pack's unsaved changes before the window closes; whether it may close.
    bool settleUnsavedChanges();
    void buildToolbar();
    void rebuildEffectRows();
    void sidebarSelectionChanged();
    void followPack();
    void updateTitle();
    void updateLookAssistant();
    void selectRowOfSelectedEffect();
    std::optional<std::filesystem::path> chooseSaveFile(const QString& title, const QString& extension);
    QWidget* withAssistantSlot(QWidget* page, std::shared_ptr<Effect> effect);

    Environment m_environment;
    EffectsController& m_packs;
    UserDefaults& m_defaults;
    std::unique_ptr<PackEditorModel> m_model;
    std::unique_ptr<LookAssistant> m_assistant;
    std::unique_ptr<TrackPlayers> m_players;
    Page m_page = Page::start;
    QSplitter* m_split;
    QWidget* m_sidebarSide;
    QListWidget* m_sidebar;
    QStackedWidget* m_pages;
    QWidget* m_startPage;
    QPointer<QWidget> m_pageWidget;
    QPointer<QWidget> m_assistantSlot;
    QPointer<PackSettingsForm> m_settingsForm;
    QPointer<PackTextures> m_textures;
    QPointer<PackSoundTracks> m_soundTracks;
    QPointer<EffectInspector> m_inspector;
    QAction* m_save;
    QAction* m_savePreview;
    QAction* m_lookAssistant;
    QAction* m_toggleSidebar;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    QToolButton* m_recipesButton;
    QAction* m_copyRecipe = nullptr;
    QAction* m_pasteInto = nullptr;
    QMetaObject::Connection m_packChanges;
    std::weak_ptr<PluffPack> m_followedPack; // the pack the sidebar and title follow
    std::vector<QMetaObject::Connection> m_effectNames;
    bool m_rebuilding = false;
};

// The editor address of a pack: "zorizuze://effect-pack-editor/" and the id, percent-encoded so
// that "#", "?" or "/" in an id stay part of it.
QString packEditorLink(const std::string& packID);

} // namespace pluff
