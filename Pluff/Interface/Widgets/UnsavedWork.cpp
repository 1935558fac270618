/*
 * Keeps a process-wide list of functions that name unsaved work, and asks before that work is
 * lost. Ending the program collects the names from all living owners and asks once for all of
 * them; a yes is remembered in a shared flag until resetEndingConfirmed() clears it. Closing one
 * window uses a separate question that touches neither the list nor the flag.
 */
#include "Pluff/Interface/Widgets/UnsavedWork.h"

#include "Pluff/Interface/Widgets/ShownText.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <vector>

namespace pluff {

namespace {

struct Registration {
    // Becomes null by itself when the owner is destroyed, so owners need not unregister.
    QPointer<QObject> owner;
    std::function<QStringList()> unsaved;
};

std::vector<Registration>& registrations() {
    static std::vector<Registration> all;
    return all;
}

bool& confirmed() {
    static bool value = false;
    return value;
}

} // namespace

void registerUnsavedWork(QObject* owner, std::function<QStringList()> unsaved) {
    // Entries of destroyed owners are swept out here too. An owner that registers again moves to
    // the end, so its names are then listed last.
    std::erase_if(registrations(),
                  [owner](const Registration& entry) { return entry.owner.isNull() || entry.owner == owner; });
    registrations().push_back({owner, std::move(unsaved)});
}

QStringList unsavedWork() {
    QStringList names;
    // The owner is checked before the call, because the function may use things that died with it.
    for (const auto& entry : registrations())
        if (entry.owner && entry.unsaved) names += entry.unsaved();
    return names;
}

bool confirmEndingWithUnsavedWork(QWidget* over) {
    // An earlier yes skips even the collecting of names, so work that became unsaved since then is
    // not asked about.
    if (confirmed()) return true;
    const QStringList names = unsavedWork();
    if (names.isEmpty()) return true;
    QMessageBox question(QMessageBox::Warning, QObject::tr("Quit Pluff"), QString(), QMessageBox::Cancel,
                         over ? over->window() : nullptr);
    question.setObjectName(QString::fromLatin1(unsavedWorkQuestionName));
    if (names.size() == 1) {
        setAlertTexts(question, QObject::tr("Quit without saving “%1”?").arg(shownName(names.front())),
                      QObject::tr("Its changes since it was last saved will be lost."));
    } else {
        QStringList quoted;
        for (const QString& name : names) quoted << QObject::tr("“%1”").arg(shownName(name));
        setAlertTexts(question, QObject::tr("Quit without saving %1 packs?").arg(names.size()),
                      QObject::tr("The changes to %1 since they were last saved will be lost.")
                          .arg(quoted.join(QObject::tr(", "))));
    }
    QPushButton* quit = question.addButton(QObject::tr("Quit Without Saving"), QMessageBox::DestructiveRole);
    question.setDefaultButton(QMessageBox::Cancel);
    question.setEscapeButton(QMessageBox::Cancel);
    if (over) question.setWindowModality(Qt::WindowModal);
    question.exec();
    // Cancel and Escape both store false, so the next attempt asks again.
    confirmed() = question.clickedButton() == quit;
    return confirmed();
}

bool endingConfirmed() { return confirmed(); }
void resetEndingConfirmed() { confirmed() = false; }

// Only reports the choice; saving or discarding is left to the caller. Any outcome other than the
// first two buttons counts as cancel, so nothing is lost by default.
CloseAnswer askToSaveBeforeClosing(QWidget* window, const QString& name) {
    QMessageBox question(QMessageBox::Warning, QObject::tr("Save Changes"), {}, QMessageBox::NoButton,
                         window ? window->window() : nullptr);
    question.setObjectName(QString::fromLatin1(saveBeforeClosingQuestionName));
    setAlertTexts(question, QObject::tr("Do you want to save the changes to “%1”?").arg(shownName(name)),
                  QObject::tr("Your changes will be lost if you don’t save them."));
    QPushButton* save = question.addButton(QObject::tr("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = question.addButton(QObject::tr("Don’t Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(save);
    question.setEscapeButton(cancel);
    if (window) question.setWindowModality(Qt::WindowModal);
    question.exec();
    if (question.clickedButton() == save) return CloseAnswer::save;
    if (question.clickedButton() == discard) return CloseAnswer::discard;
    return CloseAnswer::cancel;
}

} // namespace pluff
