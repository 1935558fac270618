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

void EditHistory::undo() {
    if (m_undo.empty()) {
        return;
    }
    Entry entry = std::move(m_undo.back());
    m_undo.pop_back();
    m_state = State::undoing;
    m_pendingName = entry.name;
    entry.action();
    m_state = State::idle;
}

void EditHistory::redo() {
    if (m_redo.empty()) {
        return;
    }
    Entry entry = std::move(m_redo.back());
    m_redo.pop_back();
    m_state = State::redoing;
    m_pendingName = entry.name;
    entry.action();
    m_state = State::idle;
}

} // namespace pluff
