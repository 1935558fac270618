/*
 * Keeps the redact editor's selection and open state, and applies edits to an item so that each
 * can be undone. The edits made here follow one pattern: read the item's present value, register
 * an undo that calls the same method with that value, then write the new one. As the undo runs the
 * method again with the same history, it registers the redo by itself. The undo closures hold the
 * item and this object weakly and do nothing once either is gone.
 */
#include "Pluff/Preview/RedactEditorState.h"

#include "Pluff/Items/EditHistory.h"
#include "Pluff/Items/Item.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace pluff {

namespace {

std::string actionName(const char* text) {
    return QCoreApplication::translate("RedactEditorState", text).toStdString();
}

} // namespace

RedactEditorState& RedactEditorState::shared() {
    // Allocated once and never deleted, so it stays valid for code that still runs while the
    // application shuts down.
    static auto* state = new RedactEditorState;
    return *state;
}

void RedactEditorState::setEditing(bool editing) {
    // Comes before the equality check, so a selection made while the editor was closed is cleared
    // too.
    if (!editing) setSelection(std::nullopt);
    if (editing == m_editing) return;
    m_editing = editing;
    emit editingChanged(editing);
}

void RedactEditorState::setSelection(std::optional<Uuid> selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    emit selectionChanged();
}

void RedactEditorState::endWidthEdit() {
    // A growing count gives each finished drag a different value, so two drags in a row can be
    // told apart.
    ++m_widthEditsEnded;
    emit widthEditsEndedChanged(m_widthEditsEnded);
}

QString RedactEditorState::marksCountText(int count, bool highlight) {
    // The redact wording is the same for one mark as for several; only highlights have a singular,
    // so a count of 0 gives "0 Highlights".
    if (!highlight)
        return QCoreApplication::translate("RedactEditorState", "%1 Redacted", "Number of marks on an image in Redact mode")
            .arg(count);
    return count == 1 ? QCoreApplication::translate("RedactEditorState", "1 Highlight",
                                                    "Number of marks on an image in Highlight mode")
                      : QCoreApplication::translate("RedactEditorState", "%1 Highlights",
                                                    "Number of marks on an image in Highlight mode")
                            .arg(count);
}

void RedactEditorState::setDismissed(bool dismissed, const Uuid& id, const std::shared_ptr<Item>& item,
                                     const History& history) {
    if (!item) return;
    std::set<Uuid> ids = item->dismissedDetections();
    // True when the id is already in the wanted state; leaving here keeps empty steps out of the
    // history.
    if (ids.contains(id) == dismissed) return;
    if (const auto undo = history.lock()) {
        undo->registerUndo(
            [self = QPointer(this), weak = std::weak_ptr(item), dismissed, id, history] {
                if (const auto target = weak.lock(); target && self) self->setDismissed(!dismissed, id, target, history);
            },
            actionName(dismissed ? "Don't Redact" : "Redact"), item->id());
    }
    if (dismissed) ids.insert(id);
    else ids.erase(id);
    item->setDismissedDetections(std::move(ids));
}

QString RedactEditorState::deleteSelectionTitle(bool highlight, const Item* item) const {
    if (!m_selection) return {};
    // An id not among the drawn regions, or a missing item, is treated as a detected mark, the
    // same split deleteSelection makes.
    const bool drawn = item && std::ranges::any_of(item->redactions(), [&](const RedactRegion& r) { return r.id == *m_selection; });
    if (!drawn) return QCoreApplication::translate("RedactEditorState", "Don't Redact");
    return highlight ? QCoreApplication::translate("RedactEditorState", "Delete Highlight")
                     : QCoreApplication::translate("RedactEditorState", "Delete Redaction");
}

void RedactEditorState::deleteSelection(bool highlight, const std::shared_ptr<Item>& item, const History& history) {
    if (!m_selection || !item) return;
    const Uuid id = *m_selection;
    const auto& regions = item->redactions();
    if (std::ranges::any_of(regions, [&](const RedactRegion& r) { return r.id == id; })) {
        std::vector<RedactRegion> kept;
        for (const RedactRegion& region : regions)
            if (region.id != id) kept.push_back(region);
        // The item gets the history and the step name itself, so no undo is registered here for
        // drawn marks.
        item->setRedactions(std::move(kept), item->redactionsStraighten(), history,
                            actionName(highlight ? "Delete Highlight" : "Delete Redaction"));
    } else {
        setDismissed(true, id, item, history);
    }
    setSelection(std::nullopt);
}

void RedactEditorState::setHandEdits(std::vector<RedactRegion> redactions, std::set<Uuid> dismissed,
                                     std::map<Uuid, RedactStyle> styles, double straighten,
                                     const std::shared_ptr<Item>& item, const History& history) {
    if (!item) return;
    // The four old values are copied into the closure before the setters below overwrite them, so
    // a single undo restores them together.
    if (const auto undo = history.lock()) {
        undo->registerUndo(
            [self = QPointer(this), weak = std::weak_ptr(item), regions = item->redactions(),
             angle = item->redactionsStraighten(), ids = item->dismissedDetections(), old = item->detectionStyles(),
             history] {
                if (const auto target = weak.lock(); target && self)
                    self->setHandEdits(regions, ids, old, angle, target, history);
            },
            actionName("Reset Redactions"), item->id());
    }
    // Called without a history, because the step above already covers this change along with the
    // other two.
    item->setRedactions(std::move(redactions), straighten);
    item->setDismissedDetections(std::move(dismissed));
    item->setDetectionStyles(std::move(styles));
}

void RedactEditorState::setStyleOverride(std::optional<RedactStyle> style, const Uuid& id,
                                         const std::shared_ptr<Item>& item, const History& history) {
    if (!item) return;
    std::map<Uuid, RedactStyle> styles = item->detectionStyles();
    const auto found = styles.find(id);
    // None stands for "no override", which differs from any stored style. Undoing the first
    // override therefore passes none and erases the entry again.
    const std::optional<RedactStyle> current =
        found == styles.end() ? std::nullopt : std::optional<RedactStyle>(found->second);
    if (style == current) return;
    if (const auto undo = history.lock()) {
        undo->registerUndo(
            [self = QPointer(this), weak = std::weak_ptr(item), current, id, history] {
                if (const auto target = weak.lock(); target && self) self->setStyleOverride(current, id, target, history);
            },
            actionName("Change Redaction Style"), item->id());
    }
    if (style) styles[id] = *style;
    else styles.erase(id);
    item->setDetectionStyles(std::move(styles));
}

} // namespace pluff
