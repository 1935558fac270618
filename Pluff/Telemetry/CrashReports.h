#pragma once
// Crash reports on disk, sent nowhere. After `start`, a crash by SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT writes one report into the folder ("Crash Reports" in the application-support folder)
// and the signal is raised again, so the program still dies by it.
//
// - A report ("Pluff_<UTC yyyy-mm-dd-hhmmss>_<pid>.crash", text) holds the application identifier,
//   version, build, the signal, the time and a backtrace; never the environment, the arguments or
//   memory contents. The newest 10 reports are kept.
// - The handler only makes async-signal-safe calls: everything it writes is prepared by `start`,
//   which also runs on an alternate stack so a stack overflow is reported too.
// - `start` is called once, on the main thread, after the first turn of the event loop.

#include "Pluff/Runtime/ShellServices.h"

#include <filesystem>

namespace pluff {

class CrashReports final : public CrashReporter {
public:
    static constexpr int keptReports = 10;

    // none: Folders::appSupportDirectory() / "Crash Reports"
    explicit CrashReports(std::filesystem::path folder = {});
    void start(const QString& applicationIdentifier) override;

    static std::filesystem::path defaultFolder();

private:
    std::filesystem::path folder_;
};

} // namespace pluff
