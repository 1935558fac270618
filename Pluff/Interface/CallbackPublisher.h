#pragma once
// Two small publishers with counted demand, in the manner of a reactive stream: a subscriber
// gets a subscription of its own, asks for a number of values (or unlimited), and cancelling
// releases what the subscription holds.
//
// CallbackPublisher<T> turns an operation that reports its one result through a callback, and
// can be cancelled, into a publisher of that result:
//   - `start` is given the completion callback and returns the cancel function;
//   - nothing starts before the first positive demand; later demand never starts it again;
//   - the subscriber receives at most one result (a value followed by the end, or an error), and
//     a result after cancellation is dropped;
//   - the cancel function runs at most once: on cancel() while the operation runs, or right after
//     `start` returns when the result (or a cancel) came while `start` ran; cancelling before any
//     demand never calls `start`.
// request(), cancel() and the completion may come from any thread, also synchronously inside
// `start`. Each subscription guards its state with one mutex, never held while the subscriber,
// `start` or a cancel function runs.

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace pluff {

// How many more values a subscriber wants: a count or unlimited. Sums saturate to unlimited.
struct Demand {
    static constexpr std::uint64_t unlimitedCount = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t count = 0;

    static Demand none() { return {0}; }
    static Demand max(std::uint64_t n) { return {n}; }
    static Demand unlimited() { return {unlimitedCount}; }
    bool isUnlimited() const { return count == unlimitedCount; }
    bool isZero() const { return count == 0; }

    Demand& operator+=(Demand other) {
        if (isUnlimited() || other.isUnlimited() || count > unlimitedCount - other.count - 1) {
            count = unlimitedCount;
        } else {
            count += other.count;
        }
        return *this;
    }
    // Takes one unit; false when there was none.
    bool take() {
        if (count == 0) return false;
        if (!isUnlimited()) --count;
        return true;
    }
    bool operator==(const Demand&) const = default;
};

template <class T>
class CallbackPublisher {
public:
    using Result = std::variant<T, std::exception_ptr>;
    using Completion = std::function<void(Result)>;
    using Cancel = std::function<void()>;
    using Start = std::function<Cancel(Completion)>;

    struct Subscriber {
        std::function<void(T)> receive;
        // None for the normal end; the error otherwise.
        std::function<void(std::exception_ptr)> completion;
    };

    class Subscription : public std::enable_shared_from_this<Subscription> {
    public:
        Subscription(Start start, Subscriber subscriber)
            : m_start(std::move(start)), m_subscriber(std::move(subscriber)) {}

        void request(Demand demand) {
            if (demand.isZero()) return;
            {
                std::lock_guard guard(m_lock);
                if (m_started || m_finished) return;
                m_started = true;
            }
            std::weak_ptr<Subscription> weak = this->shared_from_this();
            Cancel cancel = m_start([weak](Result result) {
                if (auto self = weak.lock()) self->complete(std::move(result));
            });
            {
                std::unique_lock guard(m_lock);
                if (!m_finished) {
                    m_cancelWork = std::move(cancel);
                    return;
                }
            }
            if (cancel) cancel();
        }

        void cancel() {
            Cancel cancel;
            {
                std::lock_guard guard(m_lock);
                m_finished = true;
                m_subscriber.reset();
                cancel = std::move(m_cancelWork);
                m_cancelWork = nullptr;
            }
            if (cancel) cancel();
        }

    private:
        void complete(Result result) {
            std::optional<Subscriber> subscriber;
            {
                std::lock_guard guard(m_lock);
                if (m_finished || !m_subscriber) return;
                m_finished = true;
                subscriber = std::move(m_subscriber);
                m_subscriber.reset();
                m_cancelWork = nullptr;
            }
            if (auto* error = std::get_if<std::exception_ptr>(&result)) {
                if (subscriber->completion) subscriber->completion(*error);
                return;
            }
            if (subscriber->receive) subscriber->receive(std::move(std::get<T>(result)));
            if (subscriber->completion) subscriber->completion(nullptr);
        }

        std::mutex m_lock;
        const Start m_start;
        std::optional<Subscriber> m_subscriber;
        Cancel m_cancelWork;
        bool m_started = false;
        bool m_finished = false;
    };

    explicit CallbackPublisher(Start start) : m_start(std::move(start)) {}

    // A subscription of its own for the subscriber; nothing starts until it asks for a value.
    std::shared_ptr<Subscription> subscribe(Subscriber subscriber) const {
        return std::make_shared<Subscription>(m_start, std::move(subscriber));
    }

private:
    Start m_start;
};

} // namespace pluff
