#pragma once
// The application's input as a stream with counted demand: a subscription watches the events of
// the kinds asked for (mouse presses, key presses, …) on every object of this application, through
// an application event filter installed when it is made and removed on cancel() or when it goes.
// Each event takes one unit of demand before it is handed on; without demand it is dropped for the
// subscriber (never replayed). The subscriber's answer adds demand. The events always go on to
// their receivers unchanged.
//
// Scope::global — the input of other programs — yields nothing: a desktop offers no portable way
// to watch it, and a watcher that cannot be installed delivers no events.
//
// Events arrive on the main thread; request() and cancel() may come from any thread.

#include "Pluff/Interface/CallbackPublisher.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace pluff {

class EventPublisher {
public:
    enum class Scope { local, global };
    // Gets each delivered event and its receiver; answers the further demand.
    using Subscriber = std::function<Demand(QObject* receiver, QEvent* event)>;

    class Subscription : public QObject {
    public:
        Subscription(Scope scope, QSet<QEvent::Type> matching, Subscriber subscriber);
        ~Subscription() override;

        void request(Demand demand);
        void cancel();
        // Whether the application filter is installed.
        bool isWatching() const;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QSet<QEvent::Type> m_matching;
        Subscriber m_subscriber;
        mutable std::mutex m_lock;
        Demand m_demand;
        bool m_installed = false;
    };

    EventPublisher(Scope scope, QSet<QEvent::Type> matching) : m_scope(scope), m_matching(std::move(matching)) {}

    // Installs the watcher at once; the subscription starts with no demand. Main thread.
    std::unique_ptr<Subscription> subscribe(Subscriber subscriber) const {
        return std::make_unique<Subscription>(m_scope, m_matching, std::move(subscriber));
    }

private:
    Scope m_scope;
    QSet<QEvent::Type> m_matching;
};

} // namespace pluff
