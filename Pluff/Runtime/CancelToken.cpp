/*
 * Sets a cancel flag at once and brings its signal to the main thread.
 */
#include "Pluff/Runtime/CancelToken.h"

#include "Pluff/Runtime/OperationQueue.h"

#include <QCoreApplication>

namespace pluff {

std::shared_ptr<CancelToken> CancelToken::make() {
    std::shared_ptr<CancelToken> token(new CancelToken);
    // The signal belongs to the main thread whichever thread made the token.
    if (QCoreApplication* app = QCoreApplication::instance(); app && token->thread() != app->thread())
        token->moveToThread(app->thread());
    return token;
}

void CancelToken::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    if (isMainThread()) {
        emit cancelled();
        return;
    }
    // The queued call holds only a weak reference: it doesn't prolong the token's life, and the
    // signal is dropped if the token is gone by then.
    runOnMainThread([weak = weak_from_this()] {
        if (auto token = weak.lock()) emit token->cancelled();
    });
}

} // namespace pluff
