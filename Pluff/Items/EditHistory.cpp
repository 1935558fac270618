/*
 * Keeps two stacks of entries, each entry a list of closures with a name and the ids it edits. A
 * registration reaches store() directly or through the step being gathered, and store() picks the
 * stack from the current state. replay() pops an entry, sets that state and runs the closures
 * inside a step of its own, so what they register arrives on the opposite stack as one entry; then
 * it returns to idle and tells the observers.
 */
#include "Pluff/Items/EditHistory.h"

#include <algorithm>

namespace pluff {

void EditHistory::registerUndo(std::function<void()> action, std::string actionName, std::optional<Uuid> subject) {
    if (m_stepDepth > 0) {
        // An unnamed step takes the first non-empty name registered in it.
        if (m_step.name.empty()) m_step.name = actionName.empty() ? m_pendingName : std::move(actionName);
        m_step.actions.push_back(std::move(action));
        if (subject) m_step.subjects.insert(*subject);
        return;
    }
    Entry entry;
    entry.actions.push_back(std::move(action));
    entry.name = actionName.empty() ? m_pendingName : std::move(actionName);
    if (subject) entry.subjects.insert(*subject);
    store(std::move(entry));
    if (m_state == State::idle) notify();
}

void EditHistory::beginStep(std::string name) {
    if (m_stepDepth++ == 0) m_step = Entry{{}, std::move(name), {}};
}

void EditHistory::endStep() {
    // An endStep() without a beginStep() is ignored, and an inner one just lowers the depth: from
    // 2 to 1 it returns, from 1 to 0 it goes on to store the step.
    if (m_stepDepth == 0 || --m_stepDepth > 0) return;
    Entry step = std::move(m_step);
    m_step = {};
    if (step.actions.empty()) return;
    store(std::move(step));
    if (m_state == State::idle) notify();
}

void EditHistory::store(Entry entry) {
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
    if (from.empty() || m_state != State::idle) return;
    Entry entry = std::move(from.back());
    from.pop_back();
    m_state = state;
    m_pendingName = entry.name;
    // What the actions register in return is again one step of the same name.
    beginStep(entry.name);
    // With A then B registered, the undo runs B, then A; their inverses gather in that order, so
    // the redo runs A's inverse before B's.
    for (auto action = entry.actions.rbegin(); action != entry.actions.rend(); ++action) (*action)();
    endStep();
    m_state = State::idle;
    m_pendingName.clear();
    notify();
}

void EditHistory::undo() {
    commitPending();
    replay(m_undo, State::undoing);
}

void EditHistory::redo() {
    // An edit committed here is a fresh one, so store() empties the redo list and replay() then
    // finds nothing to redo.
    commitPending();
    replay(m_redo, State::redoing);
}

void EditHistory::commitPending() {
    if (m_state != State::idle || m_stepDepth > 0) return;
    // Copied: a committer may add or remove committers.
    const auto committers = m_committers;
    // A committer removed by an earlier one in this round is still called from the copy.
    for (const auto& [token, commit] : committers) commit();
}

void EditHistory::clear() {
    if (m_undo.empty() && m_redo.empty()) return;
    m_undo.clear();
    m_redo.clear();
    notify();
}

void EditHistory::forget(const std::set<Uuid>& subjects) {
    const auto edits = [&](const Entry& entry) {
        return std::any_of(entry.subjects.begin(), entry.subjects.end(),
                           [&](const Uuid& subject) { return subjects.contains(subject); });
    };
    const std::size_t erased = std::erase_if(m_undo, edits) + std::erase_if(m_redo, edits);
    if (erased > 0 && m_state == State::idle) notify();
}

int EditHistory::addObserver(Observer observer) {
    const int token = m_nextToken++;
    m_observers.emplace_back(token, std::move(observer));
    return token;
}

void EditHistory::removeObserver(int token) {
    std::erase_if(m_observers, [token](const auto& entry) { return entry.first == token; });
}

int EditHistory::addCommitter(std::function<void()> commit) {
    const int token = m_nextToken++;
    m_committers.emplace_back(token, std::move(commit));
    return token;
}

void EditHistory::removeCommitter(int token) {
    std::erase_if(m_committers, [token](const auto& entry) { return entry.first == token; });
}

void EditHistory::notify() {
    // Copied: an observer may add or remove observers.
    const auto observers = m_observers;
    for (const auto& [token, observer] : observers) observer();
}

} // namespace pluff
