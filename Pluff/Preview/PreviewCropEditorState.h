#pragma once
// Whether the crop and straighten editor is open on the preview: the one shared flag the preview
// pane writes whenever it opens or closes the editor, for the menu commands that depend on it.
// Main thread.

#include <QObject>

namespace pluff {

class PreviewCropEditorState : public QObject {
    Q_OBJECT
public:
    static PreviewCropEditorState& shared() {
        static auto* state = new PreviewCropEditorState;
        return *state;
    }

    bool editing() const { return m_editing; }
    void setEditing(bool editing) {
        if (editing == m_editing) return;
        m_editing = editing;
        emit editingChanged(editing);
    }

signals:
    void editingChanged(bool editing);

private:
    bool m_editing = false;
};

} // namespace pluff
