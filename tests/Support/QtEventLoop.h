#pragma once
// One QCoreApplication for a test executable (tests run on the main thread), and ways to run its
// event loop for a while. Where a test made the application object itself (the window tests'
// QApplication), that one is used.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace pluff::test {

inline QCoreApplication& coreApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "pluff-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` answers true or the time is up; answers `done()`.
inline bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    coreApp();
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs the event loop until every call queued to `receiver` before this one has been delivered
// (queued calls and posted events reach an object in the order they were made); answers whether
// that happened within the time.
inline bool runQueuedCalls(QObject& receiver, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(&receiver, [reached] { *reached = true; }, Qt::QueuedConnection);
    return runEventsUntil([reached] { return *reached; }, limit);
}

inline void runEventsFor(std::chrono::milliseconds duration) {
    runEventsUntil([] { return false; }, duration);
}

} // namespace pluff::test
