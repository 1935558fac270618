#pragma once
// The cancel token of a long operation that may be stopped by the user (an AI request, an export
// run): a flag any thread may read, and a signal on the main thread when it is set.
//
// - `cancel()` may be called from any thread, any number of times; the flag is set at once and
//   `cancelled` is emitted once, on the main thread (directly when called there, else queued).
// - Made with `CancelToken::make()` and shared by everything that belongs to the operation; work
//   on other threads checks `isCancelled()` at points where it can stop.

#include <QObject>

#include <atomic>
#include <memory>

namespace pluff {

class CancelToken : public QObject, public std::enable_shared_from_this<CancelToken> {
    Q_OBJECT
public:
    static std::shared_ptr<CancelToken> make();

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void cancel();

signals:
    void cancelled();

private:
    CancelToken() = default;
    std::atomic<bool> cancelled_{false};
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

} // namespace pluff
