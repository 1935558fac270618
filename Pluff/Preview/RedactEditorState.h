#pragma once
// The one state of the redact and highlight editor on the preview, and the undoable edits of an
// item's redaction hand edits that are needed outside the editor's canvas (the floating controls,
// the Delete command, the image list).
//
// - Published: `editing` (the editor is open), `selection` (the id of the selected mark, drawn or
//   detected) and `widthEditsEnded` (grows by one when a drag on the width slider ends). Setting
//   `editing` to false clears the selection in the same step; true keeps it.
// - Each edit is one step of the given history, named by what it did ("Don't Redact", "Redact",
//   "Delete Redaction"/"Delete Highlight", "Reset Redactions", "Change Redaction Style"); without a
//   history the item still changes. Edits that change nothing make no step.
// Main thread.

#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Redact/RedactAppearance.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pluff {

class EditHistory;
class Item;

class RedactEditorState : public QObject {
    Q_OBJECT
public:
    using History = std::weak_ptr<EditHistory>;

    // The application's instance, made on first use.
    static RedactEditorState& shared();
    explicit RedactEditorState(QObject* parent = nullptr) : QObject(parent) {}

    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    const std::optional<Uuid>& selection() const { return m_selection; }
    void setSelection(std::optional<Uuid> selection);
    bool hasSelection() const { return m_selection.has_value(); }
    int widthEditsEnded() const { return m_widthEditsEnded; }
    void endWidthEdit();
    // The width slider moved to `width` (already stored in the settings): the selected mark
    // follows it live. Only the slider calls this, so a stroke width that arrives with other
    // settings (a preset, another window) never reshapes a mark.
    void editWidth(double width) { emit widthEdited(width); }

    // "3 Redacted", "1 Highlight", "3 Highlights".
    static QString marksCountText(int count, bool highlight);

    // Dismisses (true) or restores (false) one detected mark.
    void setDismissed(bool dismissed, const Uuid& id, const std::shared_ptr<Item>& item, const History& history);
    // Removes the selected mark: a drawn one from the item's regions, a detected one by dismissing
    // it; then clears the selection. Nothing without a selection.
    void deleteSelection(bool highlight, const std::shared_ptr<Item>& item, const History& history);
    // The name deleteSelection's step would get, for a menu title; empty without a selection.
    QString deleteSelectionTitle(bool highlight, const Item* item) const;
    // Replaces every redaction hand edit at once (always one "Reset Redactions" step).
    void setHandEdits(std::vector<RedactRegion> redactions, std::set<Uuid> dismissed, std::map<Uuid, RedactStyle> styles,
                      double straighten, const std::shared_ptr<Item>& item, const History& history);
    // Sets (a style) or clears (none) the style of one detected mark.
    void setStyleOverride(std::optional<RedactStyle> style, const Uuid& id, const std::shared_ptr<Item>& item,
                          const History& history);

signals:
    void editingChanged(bool editing);
    void selectionChanged();
    void widthEditsEndedChanged(int count);
    void widthEdited(double width);

private:
    bool m_editing = false;
    std::optional<Uuid> m_selection;
    int m_widthEditsEnded = 0;
};

} // namespace pluff
