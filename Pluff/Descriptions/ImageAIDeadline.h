#pragma once
// A deadline around one model call. `ImageAIDeadline::run` starts the work off the calling thread
// against a timer and hands its completion whichever comes first: the work's value or failure,
// `ImageAIError::timedOut` when the time is up, or a cancellation when the caller cancels. In the
// last two cases the completion is called at once; nobody waits for work that stopped being
// wanted. Work that ignores its cancel token runs on until it ends by itself; its result is dropped.
//
// - The parties of one call meet in a `Race`: the work (on an executor thread), the timer (on the
//   process's deadline thread) and the caller's cancel (any thread). The first outcome counts;
//   `completion` runs exactly once, on the thread that decided the race, never under its lock.
// - The work gets the call's cancel token; a timeout and a caller's cancel both set it, and then
//   their outcome is the call's, whatever the work ends with.
// - Timeouts: seconds, finite; zero or less fires as soon as the timer thread runs.

#include "Pluff/Descriptions/ImageAIError.h"
#include "Pluff/Runtime/CancelToken.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pluff {

// One thread that fires the deadlines of every call, in time order.
class DeadlineTimers {
public:
    using Id = std::uint64_t;
    static DeadlineTimers& shared();
    // `fire` runs once on the timer thread after `delay`, unless cancelled first.
    Id schedule(std::chrono::nanoseconds delay, std::function<void()> fire);
    // A timer not yet fired never fires; cancelling a fired or unknown one does nothing.
    void cancel(Id id);

private:
    DeadlineTimers();
    struct Impl;
    Impl* impl_; // lives as long as the process: its thread may still be waiting at exit
};

namespace ImageAIDeadline {

using Executor = std::function<void(std::function<void()>)>;
// The threads of the description calls (a pool of their own, waited for at quit).
Executor defaultExecutor();

template <class T>
class Race {
public:
    using Completion = std::function<void(DescribeOutcome<T>)>;

    // Takes the caller's completion; an outcome that arrived first is delivered at once.
    void install(Completion completion) {
        std::unique_lock guard(lock_);
        if (!outcome_) {
            continuation_ = std::move(completion);
            return;
        }
        done_ = true;
        DescribeOutcome<T> early = std::move(*outcome_);
        outcome_.reset();
        guard.unlock();
        completion(std::move(early));
    }

    // Only the first outcome that reaches the race counts; any thread, any number of times.
    void finish(DescribeOutcome<T> outcome) {
        std::unique_lock guard(lock_);
        if (done_ || outcome_) return;
        if (continuation_) {
            Completion completion = std::move(*continuation_);
            continuation_.reset();
            done_ = true;
            guard.unlock();
            completion(std::move(outcome));
            return;
        }
        outcome_ = std::move(outcome);
    }

    bool isDone() const {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    mutable std::mutex lock_;
    std::optional<Completion> continuation_;
    std::optional<DescribeOutcome<T>> outcome_;
    bool done_ = false;
};

// The caller's side of one call.
class Call {
public:
    explicit Call(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    // Stops waiting: the completion gets a cancellation now (unless the race was decided) and the
    // work's token is cancelled. Any thread.
    void cancel() const { cancel_(); }

private:
    std::function<void()> cancel_;
};

template <class T>
std::shared_ptr<Call> run(double seconds, std::function<T(const CancelToken&)> work,
                          std::function<void(DescribeOutcome<T>)> completion, const Executor& start = defaultExecutor()) {
    auto race = std::make_shared<Race<T>>();
    auto token = CancelToken::make();
    race->install(std::move(completion));
    const double wait = seconds > 0 ? seconds : 0.0;
    const auto delay = std::chrono::nanoseconds(std::uint64_t(wait * 1e9));
    const DeadlineTimers::Id timer = DeadlineTimers::shared().schedule(delay, [race, token] {
        token->cancel();
        race->finish(DescribeOutcome<T>::failed(ImageAIError::timedOut));
    });
    start([race, token, work = std::move(work), timer] {
        DescribeOutcome<T> outcome;
        try {
            outcome = DescribeOutcome<T>::success(work(*token));
        } catch (...) {
            outcome = DescribeOutcome<T>::failed(std::current_exception());
        }
        DeadlineTimers::shared().cancel(timer);
        // A cancelled token means the timer or the caller has decided the call and delivers its
        // outcome itself; work that stopped for it must not get in first with a cancellation.
        if (token->isCancelled()) return;
        race->finish(std::move(outcome));
    });
    return std::make_shared<Call>([race, token] {
        token->cancel();
        race->finish(DescribeOutcome<T>::cancelled());
    });
}

} // namespace ImageAIDeadline

} // namespace pluff
