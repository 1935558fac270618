/*
 * Holds the count of replaced images and a weak link to the undo history, and announces each
 * change by one signal. Showing starts a timer that ends in the same dismissal as a click or an
 * undo. The optional count alone decides whether the notice is visible.
 */
#include "Pluff/Model/ReplaceNotice.h"

#include "Pluff/Items/EditHistory.h"

#include <QCoreApplication>

namespace pluff {

std::string replaceImagesActionName() {
    return QCoreApplication::translate("DropZone", "Replace Images").toStdString();
}

ReplaceNotice& ReplaceNotice::shared() {
    static auto* notice = new ReplaceNotice();
    return *notice;
}

ReplaceNotice::ReplaceNotice(TimerSource& timers, QObject* parent)
    : QObject(parent), m_dismissWork(timers.makeTimer([this] { dismiss(); })) {}

ReplaceNotice::~ReplaceNotice() = default;

void ReplaceNotice::show(long long replacedCount, std::weak_ptr<EditHistory> undoManager) {
    m_replacedCount = replacedCount;
    m_undoManager = std::move(undoManager);
    m_dismissWork->start(dismissDelay);
    emit changed();
}

void ReplaceNotice::dismiss() {
    // Stopping comes before the early return, so no timer keeps running on a hidden notice.
    m_dismissWork->stop();
    if (!m_replacedCount) return;
    m_replacedCount.reset();
    emit changed();
}

void ReplaceNotice::undo() {
    const auto history = m_undoManager.lock();
    if (history) history->commitPending(); // an edit still pending comes after the replacement
    // Matching the name keeps Undo from taking back a later edit: if committing the pending one
    // put a new step on top, nothing is undone.
    if (history && history->canUndo() && history->undoActionName() == replaceImagesActionName())
        history->undo();
    dismiss();
}

std::optional<int> ReplaceNotice::remainingTime() const {
    if (!m_replacedCount || !m_dismissWork->isActive()) return std::nullopt;
    return static_cast<int>(m_dismissWork->remainingTime().count());
}

QString ReplaceNotice::message(long long count) {
    return count == 1 ? QCoreApplication::translate("ReplaceNotice", "Replaced %1 image").arg(count)
                      : QCoreApplication::translate("ReplaceNotice", "Replaced %1 images").arg(count);
}

} // namespace pluff
