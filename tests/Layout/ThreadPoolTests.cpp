// Qt's own thread pool belongs to Qt: its raster paint engine splits a large fill into pieces on
// QThreadPool::globalInstance() and waits for them on the GUI thread. Work of ours queued there
// (a thumbnail for every imported photo) holds the window's painting for seconds, so the source
// tree never queues anything there: background work runs on the operation queues.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = PLUFF_SOURCE_DIR;

// "file:line: text" for every line of code (comments left out) under Pluff/ and PluffCore/ that
// matches `pattern` and not `allowed`.
std::vector<std::string> linesMatching(const std::regex& pattern, const std::regex& allowed)
{
    std::vector<std::string> found;
    for (const char* top : {"Pluff", "PluffCore"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string text; std::getline(in, text);) {
                ++number;
                const std::string code = text.substr(0, text.find("//"));
                if (std::regex_search(code, pattern) && !std::regex_search(code, allowed))
                    found.push_back(fs::relative(entry.path(), kRoot).generic_string() + ":" + std::to_string(number) +
                                    ": " + text);
            }
        }
    }
    return found;
}

TEST(ThreadPools, NothingOfOursRunsOnQtsOwnPool)
{
    struct Rule {
        const char* what;
        std::regex pattern;
        std::regex allowed;
    };
    const std::vector<Rule> rules = {
        // Waiting for what Qt left there at the end is fine.
        {"queues work on QThreadPool::globalInstance()", std::regex(R"(QThreadPool::globalInstance\s*\()"),
         std::regex(R"(waitForDone)")},
        {"runs QtConcurrent work without a pool of its own", std::regex(R"(QtConcurrent::\w+\s*\()"),
         std::regex(R"(QtConcurrent::\w+\s*\(\s*&?[\w.>()-]*[Pp]ool)")},
    };
    for (const auto& rule : rules)
        for (const auto& line : linesMatching(rule.pattern, rule.allowed))
            ADD_FAILURE() << line << "\n  " << rule.what << ": put it on an operation queue (Pluff/Runtime/OperationQueue.h)";
}

TEST(ThreadPools, TheTreeIsRead)
{
    // A wrong root would make the check above pass on nothing.
    EXPECT_FALSE(linesMatching(std::regex(R"(OperationQueue::\w+\(\)\.addOperation)"), std::regex("^$")).empty());
}

} // namespace
