#pragma once
// Helpers shared by the tests: scratch folders and the per-test output folder.

#include <filesystem>
#include <string>

namespace pluff::test {

// A fresh, empty folder removed again when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Where a failing test writes what helps to understand it (diff images and the like):
// $PLUFF_TEST_OUTPUT/<suite>.<test>/, created on demand.
std::filesystem::path outputDir();

// Writes bytes to a file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// How long the calling thread has waited so far, runnable, for a processor that other threads had
// (the kernel's run-queue time), in milliseconds; 0 where the kernel does not tell.
double processorWaitMilliseconds();

} // namespace pluff::test
