#include "Pluff/Items/EditHistory.h"

namespace pluff {

void EditHistory::registerUndo(std::function<void()> action, std::string actionName) {
    Entry entry{std::move(action), actionName.empty() ? m_pendingName : std::move(actionName)};
    switch (m_state) {
    case State::undoing:
        m_redo.push_back(std::move(entry));
        break;
    case State::redoing:
        m_undo.push_back(std::move(entry));
        break;
    case State::idle:
        m_undo.push_back(std::move(entry));
        m_redo.clear();
        break;
    }
}

void EditHistory::replay(std::vector<Entry>& from, State state) {
    if (from.empty()) {
        return;
    }
    Entry entry = std::move(from.back());
    from.pop_back();
    m_state = state;
    m_pendingName = entry.name;
    entry.action();
    m_state = State::idle;
}

void EditHistory::undo() { replay(m_undo, State::undoing); }

void EditHistory::redo() { replay(m_redo, State::redoing); }

} // namespace pluff
