/*
 * Keeps one replaceable handler in a function-local static; a request calls it, or does nothing
 * while none is installed.
 */
#include "Pluff/App/MainWindowRequests.h"

namespace pluff {

namespace {
std::function<void()>& handler() {
    static std::function<void()> installed;
    return installed;
}
} // namespace

void requestMainWindow() {
    if (handler()) handler()();
}

void setMainWindowRequestHandler(std::function<void()> handler_) { handler() = std::move(handler_); }

} // namespace pluff
