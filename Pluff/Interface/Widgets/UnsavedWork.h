#pragma once
// Work that lives only in memory until it is saved (a pack edited in its editor), and the one
// question asked before the program ends with some of it unsaved.
//
// - A window registers what it would lose: a function answering the names of its unsaved work
//   (empty when there is none). The registration ends with the window.
// - confirmEndingWithUnsavedWork() asks nothing when no registered window has unsaved work;
//   otherwise it asks, window-modal over `over` (application-modal without one), whether to end
//   the program all the same, naming what would be lost: "Cancel" (the default, also Escape) keeps
//   the program running, "Quit Without Saving" ends it. The answer is kept for the rest of the
//   program's end: once it was yes, windows closing for that end ask nothing more.
// - endingConfirmed(): whether the program's end was confirmed.
//
// Main thread.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace pluff {

void registerUnsavedWork(QWidget* window, std::function<QStringList()> unsaved);
QStringList unsavedWork();
bool confirmEndingWithUnsavedWork(QWidget* over);
bool endingConfirmed();
// Forgets a confirmed end (the program went on after all).
void resetEndingConfirmed();

// The question's object name, for tests that answer it.
inline constexpr const char* unsavedWorkQuestionName = "unsavedWorkQuestion";

} // namespace pluff
