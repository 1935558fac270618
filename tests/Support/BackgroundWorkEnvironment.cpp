// Linked into every test of the application's logic: the background work a test leaves behind
// (thumbnails, estimates, imports) ends after the last test, before the process destroys what
// that work may still be using, as the program's does when its event loop ends.

#include "Pluff/Runtime/OperationQueue.h"

#include <gtest/gtest.h>

namespace {

class BackgroundWorkEnvironment : public ::testing::Environment {
public:
    void TearDown() override { pluff::finishBackgroundWork(); }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new BackgroundWorkEnvironment);

} // namespace
