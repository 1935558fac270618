/*
 * Checks what a real crash leaves on disk by running the test binary twice: the parent test starts
 * the same executable again, filtered to one test that turns reports on and aborts. The folder
 * travels to the child in an environment variable, which also tells that test it is the child.
 * After the child has died, the parent reads the folder to check the new report's fields, the
 * trimming of older files and the absence of environment text.
 */
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Telemetry/CrashReports.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pluff {
namespace {

namespace fs = std::filesystem;

constexpr const char* childFolderVariable = "PLUFF_CRASH_CHILD_FOLDER";
constexpr const char* canary = "canary-secret-5f1c9e";

// Runs only as the child the next test starts: reports on, then a crash.
TEST(CrashReports, ChildThatAborts) {
    const char* folder = std::getenv(childFolderVariable);
    if (!folder) GTEST_SKIP() << "runs only as the child of CrashReports.AnAbortLeavesOneReportWithoutTheEnvironmentAndKeepsTheNewestTen";
    // The object is a temporary, gone before abort() runs, so what start() sets up has to outlast
    // it.
    CrashReports(folder).start("0D6F1C2A-7B4E-4C8D-9A21-5E3F8B7C6D40");
    std::abort();
}

std::vector<fs::path> reports(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting makes back() the greatest name, which the
    // next test relies on.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(CrashReports, AnAbortLeavesOneReportWithoutTheEnvironmentAndKeepsTheNewestTen) {
    test::ScratchDir dir;
    fs::path folder = dir / "Crash Reports";
    fs::create_directories(folder);
    // The numbers run from 10 to 21, two digits throughout, so name order is also age order.
    for (int i = 0; i < 12; ++i) // older reports of earlier crashes
        test::writeFile(folder / ("Pluff_2001-01-01-0000" + std::to_string(10 + i) + "_1.crash"), "old");

    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=CrashReports.ChildThatAborts";
    std::string folderSetting = std::string(childFolderVariable) + "=" + folder.string();
    std::string secret = std::string("PLUFF_CANARY=") + canary;
    // argv and envp point into the strings above, which have to stay alive until the child is
    // started. envp is the child's whole environment, so it gets these two settings and nothing
    // else from the parent's.
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp{folderSetting.data(), secret.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    std::vector<fs::path> kept = reports(folder);
    ASSERT_EQ(kept.size(), std::size_t(CrashReports::keptReports));
    std::string report = test::readFile(kept.back()); // the newest sorts last
    EXPECT_NE(report.find("Identifier: 0D6F1C2A-7B4E-4C8D-9A21-5E3F8B7C6D40\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Version: " + appVersion().toStdString() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Build: " + appBuild().toStdString() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Signal: 6 (SIGABRT)"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtrace:\n"), std::string::npos) << report;
    for (const auto& file : kept) {
        std::string text = test::readFile(file);
        EXPECT_EQ(text.find(canary), std::string::npos) << file;
        EXPECT_EQ(text.find(childFolderVariable), std::string::npos) << file;
    }
    EXPECT_FALSE(fs::exists(folder / "Pluff_2001-01-01-000010_1.crash")); // the oldest went
}

} // namespace
} // namespace pluff
