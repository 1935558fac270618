/*
 * Keeps the list of images, the current item, the selection and the presets, and announces changes
 * by signals. Changes of the current item go through setItem(), which feeds the two editors,
 * stores the item, brings the selection in line and rebuilds an open split preview. A removal
 * given a live edit history registers an undo that puts the items back; without one it is final.
 * Imported items gather in a pending list and join the main list in batches. Copies and thumbnails
 * are made on queues, and their results return to the main thread before they touch the model.
 */
#include "Pluff/Model/Model.h"

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Model/FreedMemory.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Params/EffectsPreviewSettings.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/SplitImageVM.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/StoredValues.h"
#include "Pluff/Runtime/Timers.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Folders.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pluff {

namespace {

// Kept apart from the model, so that options can be set before the shared model exists.
std::optional<Model::Options>& sharedOptions() {
    static std::optional<Model::Options> options;
    return options;
}

// Spaces out the list updates while items stream in; a run that finishes flushes at once without
// waiting for it.
constexpr std::chrono::milliseconds importFlushInterval{100};

// Exports and processed copies wait for the descriptions their settings use, judged by the
// picture each job was made for (not the live settings), from the installed service.
ModelOptions withDescriptionPass(ModelOptions options) {
    // A service given by the caller is kept; only an empty place is filled.
    if (!options.exportServices.describe) {
        options.exportServices.describe = [](const std::vector<ItemPtr>& items, const ProcessParams& settings,
                                             DescriptionWaitDone done) -> DescriptionWaitCancel {
            return ImageDescribeService::shared().processCompression(items, settings, false, std::move(done));
        };
    }
    return options;
}

// The controller reads the model's settings and, for each batch, the selected preset's name.
ExportController::Services exportServices(const ModelOptions& options, const std::shared_ptr<QSettings>& settings,
                                          const std::vector<Preset>& presets) {
    ExportController::Services services = options.exportServices;
    if (!services.defaults) services.defaults = settings.get();
    // The presets are captured by reference, so each batch looks its name up in the model's list
    // as it stands then, not in a copy from the start.
    if (!services.selectedPresetName)
        services.selectedPresetName = [settings, &presets] { return Presets::selectedPresetName(*settings, presets); };
    return services;
}

// The split preview's after side: the settings in use, with the previewed effect (when there is
// one) in place of their own, on and at full strength as the pack preview draws it.
// Equal settings are not assigned again: each assignment blanks the after side and renders anew.
void assignSplitPreviewSettings(ItemProcessor& processor, QSettings& stored, const EffectsPreviewSettings& preview) {
    ProcessParams settings = SettingsText(stored).load();
    if (const auto effect = preview.currentEffectStack()) {
        // The stored settings may have the effects section bypassed, which would hide the very
        // effect being previewed.
        settings.bypassed.erase(sectionID(Section::effects));
        settings.effects.enabled = true;
        settings.effects.intensity = 1.0;
        settings.effects.effect.id = effect->id();
        settings.effects.effect.effect = effect;
    }
    if (processor.settings() == settings) return;
    processor.setSettings(std::move(settings));
}

} // namespace

void ItemController::setItem(ItemPtr item) {
    m_item = std::move(item);
    emit itemChanged();
}

namespace {

// Holds the shared model's address apart from shared(), so that asking for it never creates the
// model.
std::atomic<const Model*>& sharedInstance() {
    static std::atomic<const Model*> instance{nullptr};
    return instance;
}

} // namespace

// The first test matters: before the shared model exists the stored pointer is null, and a null
// argument would compare equal to it.
bool Model::isShared(const Model* model) { return model && model == sharedInstance().load(); }

Model& Model::shared() {
    // Built once, at the first call, and never deleted, so its destructor does not run at exit.
    static Model* model = [] {
        Options options = sharedOptions().value_or(Options{});
        options.clearsTemporaryFolder = true;
        if (!options.exportServices.estimates)
            options.exportServices.estimates = std::make_shared<SizeEstimatorLink>(ImageListSizeEstimator::shared());
        auto* shared = new Model(std::move(options));
        // Stored only after construction, so isShared() is still false for this model while its
        // constructor runs.
        sharedInstance().store(shared);
        setSharedCurrentItemProvider([shared]() -> std::optional<Uuid> {
            const ItemPtr& current = shared->item();
            if (!current) return std::nullopt;
            return current->id();
        });
        return shared;
    }();
    return *model;
}

// Has an effect only before the first call of shared(), which reads the options once.
void Model::configureShared(Options options) { sharedOptions() = std::move(options); }

Model::Model(Options options, QObject* parent)
    : QObject(parent),
      m_options(withDescriptionPass(std::move(options))),
      m_settings(m_options.settings ? m_options.settings : std::make_shared<QSettings>()),
      m_presetsFile(m_options.presetsFile.empty() ? Folders::presets() : m_options.presetsFile),
      m_exportController(new ExportController(exportServices(m_options, m_settings, m_presets), this)),
      m_appItemController(new ItemController(this)),
      m_previewItemController(new ItemController(this)), m_effectsPreview(new EffectsPreviewSettings(this)) {
    if (m_options.clearsTemporaryFolder) {
        Folders::removeTempDir();
        // At quit the exports stop; the session folder goes (with its lock) once nothing works on
        // its files any more, whatever the quit interrupted.
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_exportController->stopAtQuit(); });
        registerAfterBackgroundWork([] { Folders::removeTempDir(); });
    }
    m_presets = Presets::read(m_presetsFile);
    returnFreedMemoryAfterBatches();
    TimerSource& timers = m_options.timers ? *m_options.timers : TimerSource::qt();
    // Runs when the interval after a flush is over. Items that came meanwhile go in together, and
    // that flush starts the interval again, so a steady import updates the list about once per
    // interval. If nothing waited, the timer rests until the next flush.
    m_importCooldown = timers.makeTimer([this] {
        if (m_importFlushScheduled) flushImportedItems();
    });
    // `changed` comes before the new effect is stored: the split preview reads it a turn later.
    const auto followSettings = [this] {
        // Without a drawn preview there is nothing to update; the next buildSplitPreview() reads
        // the settings afresh.
        if (m_previewItemProcessor && m_splitImagePreviewVM)
            assignSplitPreviewSettings(*m_previewItemProcessor, *m_settings, *m_effectsPreview);
    };
    connect(m_effectsPreview, &EffectsPreviewSettings::changed, this,
            [this, followSettings] { QMetaObject::invokeMethod(this, followSettings, Qt::QueuedConnection); });
    if (m_options.defaults)
        connect(m_options.defaults, &UserDefaults::changed, this, [followSettings](const QString& key) {
            // The signal tells of any stored key, so changes of others are passed over.
            if (key == QLatin1String(SettingsText::settingsKey)) followSettings();
        });
    connect(m_exportController, &ExportController::originalsReplaced, this, &Model::reloadReplacedOriginals);
    setItem(nullptr);
}

// The runs are released in the body rather than with the members, so a completion that reaches
// into the model still finds the rest of it in place.
Model::~Model() {
    // Import runs still listed end with the model; their completions run as they go.
    m_importControllers.clear();
}

// MARK: - Presets

void Model::setPresets(std::vector<Preset> presets) {
    // The new list takes effect and is announced even if the write after it fails; storePresets()
    // is the one that ties the change to the write.
    m_presets = std::move(presets);
    emit presetsChanged();
    savePresets();
}

bool Model::savePresets() { return Presets::write(m_presets, m_presetsFile); }

// Writes first and changes the list only when that succeeded. On false, the presets in memory are
// as before and no signal was sent.
bool Model::storePresets(std::vector<Preset> presets) {
    if (!Presets::write(presets, m_presetsFile)) return false;
    m_presets = std::move(presets);
    emit presetsChanged();
    return true;
}

// MARK: - Current item and selection

void Model::setItem(ItemPtr item) {
    // The editors follow the new item before it is stored.
    m_appItemController->setItem(item);
    m_previewItemController->setItem(item);
    m_item = std::move(item);
    emit itemChanged();
    // Reads `m_item`, so it has to follow the assignment above.
    normalizeSelection();
    // An open split preview follows every assignment, the same item's too: it is built anew.
    if (m_splitPreviewOpen) updateSplitPreview(m_item);
}

// Opens the preview, or rebuilds an open one. Called with no item while none is current, it
// selects the first of the list; that goes through setItem(), which comes back here with the item.
// The second call has an item and goes no further, and with an empty list nothing is selected.
void Model::updateSplitPreview(const ItemPtr& item) {
    m_splitPreviewOpen = true;
    buildSplitPreview(item);
    emit splitImagePreviewChanged();
    if (!item) selectNext(1, false);
}

void Model::buildSplitPreview(const ItemPtr& item) {
    if (!m_splitPreviewDrawn) {
        // Nothing draws it: no before picture is loaded and no after side rendered.
        m_splitImagePreviewVM.reset();
        m_previewItemProcessor.reset();
        return;
    }
    m_previewItemProcessor = std::make_shared<ItemProcessor>(item);
    // Done before the view model is made, so the preview starts out with the right settings
    // instead of rendering once more.
    assignSplitPreviewSettings(*m_previewItemProcessor, *m_settings, *m_effectsPreview);
    m_splitImagePreviewVM = std::make_unique<SplitImageVM>(m_previewItemProcessor);
    m_splitImagePreviewVM->setVisible(true);
}

void Model::closeSplitPreview() {
    if (!m_splitPreviewOpen) return;
    m_splitPreviewOpen = false;
    // With the view model gone, changes of settings no longer reach the processor, which stays
    // until the next build.
    m_splitImagePreviewVM.reset();
    emit splitImagePreviewChanged();
}

void Model::setSplitPreviewDrawn(bool drawn) {
    if (m_splitPreviewDrawn == drawn) return;
    m_splitPreviewDrawn = drawn;
    // While the preview is closed the flag is only remembered, for the next time it opens.
    if (!m_splitPreviewOpen) return;
    buildSplitPreview(m_item);
    emit splitImagePreviewChanged();
}

void Model::setSelectedItems(ItemSet items) {
    m_selectedItems = std::move(items);
    emit selectedItemsChanged();
}

std::optional<std::size_t> Model::position(const ItemPtr& item) const {
    if (!item) return std::nullopt;
    // Items are matched by id, in a walk along the list, so a position holds only until the list
    // next changes.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->id() == item->id()) return i;
    return std::nullopt;
}

void Model::select(const ItemPtr& item) {
    // The selection is set before the item, so normalizeSelection() inside setItem() finds the
    // item selected and makes no second change.
    setSelectedItems(ItemSet{item});
    m_selectionAnchor = item;
    setItem(item);
}

void Model::selectAll() {
    if (m_items.empty()) return;
    setSelectedItems(ItemSet(m_items.begin(), m_items.end()));
    // A current item stays current. If there was none, the first becomes it, and as it is already
    // selected the full selection survives setItem().
    if (!m_item) setItem(m_items.front());
}

// Selects the range between the anchor and the item, both included, in place of the old selection.
// If either is not in the list, the item is selected alone.
void Model::extendSelection(const ItemPtr& item) {
    const ItemPtr anchor = m_selectionAnchor ? m_selectionAnchor : m_item;
    if (!anchor) return select(item);
    const auto a = position(anchor);
    if (!a) return select(item);
    const auto b = position(item);
    if (!b) return select(item);
    // The range's end is exclusive, hence the + 1. Anchor 4 and item 1 select 1 to 4; extending to
    // 6 afterwards selects 4 to 6, since the anchor stays.
    setSelectedItems(ItemSet(m_items.begin() + std::min(*a, *b), m_items.begin() + std::max(*a, *b) + 1));
    // When the current item served as anchor it is fixed as such here, before setItem() moves on
    // to another.
    m_selectionAnchor = anchor;
    setItem(item);
}

void Model::toggleSelection(const ItemPtr& item) {
    if (!isSelected(item)) {
        ItemSet selection = m_selectedItems;
        selection.insert(item);
        setSelectedItems(std::move(selection));
        m_selectionAnchor = item;
        setItem(item);
        return;
    }
    // The last selected item cannot be deselected, so a click on it changes nothing.
    if (m_selectedItems.size() < 2) return;
    ItemSet selection = m_selectedItems;
    selection.erase(item);
    setSelectedItems(std::move(selection));
    // If the current item was the one deselected, another selected one has to take over; otherwise
    // normalizeSelection() would select it again alone.
    if (m_item && m_item->id() == item->id()) setItem(nearestSelectedItem(item));
    m_selectionAnchor = m_item;
}

ItemPtr Model::nearestSelectedItem(const ItemPtr& item) const {
    const auto p = position(item);
    // An item that is not listed has no neighbours, so the first selected one is taken.
    if (!p) {
        const auto ordered = orderedSelection();
        return ordered.empty() ? nullptr : ordered.front();
    }
    // Later items win over earlier ones: with 1 and 4 selected, leaving 2 leads to 4, not to the
    // nearer 1.
    for (std::size_t i = *p + 1; i < m_items.size(); ++i)
        if (isSelected(m_items[i])) return m_items[i];
    // The test lowers i before the body uses it, so the loop runs from p - 1 down to 0 and not at
    // all for p = 0.
    for (std::size_t i = *p; i-- > 0;)
        if (isSelected(m_items[i])) return m_items[i];
    return nullptr;
}

namespace {

// The position n places away from i, clamped to the list; none when nothing would move.
std::optional<std::size_t> movedPosition(std::size_t i, long long offset, std::size_t count) {
    // Reckoned with signed numbers, as the offset may be negative. In a list of 10, from 2 by -5
    // gives -3, clamped to 0; from 8 by 5 gives 13, clamped to 9; from 9 by 5 is 9 again, so none.
    const long long target = static_cast<long long>(i) + offset;
    std::size_t clamped;
    if (target < 1) {
        if (i == 0) return std::nullopt;
        clamped = 0;
    } else {
        clamped = std::min(static_cast<std::size_t>(target), count - 1);
    }
    if (clamped == i) return std::nullopt;
    return clamped;
}

} // namespace

void Model::selectPrevious(int count, bool extending) {
    if (!m_item || m_items.empty()) return;
    const auto i = position(m_item);
    if (!i) return;
    // Widened before the sign is turned, because the smallest int has no positive counterpart in
    // an int.
    const auto target = movedPosition(*i, -static_cast<long long>(count), m_items.size());
    if (!target) return;
    const ItemPtr next = m_items[*target];
    extending ? extendSelection(next) : select(next);
}

void Model::selectNext(int count, bool extending) {
    const auto i = m_item ? position(m_item) : std::nullopt;
    const auto target = i && !m_items.empty() ? movedPosition(*i, count, m_items.size()) : std::nullopt;
    // Covers two cases: with no current item the first one is selected, and at the end of the list
    // nothing happens, since an item is already current.
    if (!target) return selectFirstItemIfNeeded();
    const ItemPtr next = m_items[*target];
    extending ? extendSelection(next) : select(next);
}

bool Model::canSelectPrevious() const {
    const auto i = position(m_item);
    return i && *i >= 1;
}

bool Model::canSelectNext() const {
    const auto i = position(m_item);
    return i && *i + 1 < m_items.size();
}

// Keeps two rules after each change of the current item: it belongs to the selection, and without
// one both selection and anchor are empty. A selection that already holds the item is left whole.
void Model::normalizeSelection() {
    if (m_item) {
        if (isSelected(m_item)) return;
        setSelectedItems(ItemSet{m_item});
        m_selectionAnchor = m_item;
        return;
    }
    if (!m_selectedItems.empty()) setSelectedItems({});
    m_selectionAnchor = nullptr;
}

void Model::selectFirstItemIfNeeded() {
    if (m_item || m_items.empty()) return;
    select(m_items.front());
}

std::vector<ItemPtr> Model::orderedSelection() const {
    std::vector<ItemPtr> ordered;
    // Walks the list instead of the set, so the result is in list order and leaves out selected
    // items that are no longer listed.
    for (const auto& item : m_items)
        if (isSelected(item)) ordered.push_back(item);
    return ordered;
}

// MARK: - Removal

std::string removeImagesActionName(std::size_t count) {
    if (count >= 2)
        return QCoreApplication::translate("MenuBar", "Remove %1 Images").arg(qulonglong(count)).toStdString();
    return QCoreApplication::translate("MenuBar", "Remove Image").toStdString();
}

void Model::removeSelectedItems(const std::weak_ptr<EditHistory>& undoManager) {
    if (!m_selectedItems.empty()) return removeItems(orderedSelection(), undoManager);
    // With an empty selection the current item is the one meant; with neither, nothing is removed.
    if (m_item) return removeItems({m_item}, undoManager);
}

void Model::removeItems(const std::vector<ItemPtr>& items, const std::weak_ptr<EditHistory>& undoManager) {
    // As a set, it counts an item given twice once.
    const ItemSet removed(items.begin(), items.end());
    if (removed.empty()) return;
    // The history decides the kind of removal: when there is none any more, the items are
    // discarded for good.
    const std::shared_ptr<EditHistory> history = undoManager.lock();
    // What an undo puts back: the items at their places, and the selection as it was.
    RemovedItems undo;
    undo.before = listSnapshot();
    // Notes the positions in the full list, in rising order, which restoreRemovedItems() relies
    // on.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (removed.contains(m_items[i])) undo.items.emplace_back(i, m_items[i]);
    if (undo.items.empty()) return;

    const bool replaceCurrent = m_item && removed.contains(m_item);
    ItemPtr replacement;
    if (replaceCurrent) {
        // The next item that stays becomes current, else the closest one before. Of five items
        // with 2 current, removing 2 and 3 leads to 4; removing 2, 3 and 4 leads to 1. It is
        // looked up before the erase, while the current item still has a position.
        if (const auto p = position(m_item)) {
            for (std::size_t i = *p + 1; i < m_items.size() && !replacement; ++i)
                if (!removed.contains(m_items[i])) replacement = m_items[i];
            for (std::size_t i = *p; i-- > 0 && !replacement;)
                if (!removed.contains(m_items[i])) replacement = m_items[i];
        }
    }

    std::vector<ItemPtr> leaving;
    for (const auto& item : m_items)
        if (removed.contains(item)) leaving.push_back(item);
    // Sent while the items are still listed, so a listener can still find their places.
    if (!leaving.empty()) emit itemsLeaving(leaving);
    std::erase_if(m_items, [&](const ItemPtr& item) { return removed.contains(item); });
    emit itemsChanged();
    // Items that can come back keep their edits in the history.
    if (!history) emit itemsDiscarded(items);

    ItemSet selection = m_selectedItems;
    for (const auto& item : removed) selection.erase(item);
    // Only items were taken out, so an equal size means an unchanged selection and no signal is
    // needed.
    if (selection.size() != m_selectedItems.size()) setSelectedItems(std::move(selection));
    if (m_selectionAnchor && removed.contains(m_selectionAnchor)) m_selectionAnchor = nullptr;

    if (replaceCurrent) replacement ? select(replacement) : setItem(nullptr);

    if (!history) return;
    const std::string name = removeImagesActionName(undo.items.size());
    // The history may outlive the model; the pointer turns null when the model goes, and the undo
    // then does nothing.
    QPointer<Model> target(this);
    // The step holds the history weakly, since a strong reference in a step the history stores
    // would keep it alive through itself.
    history->registerUndo(
        [target, undo = std::move(undo), undoManager] {
            if (target) target->restoreRemovedItems(undo, undoManager);
        },
        name);
}

void Model::restoreRemovedItems(const RemovedItems& removed, const std::weak_ptr<EditHistory>& undoManager) {
    std::vector<ItemPtr> back;
    for (const auto& [index, item] : removed.items) {
        // An item that is back in the list already is passed over, so it cannot appear twice.
        if (position(item)) continue;
        // Going by rising old positions puts each item where it was. With b and d taken out of a b
        // c d, b goes in at 1, giving a b c, and then d at 3. A list that has become shorter gets
        // the item at its end.
        m_items.insert(m_items.begin() + std::ptrdiff_t(std::min(index, m_items.size())), item);
        back.push_back(item);
    }
    if (back.empty()) return;
    emit itemsChanged();
    // The selection as it was, of the images still listed.
    ItemSet selection;
    for (const auto& item : removed.before.selectedItems)
        if (position(item)) selection.insert(item);
    setSelectedItems(std::move(selection));
    m_selectionAnchor = removed.before.selectionAnchor && position(removed.before.selectionAnchor)
                            ? removed.before.selectionAnchor
                            : nullptr;
    // Comes after the selection, so that setItem() keeps it as restored. If the former current
    // item is gone, the present one remains.
    if (removed.before.item && position(removed.before.item)) setItem(removed.before.item);
    // The redo removes them again, registering this undo anew.
    removeItemsForRedo(back, undoManager);
}

// When the step runs, removeItems() takes a new snapshot, so a later undo restores the list as it
// stood just before the redo.
void Model::removeItemsForRedo(const std::vector<ItemPtr>& items, const std::weak_ptr<EditHistory>& undoManager) {
    const auto history = undoManager.lock();
    if (!history) return;
    QPointer<Model> target(this);
    history->registerUndo(
        [target, items, undoManager] {
            if (target) target->removeItems(items, undoManager);
        },
        removeImagesActionName(items.size()));
}

// Once an export has overwritten originals, the items' working copies no longer match them. Each
// is swapped for a new item made from the file; when the copy or thumbnail fails, the old item
// stays.
void Model::reloadReplacedOriginals(const std::vector<ItemPtr>& items) {
    QPointer<Model> self(this);
    for (const ItemPtr& replaced : items) {
        const auto original = replaced->volatileURL()->persistentOriginalURL();
        // Items without an original on disk, or no longer listed, have nothing to reload.
        if (!original || !position(replaced)) continue;
        // Copied and given its list thumbnail as an import does; the copy goes with the item.
        OperationQueue::serialImport().addOperation([self, replaced, original = *original](Operation& operation) {
            auto copy = VolatileFileURL::makeForSource(original);
            std::error_code error;
            if (operation.isCancelled() || !std::filesystem::copy_file(original, copy->tmpURL(), error) || error) return;
            const ItemPtr fresh = Item::make(std::move(copy));
            fresh->makeGridImage([self, replaced](const ItemPtr& fresh, std::optional<Image> thumbnail) {
                if (!thumbnail) return;
                runOnMainThread([self, replaced, fresh, thumbnail = std::move(thumbnail)]() mutable {
                    // Checked here on the main thread, as the model may have gone while the
                    // thumbnail was made.
                    if (!self) return;
                    fresh->setGridImage(std::move(thumbnail));
                    // The new item starts blank, so what belongs to the picture rather than to its
                    // pixels is carried over.
                    fresh->setSourceCredit(replaced->sourceCredit());
                    fresh->setLastExportedURL(replaced->lastExportedURL());
                    self->replaceItem(replaced, fresh);
                });
            });
        });
    }
}

void Model::replaceItem(const ItemPtr& old, const ItemPtr& fresh) {
    // Looked up again, because the list may have changed while the copy was made; an item removed
    // meanwhile is not brought back.
    const auto at = position(old);
    if (!at) return;
    m_items[*at] = fresh;
    emit itemsChanged();
    // The new item takes the old one's place in the selection before setItem() runs. Otherwise
    // normalizeSelection() would miss it and shrink a selection of several to this one.
    if (m_selectedItems.contains(old)) {
        ItemSet selection = m_selectedItems;
        selection.erase(old);
        selection.insert(fresh);
        setSelectedItems(std::move(selection));
    }
    if (m_selectionAnchor == old) m_selectionAnchor = fresh;
    if (m_item == old) setItem(fresh);
    // Its hand edits are in the file now: they go with it.
    emit itemsDiscarded({old});
}

void Model::clearList(bool announceLeaving) {
    // Copies of imported files and the analyses share this queue; all of them stop.
    OperationQueue::serialImport().cancelAllOperations();
    // Releasing the runs makes their completions run, and results still on their way find no
    // controller and are dropped.
    m_importControllers.clear();
    emit importControllersChanged();
    // A flush that is already scheduled then finds nothing waiting, clears its flag and returns.
    m_pendingImportedItems.clear();
    if (announceLeaving && !m_items.empty()) emit itemsLeaving(m_items);
    m_items.clear();
    emit itemsChanged();
    setItem(nullptr);
}

void Model::removeAllItems(bool playingSound) {
    // Copied first, because clearList() empties the list and the signal below still has to name
    // the items.
    const std::vector<ItemPtr> removed = m_items;
    clearList();
    if (!removed.empty()) emit itemsDiscarded(removed);
    returnFreedMemoryAfterRemoval();

    if (playingSound && readSetting(*m_settings, interfaceSoundsEnabledKey) && m_options.playTrashSound)
        m_options.playTrashSound();
}

// MARK: - Imports

void Model::applyImportDisposition(const ImportDisposition& disposition, const std::weak_ptr<EditHistory>& undoManager) {
    bool clear = false;
    switch (disposition.kind) {
    case ImportDisposition::Kind::append: break;
    case ImportDisposition::Kind::replace: clear = true; break;
    // An explicit wish to append wins over the stored preference.
    case ImportDisposition::Kind::followingPreference:
        clear = !disposition.appendRequested
                && readSetting(*m_settings, replacePreviousImagesKey);
        break;
    }
    if (!clear || m_items.empty()) return;
    // Without a history to undo it from, the replacement is final and no notice is shown.
    if (undoManager.expired()) return removeAllItems(false);
    if (const long long removed = clearForReplacement(undoManager); removed > 0)
        ReplaceNotice::shared().show(removed, undoManager);
}

void Model::enqueueImportedItem(const ItemPtr& item) {
    m_pendingImportedItems.push_back(item);
    // One scheduled flush takes everything that has gathered by then, so forty items in quick
    // succession cause one update of the list.
    if (m_importFlushScheduled) return;
    m_importFlushScheduled = true;
    // Within the interval after a flush the batch waits for its end (the cooldown's timeout);
    // otherwise it comes on the next turn. Both belong to the model: neither runs after it is gone.
    if (m_importCooldown->isActive()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both are tested again because a finishing run may have flushed meanwhile. Then
            // either nothing is owed, or a newer item is waiting for the cooldown's timeout, which
            // will bring it.
            if (m_importFlushScheduled && !m_importCooldown->isActive()) flushImportedItems();
        },
        Qt::QueuedConnection);
}

void Model::flushImportedItems() {
    // Lowered before the early return; left up, it would stop enqueueImportedItem() from ever
    // scheduling another flush.
    m_importFlushScheduled = false;
    if (m_pendingImportedItems.empty()) return;
    std::vector<ItemPtr> batch;
    // Emptied before any signal goes out, so an item enqueued by a listener starts a new batch and
    // is not lost or added twice.
    batch.swap(m_pendingImportedItems);
    m_importCooldown->start(importFlushInterval);
    m_items.insert(m_items.end(), batch.begin(), batch.end());
    emit itemsChanged();
    selectFirstItemIfNeeded();
    // When the first item was just selected both editors have it already; this serves an editor
    // that is empty although the model has a current item.
    if (!m_appItemController->item()) m_appItemController->setItem(batch.front());
    if (!m_previewItemController->item()) m_previewItemController->setItem(batch.front());
}

void Model::registerImportController(const std::shared_ptr<ImportController>& controller) {
    // The queued call holds the controller strongly, which keeps the run alive until it is listed.
    QMetaObject::invokeMethod(
        this,
        [this, controller] {
            m_importControllers.push_back(controller);
            emit importControllersChanged();
        },
        Qt::QueuedConnection);
}

void Model::unregisterImportController(const ImportController& controller) {
    QMetaObject::invokeMethod(
        this,
        [this, id = controller.id()] {
            // Searched by id, as the call may come after the controller itself is gone, and
            // clearList() may have emptied the list before this turn.
            const auto found = std::find_if(m_importControllers.begin(), m_importControllers.end(),
                                            [&](const auto& listed) { return listed->id() == id; });
            if (found == m_importControllers.end()) return;
            // The controller may be released here: take it out of the list before it goes.
            const auto keep = *found;
            m_importControllers.erase(found);
            emit importControllersChanged();
        },
        Qt::QueuedConnection);
}

} // namespace pluff
