/*
 * Both variables point into one scratch folder, set before the first test runs and deleted after
 * the last.
 */
#include "tests/Pluff/Params/ScratchHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ScratchHome : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<pluff::test::ScratchDir>();
        setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_->path() / "config").c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<pluff::test::ScratchDir> dir_;
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const scratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

} // namespace
