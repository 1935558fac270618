/*
 * Tests two publishers that hand out values only as far as a subscriber has asked for them through
 * Demand. CallbackPublisher wraps a function that receives a completion and returns a cancel
 * function; it runs on the first non-zero demand and yields one result or an error. EventPublisher
 * watches Qt events, passes on as many as were asked for and drops the rest, without keeping them
 * from their receiver. The cases fix the order of subscribe, request, result and cancel, including
 * calls from several threads.
 */
#include "Pluff/Interface/CallbackPublisher.h"
#include "Pluff/Interface/EventPublisher.h"

#include "tests/Support/QtEventLoop.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pluff {
namespace {

TEST(Demand, SumsSaturateToUnlimited) {
    Demand demand = Demand::max(2);
    demand += Demand::max(3);
    EXPECT_EQ(demand, Demand::max(5));
    demand += Demand::unlimited();
    EXPECT_TRUE(demand.isUnlimited());
    // Two below the unlimited count plus 5 would run past it, and must become unlimited instead of
    // wrapping round to a small number.
    Demand big = Demand::max(Demand::unlimitedCount - 2);
    big += Demand::max(5);
    EXPECT_TRUE(big.isUnlimited()) << "an overflowing sum";
    EXPECT_TRUE(demand.take());
    EXPECT_TRUE(demand.isUnlimited()) << "taking from unlimited leaves it unlimited";
    Demand none;
    // A default Demand is zero, and take reports that there was nothing to use up.
    EXPECT_FALSE(none.take());
}

// What a subscriber of an int publisher saw.
struct Seen {
    // Atomic because the racing test delivers from one thread while others request and cancel.
    std::atomic<int> values{0};
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    std::atomic<int> lastValue{0};
    // The returned callbacks hold a pointer to this object, so it has to outlive any delivery.
    CallbackPublisher<int>::Subscriber subscriber() {
        return {[this](int value) {
                    lastValue = value;
                    ++values;
                },
                [this](std::exception_ptr error) { error ? ++failed : ++finished; }};
    }
};

TEST(CallbackPublisher, ASynchronousCompletionDeliversOnceAndCancelsRightAfterStart) {
    Seen seen;
    std::atomic<int> starts{0}, cancels{0};
    CallbackPublisher<int> publisher([&](auto completion) {
        ++starts;
        // The result arrives before the function has returned its cancel function, so the
        // publisher has to remember that it is done and call the cancel function once it gets it.
        completion(7);
        completion(8); // a second result is ignored
        EXPECT_EQ(cancels, 0) << "not while start runs";
        return [&] { ++cancels; };
    });
    auto subscription = publisher.subscribe(seen.subscriber());
    EXPECT_EQ(starts, 0) << "nothing starts before demand";
    subscription->request(Demand::max(1));
    subscription->request(Demand::max(1));
    EXPECT_EQ(starts, 1) << "later demand never starts it again";
    EXPECT_EQ(seen.values, 1);
    EXPECT_EQ(seen.lastValue, 7);
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(cancels, 1) << "the cancel function runs once, right after start returned";
    subscription->cancel();
    EXPECT_EQ(cancels, 1);
}

TEST(CallbackPublisher, CancelBeforeDemandNeverStartsAndAnErrorEndsTheStream) {
    Seen seen;
    std::atomic<int> starts{0};
    CallbackPublisher<int> publisher([&](auto completion) {
        ++starts;
        completion(std::make_exception_ptr(std::runtime_error("gone")));
        return [] {};
    });
    auto cancelled = publisher.subscribe(seen.subscriber());
    cancelled->cancel();
    // Demand after cancel is ignored, even when unlimited.
    cancelled->request(Demand::unlimited());
    EXPECT_EQ(starts, 0);
    cancelled->request(Demand::none());

    // A second subscription to the same publisher is independent of the cancelled one. The starts
    // counter is shared by both, so it also shows that the first never started.
    auto failing = publisher.subscribe(seen.subscriber());
    failing->request(Demand::none());
    EXPECT_EQ(starts, 0) << "zero demand does nothing";
    failing->request(Demand::max(1));
    EXPECT_EQ(seen.failed, 1);
    EXPECT_EQ(seen.values, 0);
    EXPECT_EQ(seen.finished, 0);
}

TEST(CallbackPublisher, RacingResultAndCancelDeliverAtMostOnceAndCancelAtMostOnce) {
    for (int round = 0; round < 100; ++round) {
        Seen seen;
        std::atomic<int> cancels{0};
        CallbackPublisher<int>::Completion completion;
        // The start function stores the completion on the requesting thread while the resulting
        // thread polls for it, so both take this lock.
        std::mutex completionLock;
        CallbackPublisher<int> publisher([&](auto done) {
            std::lock_guard guard(completionLock);
            completion = done;
            return [&] { ++cancels; };
        });
        auto subscription = publisher.subscribe(seen.subscriber());
        std::thread requester([&] { subscription->request(Demand::max(1)); });
        std::thread resulter([&] {
            // The loop has an end because cancel may win before the request, in which case the
            // start function never runs and no completion appears.
            for (int spin = 0; spin < 1000; ++spin) {
                CallbackPublisher<int>::Completion done;
                {
                    std::lock_guard guard(completionLock);
                    // Copied under the lock and called after it is released, so the delivery does
                    // not run while the lock is held.
                    done = completion;
                }
                if (done) {
                    done(round);
                    return;
                }
                std::this_thread::yield();
            }
        });
        std::thread canceller([&] { subscription->cancel(); });
        requester.join();
        resulter.join();
        canceller.join();
        // Zero is a valid outcome as well, since the cancel may come first. The test bounds the
        // counts instead of expecting a particular winner.
        EXPECT_LE(seen.values + seen.failed, 1);
        EXPECT_LE(cancels, 1);
        if (seen.values == 1) {
            EXPECT_EQ(seen.finished, 1);
            EXPECT_EQ(seen.lastValue, round);
        }
    }
}

TEST(CallbackPublisher, AResultAfterCancelIsDropped) {
    Seen seen;
    std::atomic<int> cancels{0};
    CallbackPublisher<int>::Completion later;
    CallbackPublisher<int> publisher([&](auto completion) {
        later = completion;
        return [&] { ++cancels; };
    });
    auto subscription = publisher.subscribe(seen.subscriber());
    subscription->request(Demand::max(1));
    subscription->cancel();
    EXPECT_EQ(cancels, 1);
    // Joining at once makes the late call finish before the counts are read.
    std::thread([&] { later(5); }).join();
    EXPECT_EQ(seen.values, 0);
    EXPECT_EQ(seen.finished, 0);
    subscription.reset();
    // The stored completion outlives its subscription, so calling it must not reach into the
    // destroyed object.
    later(6); // the subscription is gone: nothing happens
}

// Receives the posted events and counts them.
class Receiver : public QObject {
public:
    int received = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            ++received;
            return true;
        }
        return QObject::event(event);
    }
};

TEST(EventPublisher, DemandOfTwoGetsTwoEventsThenNoneWhileTheReceiverGetsAll) {
    test::coreApp();
    Receiver receiver;
    EventPublisher publisher(EventPublisher::Scope::local, {QEvent::User});
    std::vector<QObject*> delivered;
    auto subscription = publisher.subscribe([&](QObject* target, QEvent*) {
        delivered.push_back(target);
        // What the callback returns is added to the remaining demand; returning none leaves just
        // the explicit requests.
        return Demand::none();
    });
    EXPECT_TRUE(subscription->isWatching());
    auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QEvent event(QEvent::User);
            // sendEvent delivers before it returns, so the event can live on the stack and the
            // counts can be read straight away without running an event loop.
            QCoreApplication::sendEvent(&receiver, &event);
        }
    };
    send(1);
    EXPECT_TRUE(delivered.empty()) << "no demand yet";
    std::thread([&] { subscription->request(Demand::max(2)); }).join();
    send(4);
    // Of the five events sent so far, the first came before any demand and two of the next four
    // used it up.
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(receiver.received, 5) << "the receiver gets every event";
    subscription->request(Demand::max(1));
    send(1);
    EXPECT_EQ(delivered.size(), 3u) << "dropped events are not replayed";

    subscription->cancel();
    subscription->cancel();
    EXPECT_FALSE(subscription->isWatching());
    subscription->request(Demand::unlimited());
    send(1);
    EXPECT_EQ(delivered.size(), 3u);
}

TEST(EventPublisher, UnlimitedFromTheFirstEventGetsEveryEventAndGlobalGetsNothing) {
    test::coreApp();
    Receiver receiver;
    int local = 0, global = 0;
    auto every = EventPublisher(EventPublisher::Scope::local, {QEvent::User}).subscribe([&](QObject*, QEvent*) {
        ++local;
        // The initial demand of 1 lets the first event through, and this answer then opens the
        // stream for the other four.
        return Demand::unlimited();
    });
    auto others = EventPublisher(EventPublisher::Scope::global, {QEvent::User}).subscribe([&](QObject*, QEvent*) {
        ++global;
        return Demand::none();
    });
    every->request(Demand::max(1));
    others->request(Demand::unlimited());
    EXPECT_FALSE(others->isWatching()) << "other programs' input cannot be watched";
    auto send = [&] {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
    };
    for (int i = 0; i < 5; ++i) send();
    EXPECT_EQ(local, 5);
    EXPECT_EQ(global, 0);
    every.reset(); // released without cancel: the filter goes with it
    send();
    EXPECT_EQ(local, 5);
}

} // namespace
} // namespace pluff
