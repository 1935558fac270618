/*
 * Checks that a cancel token announces its cancellation once and on the main thread, whichever
 * thread cancels or creates it.
 */
#include "Pluff/Runtime/CancelToken.h"

#include "tests/Support/QtEventLoop.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace pluff {
namespace {

TEST(CancelToken, CancelFromAnyThreadSignalsOnceOnTheMainThread) {
    test::coreApp();
    auto token = CancelToken::make();
    std::vector<QThread*> signalledOn;
    QObject::connect(token.get(), &CancelToken::cancelled, [&] { signalledOn.push_back(QThread::currentThread()); });
    std::thread worker([&] {
        // Two calls in a row from the worker must still give a single signal.
        token->cancel();
        token->cancel();
    });
    worker.join();
    EXPECT_TRUE(token->isCancelled());
    ASSERT_TRUE(test::runEventsUntil([&] { return !signalledOn.empty(); }));
    token->cancel();
    // Runs what is still queued, so that a late second signal would show up in the list compared
    // below.
    ASSERT_TRUE(test::runQueuedCalls(*token));
    EXPECT_EQ(signalledOn, std::vector<QThread*>{QCoreApplication::instance()->thread()});
}

TEST(CancelToken, MadeOnAWorkerItStillSignalsOnTheMainThread) {
    test::coreApp();
    std::shared_ptr<CancelToken> token;
    std::thread worker([&] { token = CancelToken::make(); });
    worker.join();
    bool signalled = false;
    QObject::connect(token.get(), &CancelToken::cancelled, token.get(), [&] {
        signalled = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // No event loop runs before the check, so a cancel on the main thread has to signal within the
    // call.
    token->cancel();
    EXPECT_TRUE(signalled);
}

} // namespace
} // namespace pluff
