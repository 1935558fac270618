#pragma once
// Work that lives only in memory until it is saved (a pack edited in its editor), and the
// questions asked before it would be lost.
//
// - Whatever holds such work registers what it would lose: a function answering the names of its
//   unsaved work (empty when there is none), for as long as `owner` lives; registering the same
//   owner again replaces its function.
// - confirmEndingWithUnsavedWork() asks nothing when nothing registered has unsaved work;
//   otherwise it asks, window-modal over `over` (application-modal without one), whether to end
//   the program all the same, naming what would be lost: "Cancel" (the default, also Escape) keeps
//   the program running, "Quit Without Saving" ends it. The answer is kept for the rest of the
//   program's end: once it was yes, windows closing for that end ask nothing more.
// - endingConfirmed(): whether the program's end was confirmed.
// - askToSaveBeforeClosing() asks, modal over `window`, whether to save the changes to `name`
//   before its window closes: "Save" (the default), "Don’t Save" or "Cancel" (also Escape).
//
// Main thread.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

namespace pluff {

void registerUnsavedWork(QObject* owner, std::function<QStringList()> unsaved);
QStringList unsavedWork();
bool confirmEndingWithUnsavedWork(QWidget* over);
bool endingConfirmed();
// Forgets a confirmed end (the program went on after all).
void resetEndingConfirmed();

enum class CloseAnswer { save, discard, cancel };
CloseAnswer askToSaveBeforeClosing(QWidget* window, const QString& name);

// The questions' object names, for tests that answer them.
inline constexpr const char* unsavedWorkQuestionName = "unsavedWorkQuestion";
inline constexpr const char* saveBeforeClosingQuestionName = "saveBeforeClosingQuestion";

} // namespace pluff
