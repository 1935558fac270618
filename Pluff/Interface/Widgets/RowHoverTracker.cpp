/*
 * Turns a widget's enter, leave, hide and parent-change events into calls of one callback, letting
 * every event through to the widget. eventFilter picks the events and report keeps the last state,
 * dropping repeats such as a hide after a leave.
 */
#include "Pluff/Interface/Widgets/RowHoverTracker.h"

#include <QEvent>

namespace pluff {

RowHoverTracker::RowHoverTracker(QWidget* tracked, std::function<void(bool)> onChange,
                                 const std::function<void(QWidget*)>& onAttach)
    : QObject(tracked), m_tracked(tracked), m_onChange(std::move(onChange)) {
    tracked->setMouseTracking(true);
    tracked->installEventFilter(this);
    if (onAttach) onAttach(tracked);
}

void RowHoverTracker::report(bool inside) {
    if (m_inside == inside) return;
    // Stored before the callback runs, so isInside() already gives the new state there.
    m_inside = inside;
    if (m_onChange) m_onChange(inside);
}

bool RowHoverTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tracked) {
        switch (event->type()) {
        case QEvent::Enter:
            report(true);
            break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::ParentAboutToChange:
            report(false);
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace pluff
