// A second copy of a Pluff process for the folder tests: prints its session temporary folder and,
// when given a file name, keeps running (and holding its session) until that file exists. With
// --bases it prints its temporary base and its runtime base instead, one a line.
#include "PluffCore/Base/Folders.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bases") == 0) {
        std::printf("%s\n%s\n", pluff::Folders::temporaryBase().c_str(), pluff::Folders::runtimeBase().c_str());
        return 0;
    }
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
