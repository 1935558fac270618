/*
 * Turns the listed signals into a normal quit of the event loop: the handler writes to a pipe, and
 * a notifier in the loop reads it.
 */
#include "Pluff/Runtime/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace pluff {

namespace {

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes a byte to this pipe; the event loop reads it and quits.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t asked = 0;

extern "C" void onTerminationSignal(int signal) {
    // A second signal restores the default action and raises itself again, which ends the process
    // even if the loop is stuck.
    if (asked) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    asked = 1;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals() {
    // A repeated call changes nothing. O_NONBLOCK keeps a full pipe from stalling the handler and
    // lets the read loop below end once the pipe is empty.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : terminationSignals) ::sigaction(signal, &action, nullptr);
}

} // namespace pluff
