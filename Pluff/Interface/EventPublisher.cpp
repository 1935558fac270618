/*
 * Passes application events of chosen types to a subscriber while it has demand left. The
 * constructor installs the filter, request() adds demand, eventFilter() spends it, and cancel(),
 * which the destructor also calls, takes the filter out. The mutex guards the demand and the
 * installed flag.
 */
#include "Pluff/Interface/EventPublisher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace pluff {

EventPublisher::Subscription::Subscription(Scope scope, QSet<QEvent::Type> matching, Subscriber subscriber)
    : m_matching(std::move(matching)), m_subscriber(std::move(subscriber)) {
    if (scope == Scope::local && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_installed = true;
    }
}

EventPublisher::Subscription::~Subscription() { cancel(); }

void EventPublisher::Subscription::request(Demand demand) {
    std::lock_guard guard(m_lock);
    m_demand += demand;
}

void EventPublisher::Subscription::cancel() {
    {
        std::lock_guard guard(m_lock);
        // Makes a repeated cancel, such as the destructor's after an explicit one, do nothing.
        if (!m_installed) return;
        m_installed = false;
    }
    // The filter belongs to the application's thread; removed there.
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        app->removeEventFilter(this);
    } else {
        QMetaObject::invokeMethod(app, [app, self = QPointer<QObject>(this)] {
            if (self) app->removeEventFilter(self);
        });
    }
}

bool EventPublisher::Subscription::isWatching() const {
    std::lock_guard guard(m_lock);
    return m_installed;
}

bool EventPublisher::Subscription::eventFilter(QObject* watched, QEvent* event) {
    if (!m_matching.contains(event->type())) return false;
    {
        std::lock_guard guard(m_lock);
        // The installed flag is tested first, so a cancelled subscription spends no demand.
        if (!m_installed || !m_demand.take()) return false;
    }
    // Called without the mutex, because the subscriber may itself call request() or cancel(),
    // which lock it.
    const Demand more = m_subscriber ? m_subscriber(watched, event) : Demand::none();
    std::lock_guard guard(m_lock);
    m_demand += more;
    return false;
}

} // namespace pluff
