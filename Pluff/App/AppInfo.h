#pragma once
// Facts about the running application: its version and build texts, its identifier for the usage
// statistics and crash reports, and whether it runs inside the test harness.

#include <QString>

namespace pluff {

// The short version ("0.1.0"), or "?" when none is known.
QString appVersion();
// The build number, or "?" when none is known.
QString appBuild();

// The application's identifier, a fixed UUID text the statistics and crash reports carry.
QString applicationIdentifier();

// The environment variable our test harness sets for tests that run the application's start-up
// in their own process. While it is set, the launch leaves the machine alone: no removal of old
// settings or temporary files, no watched-folder engine, and the Welcome window does not open by
// itself.
inline constexpr const char* testRunVariable = "PLUFF_TEST_RUN";
bool isTestRun();

} // namespace pluff
