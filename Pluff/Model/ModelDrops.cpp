// The model's drop handlers and the undoable replacement of the list.

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/ReplaceNotice.h"

namespace pluff {

namespace {

// Every caller outside the settle sequence ends the drag-in session, unless it is settling.
void endDragSession() {
    DragSession& session = DragSession::shared();
    if (!session.isSettling()) session.reset();
}

} // namespace

Model::ListSnapshot Model::listSnapshot() const { return {m_items, m_item, m_selectedItems, m_selectionAnchor}; }

void Model::handleFileDrop(const std::vector<std::filesystem::path>& urls, DropZone zone,
                           const std::weak_ptr<EditHistory>& undoManager) {
    endDragSession();
    // Our own images dragged out and back in.
    if (m_draggingOut || urls.empty()) return;
    if (zone == DropZone::replace) {
        if (const long long removed = clearForReplacement(undoManager); removed > 0)
            ReplaceNotice::shared().show(removed, undoManager);
    }
    importFiles(urls, ImportDisposition::append(), {}, {this});
}

void Model::handlePreviewDrop(const std::vector<std::filesystem::path>& urls,
                              const std::weak_ptr<EditHistory>& undoManager) {
    endDragSession();
    if (m_draggingOut || urls.empty()) return;
    const bool append = m_options.altKeyHeld && m_options.altKeyHeld();
    ImportEnvironment environment;
    environment.model = this;
    environment.undoManager = undoManager;
    importFiles(urls, ImportDisposition::followingPreference(append), {}, std::move(environment));
}

namespace {

// Registers the step that puts `snapshot` back; it holds the history weakly.
void registerRestore(Model& model, Model::ListSnapshot snapshot, const std::weak_ptr<EditHistory>& undoManager) {
    const auto history = undoManager.lock();
    if (!history) return;
    QPointer<Model> target(&model);
    history->registerUndo(
        [target, snapshot = std::move(snapshot), undoManager] {
            if (target) target->restoreListSnapshot(snapshot, undoManager);
        },
        replaceImagesActionName());
}

} // namespace

long long Model::clearForReplacement(const std::weak_ptr<EditHistory>& undoManager) {
    ListSnapshot snapshot = listSnapshot();
    if (snapshot.items.empty()) return 0;
    clearList();
    const auto count = static_cast<long long>(snapshot.items.size());
    registerRestore(*this, std::move(snapshot), undoManager);
    return count;
}

void Model::restoreListSnapshot(const ListSnapshot& snapshot, const std::weak_ptr<EditHistory>& undoManager) {
    ListSnapshot current = listSnapshot();
    // What the snapshot does not hold leaves first; the rest stays in the list throughout.
    std::vector<ItemPtr> leaving;
    const ItemSet kept(snapshot.items.begin(), snapshot.items.end());
    for (const auto& item : current.items)
        if (!kept.contains(item)) leaving.push_back(item);
    if (!leaving.empty()) emit itemsLeaving(leaving);
    // Also stops an import still adding the replacing images.
    clearList(false);
    m_items = snapshot.items;
    emit itemsChanged();
    setSelectedItems(snapshot.selectedItems);
    m_selectionAnchor = snapshot.selectionAnchor;
    setItem(snapshot.item);
    registerRestore(*this, std::move(current), undoManager);
    ReplaceNotice::shared().dismiss();
}

} // namespace pluff
