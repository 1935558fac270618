/*
 * Gives tests throwaway folders, a folder for their output, whole-file reading and writing, and a
 * measure of how long a thread waited for a processor.
 */
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pluff::test {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pluff-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code the removal does not throw for a file it cannot delete, which would end
    // the program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path outputDir() {
    const char* base = std::getenv("PLUFF_TEST_OUTPUT");
    std::filesystem::path dir = base ? base : std::filesystem::temp_directory_path() / "pluff-test-output";
    // Outside a running test, as in a global set-up, there is no test info and the base folder
    // itself is the answer.
    if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        dir /= std::string(info->test_suite_name()) + "." + info->name();
    }
    std::filesystem::create_directories(dir);
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double processorWaitMilliseconds() {
    // "time on a processor, time waiting on the run queue, time slices", in nanoseconds.
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long running = 0, waiting = 0;
    if (!(in >> running >> waiting)) return 0;
    // Nanoseconds to milliseconds: 2500000 gives 2.5.
    return double(waiting) / 1e6;
}

} // namespace pluff::test
