#pragma once
// The undo history of a main window: every hand edit registers how to undo itself here. An undo
// action registered while an undo runs goes to the redo list (so every undo registers its redo),
// one registered while a redo runs goes back to the undo list, and a fresh registration clears the
// redo list.
//
// - Steps: what registers between beginStep(name) and the matching endStep() is one step, undone
//   (its actions in reverse order) and redone as a whole under that name. Steps nest; the outer
//   name wins. A step in which nothing registered leaves no trace.
// - Change notice: observers hear, after the fact, every change of what can be undone or redone
//   or of their names: a registration outside a step, the end of a step that registered
//   something, an undo, a redo, clear(). Not during a step nor in the middle of an undo.
// - Subjects: a registration may name the item it edits. When items leave the list for good,
//   forget() drops every step (undo and redo) that edits one of them, so Undo never offers an edit
//   of an image that is gone.
// - Pending edits: work that holds an edit it has not registered yet (an angle waiting for its
//   commit) adds a committer; every undo and redo first runs the committers, so Undo always takes
//   back the latest edit, never one before it.
// - Main thread only.

#include "PluffCore/Base/Uuid.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluff {

class EditHistory {
public:
    using Observer = std::function<void()>;

    void registerUndo(std::function<void()> action, std::string actionName,
                      std::optional<Uuid> subject = std::nullopt);
    void beginStep(std::string name);
    void endStep();

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::string undoActionName() const { return m_undo.empty() ? std::string() : m_undo.back().name; }
    std::string redoActionName() const { return m_redo.empty() ? std::string() : m_redo.back().name; }
    void undo();
    void redo();
    // Forgets every step (when the edits they undo are gone).
    void clear();
    // Forgets the steps that edit any of these items.
    void forget(const std::set<Uuid>& subjects);

    // A token for removeObserver().
    int addObserver(Observer observer);
    void removeObserver(int token);
    // A token for removeCommitter(); `commit` registers what is pending (or nothing).
    int addCommitter(std::function<void()> commit);
    void removeCommitter(int token);
    // Runs the committers (undo() and redo() do it first); nothing while an undo or a step runs.
    void commitPending();

private:
    struct Entry {
        std::vector<std::function<void()>> actions; // run last to first
        std::string name;
        std::set<Uuid> subjects;
    };
    enum class State { idle, undoing, redoing };
    void replay(std::vector<Entry>& from, State state);
    void store(Entry entry);
    void notify();

    std::vector<Entry> m_undo;
    std::vector<Entry> m_redo;
    State m_state = State::idle;
    std::string m_pendingName;
    // The step being gathered (outermost beginStep), and how deep the steps nest.
    Entry m_step;
    int m_stepDepth = 0;
    std::vector<std::pair<int, Observer>> m_observers;
    std::vector<std::pair<int, std::function<void()>>> m_committers;
    int m_nextToken = 1;
};

} // namespace pluff
