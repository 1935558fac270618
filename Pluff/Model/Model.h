#pragma once
// The application's one document: the images in list order, the current item, the selection and
// its anchor, the presets, and the import runs in progress. Main thread only; work begun elsewhere
// reaches the model through the main event loop first. The shared instance lives as long as the
// process; tests make their own with a scratch presets file and settings.
//
// Invariant, restored after every assignment of the current item: a current item is selected;
// without one the selection is empty and there is no anchor.
//
// Imported items reach the list in batches: at most one list change per 0.1 s, in arrival order.
//
// Replacing: a drop on the top third of a non-empty list (the replace zone), and every import that
// replaces the list (the replace-previous-images setting, File › Replace Images…), first empty the
// list as one undoable step, "Replace Images", in the window's EditHistory; undoing puts the list
// back with its current item, selection and anchor and registers the opposite step (the redo).
// While the list's own images are being dragged out, drops are ignored.
//
// Copies: the original or the processed image of an item goes to the clipboard (ClipboardCopies.h).
// Every copy supersedes the ones before it; a processed copy shows in `copyingItem` until it is
// done, and a superseded one only hands its encoding to the size estimator.

#include "Pluff/Export/ExportController.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/SettingKey.h"

#include <QObject>
#include <QSettings>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace pluff {

class EffectsPreviewSettings;
class EditHistory;
class UserDefaults;
class SingleShotTimer;
class TimerSource;
class ExportEncoder;
class ImportController;
class ItemProcessor;
class SplitImageVM;
using ItemPtr = std::shared_ptr<Item>;

struct ItemIdHash {
    std::size_t operator()(const ItemPtr& item) const { return std::hash<Uuid>{}(item->id()); }
};
struct SameItemId {
    bool operator()(const ItemPtr& a, const ItemPtr& b) const { return a->id() == b->id(); }
};
// A set of items compared by id.
using ItemSet = std::unordered_set<ItemPtr, ItemIdHash, SameItemId>;

// The name of removing `count` images, in the File menu and in Edit › Undo: "Remove Image",
// "Remove 3 Images".
std::string removeImagesActionName(std::size_t count);

// The item an editor shows (the window's inspector and the preview each have one).
class ItemController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const ItemPtr& item() const { return m_item; }
    void setItem(ItemPtr item);

signals:
    void itemChanged();

private:
    ItemPtr m_item;
};

// How an import treats the images already in the list.
struct ImportDisposition {
    enum class Kind { followingPreference, append, replace };
    Kind kind = Kind::followingPreference;
    bool appendRequested = false; // followingPreference only: the Alt key was held

    static ImportDisposition followingPreference(bool append) { return {Kind::followingPreference, append}; }
    static ImportDisposition append() { return {Kind::append, false}; }
    static ImportDisposition replace() { return {Kind::replace, false}; }
};

// Where a drop over the image list lands: its top third replaces the list, the rest adds to it
// (and every drop on the preview adds).
enum class DropZone { replace, add };
// The drop catcher a drag is over: the image list column or the preview pane.
enum class DropTarget { sidebar, preview };

// Whether an import replaces the images in the list (Alt held adds them instead).
inline constexpr SettingKey<bool> replacePreviousImagesKey{"replacePreviousImagesKey", true};

struct ModelOptions {
    std::filesystem::path presetsFile;       // empty: "presets.json" in the application-support folder
    std::shared_ptr<QSettings> settings;     // empty: the application's settings
    std::function<void()> playTrashSound;    // the interface's trash sound; none: silent
    bool clearsTemporaryFolder = false;      // the shared instance clears the session folder, and removes it at quit
    // How the export controller reaches the outside; the shared instance holds the list's size
    // estimator while an export runs. Settings and the selected preset's name come from the model.
    ExportController::Services exportServices;
    // Whether Alt is held at this moment (the keyboard's state, not an event's); none: never.
    std::function<bool()> altKeyHeld;
    // The render-and-encode step of processed copies and dragged-out files; none: the export's.
    std::function<std::shared_ptr<ExportEncoder>(const ProcessParams&)> makeEncoder;
    // Tells of writes to `settings`; an open split preview follows the stored settings through it.
    // None: it takes them when it is built only.
    UserDefaults* defaults = nullptr;
    // The timers of the batched appends; none: Qt's.
    TimerSource* timers = nullptr;
};

class Model : public QObject {
    Q_OBJECT
public:
    using Options = ModelOptions;

    // The one instance of the application, made on first use on the main thread.
    static Model& shared();
    // Whether `model` is that instance (without making it): the shared services serve it alone.
    static bool isShared(const Model* model);
    // Sets how the shared instance is made; only before its first use.
    static void configureShared(Options options);

    explicit Model(Options options = {}, QObject* parent = nullptr);
    ~Model() override;

    // The list, the current item and the selection.
    const std::vector<ItemPtr>& items() const { return m_items; }
    const ItemPtr& item() const { return m_item; }
    // Every assignment (also of the same item) reaches the item controllers, then restores the
    // selection invariant.
    void setItem(ItemPtr item);
    const ItemSet& selectedItems() const { return m_selectedItems; }
    const ItemPtr& selectionAnchor() const { return m_selectionAnchor; }
    bool isSelected(const ItemPtr& item) const { return item && m_selectedItems.contains(item); }

    ItemController& appItemController() { return *m_appItemController; }
    // The one export controller every export uses.
    ExportController& exportController() { return *m_exportController; }
    ItemController& previewItemController() { return *m_previewItemController; }
    // The effect the pack preview shows on the current image; it stays after the preview ends.
    EffectsPreviewSettings& effectsPreview() { return *m_effectsPreview; }

    // The split before/after preview: closed until first opened; then it follows the current item
    // until it is closed. Its view model and processor exist only while it is open and a view that
    // draws it shows (setSplitPreviewDrawn): each assignment of the current item, also of the same
    // item, then builds a new processor and view model, whose after side renders the stored
    // settings with the previewed effect in them and follows both as they change. Open but not
    // drawn (the pack preview's page draws its own render of the chosen effect), nothing is loaded
    // or rendered.
    bool splitPreviewOpen() const { return m_splitPreviewOpen; }
    SplitImageVM* splitImagePreviewVM() const { return m_splitImagePreviewVM.get(); }
    const std::shared_ptr<ItemProcessor>& previewItemProcessor() const { return m_previewItemProcessor; }
    // Opens it for the item; with no item, then steps to the next item (the first when there is no
    // current one), which builds it again for that item.
    void updateSplitPreview(const ItemPtr& item);
    // Closes the split preview: the view model goes (the processor stays until the next build).
    void closeSplitPreview();
    // A view that draws the split preview's view model shows (true) or goes (false). Shown, an open
    // split preview is built for the current item; gone, its view model and processor go.
    void setSplitPreviewDrawn(bool drawn);
    bool splitPreviewDrawn() const { return m_splitPreviewDrawn; }

    // Selection.
    void select(const ItemPtr& item);
    void selectAll();
    void extendSelection(const ItemPtr& item);
    void toggleSelection(const ItemPtr& item);
    void selectPrevious(int count, bool extending);
    void selectNext(int count, bool extending);
    bool canSelectPrevious() const;
    bool canSelectNext() const;
    void normalizeSelection();
    void selectFirstItemIfNeeded();
    std::vector<ItemPtr> orderedSelection() const;
    ItemPtr nearestSelectedItem(const ItemPtr& item) const;
    std::optional<std::size_t> position(const ItemPtr& item) const;

    // Removal. Originals are never touched; a removed item's working copy goes with the item.
    // With an undo history the removal is a step of it, "Remove Image" ("Remove 3 Images"):
    // undoing puts the images back in their places with their hand edits, the selection and the
    // current item as they were; without one the images go for good.
    void removeSelectedItems(const std::weak_ptr<EditHistory>& undoManager = {});
    void removeItems(const std::vector<ItemPtr>& items, const std::weak_ptr<EditHistory>& undoManager = {});
    // Stops every import (and the analyses sharing its queue) and empties the list.
    void removeAllItems(bool playingSound);
    // An export wrote over these items' original files: each still listed is read again from its
    // file, as an import would, and the new item takes its place (and its place in the selection),
    // so that what the window shows is the file as it now is. The hand edits are in the file: they
    // go with the old item. Runs when the export controller says so.
    void reloadReplacedOriginals(const std::vector<ItemPtr>& items);

    // Imports. An import that replaces the list empties it as a replace drop does: undoably under
    // "Replace Images" in `undoManager`, with the replace notice (without a history: for good).
    void applyImportDisposition(const ImportDisposition& disposition,
                                const std::weak_ptr<EditHistory>& undoManager = {});
    void enqueueImportedItem(const ItemPtr& item);
    void flushImportedItems();
    bool importFlushScheduled() const { return m_importFlushScheduled; }
    const std::vector<std::shared_ptr<ImportController>>& importControllers() const { return m_importControllers; }
    // Both act on a later turn of the main loop, even when called on the main thread.
    void registerImportController(const std::shared_ptr<ImportController>& controller);
    void unregisterImportController(const ImportController& controller);

    // The user's presets, read once from "presets.json" when the model is made (missing or
    // damaged: none, silently). Assigning writes the file.
    const std::vector<Preset>& presets() const { return m_presets; }
    void setPresets(std::vector<Preset> presets);
    // Writes the presets atomically, first setting aside a file that does not read whole.
    // False when nothing could be written; the list in memory stays as it is.
    bool savePresets();
    // Writes the list first and makes it the model's only once written; false (the model's list
    // unchanged) when the file could not be written.
    bool storePresets(std::vector<Preset> presets);
    const std::filesystem::path& presetsFile() const { return m_presetsFile; }

    QSettings& settings() { return *m_settings; }
    // What tells of writes to `settings`, when the model was given one.
    UserDefaults* defaults() const { return m_options.defaults; }

    // Drops and replacement (ModelDrops.cpp).
    // The list at one moment; it holds the items, and so their working copies, for an undo.
    struct ListSnapshot {
        std::vector<ItemPtr> items;
        ItemPtr item;
        ItemSet selectedItems;
        ItemPtr selectionAnchor;
    };
    ListSnapshot listSnapshot() const;
    // Set while images of the list are dragged out of the window.
    bool isDraggingOut() const { return m_draggingOut; }
    void setDraggingOut(bool draggingOut) { m_draggingOut = draggingOut; }
    // Files dropped on a non-empty list: the replace zone empties the list undoably (and shows the
    // replace notice) before the files are appended.
    void handleFileDrop(const std::vector<std::filesystem::path>& urls, DropZone zone,
                        const std::weak_ptr<EditHistory>& undoManager);
    // Files dropped on the preview: imported following the replace preference, appending when Alt
    // is held now.
    void handlePreviewDrop(const std::vector<std::filesystem::path>& urls,
                           const std::weak_ptr<EditHistory>& undoManager = {});
    // Empties the list without a sound and registers "Replace Images"; answers how many went.
    long long clearForReplacement(const std::weak_ptr<EditHistory>& undoManager);
    // Puts the snapshot back and registers the opposite step; run by the undo history.
    void restoreListSnapshot(const ListSnapshot& snapshot, const std::weak_ptr<EditHistory>& undoManager);
    // Removed images with their places, and the list as it was before; what undoing a removal puts back.
    struct RemovedItems {
        std::vector<std::pair<std::size_t, ItemPtr>> items; // ascending places
        ListSnapshot before;
    };
    void restoreRemovedItems(const RemovedItems& removed, const std::weak_ptr<EditHistory>& undoManager);

    // Clipboard copies (ClipboardCopies.cpp).
    bool copyingCompressed() const { return m_copyingCompressed; }
    const ItemPtr& copyingItem() const { return m_copyingItem; }
    // The item's working copy as it was imported; done at once.
    void copyOriginal(const ItemPtr& item);
    // The item rendered and encoded with `settings` exactly as an export would; finishes later.
    void copyProcessed(const ItemPtr& item, const ProcessParams& settings);
    // The render-and-encode step for `settings` (the export's unless the options name another).
    std::shared_ptr<ExportEncoder> makeEncoder(const ProcessParams& settings) const;

signals:
    // Items are about to leave the list (removed, replaced, or an undo takes them out): sent
    // before the list changes.
    void itemsLeaving(const std::vector<pluff::ItemPtr>& items);
    void itemsChanged();
    // Items left the list with no way back (removed, not replaced undoably): the edits of theirs
    // still in an undo history can go.
    void itemsDiscarded(const std::vector<pluff::ItemPtr>& items);
    void itemChanged();
    void selectedItemsChanged();
    void importControllersChanged();
    void presetsChanged();
    void splitImagePreviewChanged();
    void copyingChanged();

private:
    void setCopying(bool compressed, ItemPtr item);
    // Stops the imports and empties the list (no sound, nothing discarded); tells of the items
    // leaving unless the caller has.
    void clearList(bool announceLeaving = true);
    // The split preview's processor and view model for the item while a view draws them, else none.
    void buildSplitPreview(const ItemPtr& item);

    void setSelectedItems(ItemSet items);
    // Puts `fresh` in the place of `old` in the list, the selection and as the current item.
    void replaceItem(const ItemPtr& old, const ItemPtr& fresh);
    // Registers the redo of an undone removal: removing `items` again.
    void removeItemsForRedo(const std::vector<ItemPtr>& items, const std::weak_ptr<EditHistory>& undoManager);

    Options m_options;
    std::shared_ptr<QSettings> m_settings;
    std::filesystem::path m_presetsFile;
    std::vector<Preset> m_presets;
    std::vector<std::shared_ptr<ImportController>> m_importControllers;
    std::vector<ItemPtr> m_items;
    std::vector<ItemPtr> m_pendingImportedItems;
    bool m_importFlushScheduled = false;
    // Runs from one flush for the interval during which the next waits.
    std::unique_ptr<SingleShotTimer> m_importCooldown;
    ItemPtr m_item;
    ItemSet m_selectedItems;
    ItemPtr m_selectionAnchor;
    ExportController* m_exportController;
    ItemController* m_appItemController;
    ItemController* m_previewItemController;
    EffectsPreviewSettings* m_effectsPreview;
    std::shared_ptr<ItemProcessor> m_previewItemProcessor;
    std::unique_ptr<SplitImageVM> m_splitImagePreviewVM;
    bool m_splitPreviewOpen = false;
    bool m_splitPreviewDrawn = false;
    bool m_draggingOut = false;
    bool m_copyingCompressed = false;
    ItemPtr m_copyingItem;
};

} // namespace pluff
