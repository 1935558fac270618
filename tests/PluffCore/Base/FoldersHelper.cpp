// A second copy of a Pluff process for the folder tests: prints its session temporary folder and,
// when given a file name, keeps running (and holding its session) until that file exists.
#include "PluffCore/Base/Folders.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    std::printf("%s\n", pluff::Folders::tempDir().c_str());
    std::fflush(stdout);
    if (argc > 1) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(argv[1]) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return 0;
}
