#pragma once
// A small undo history for hand edits. An undo action registered while an undo runs goes to the
// redo list (so every undo registers its redo), one registered while a redo runs goes back to the
// undo list, and a fresh registration clears the redo list. Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace pluff {

class EditHistory {
public:
    void registerUndo(std::function<void()> action, std::string actionName);
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::string undoActionName() const { return m_undo.empty() ? std::string() : m_undo.back().name; }
    void undo();
    void redo();

private:
    struct Entry {
        std::function<void()> action;
        std::string name;
    };
    enum class State { idle, undoing, redoing };
    void replay(std::vector<Entry>& from, State state);

    std::vector<Entry> m_undo;
    std::vector<Entry> m_redo;
    State m_state = State::idle;
    std::string m_pendingName;
};

} // namespace pluff
