// The settings the application declares, read off the source tree.
//
// A setting with a default is declared once, as a SettingKey beside the subsystem that owns it, and
// read and written through that declaration. Two declarations of one stored key could disagree on
// its default, and a key written out as text at a reading goes around its declaration: both fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = PLUFF_SOURCE_DIR;

struct Line {
    std::string file; // relative to the root
    int number;
    std::string code; // the line without its comment
};

// The line up to a comment that starts outside quotes.
std::string withoutComment(const std::string& line)
{
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && quoted) {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && line.compare(i, 2, "//") == 0) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<Line> sourceLines()
{
    std::vector<Line> lines;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / "Pluff")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);)
            lines.push_back({fs::relative(entry.path(), kRoot).string(), ++number, withoutComment(line)});
    }
    return lines;
}

struct Declaration {
    std::string where; // file:line
    std::string name;  // the identifier
    std::string key;   // the stored key
};

std::vector<Declaration> declarations(const std::vector<Line>& lines)
{
    static const std::regex declaration(R"(SettingKey<[^>]+>\s+(\w+)\s*\{\s*"([^"]+)\")");
    std::vector<Declaration> found;
    for (const Line& line : lines) {
        std::smatch match;
        if (std::regex_search(line.code, match, declaration))
            found.push_back({line.file + ":" + std::to_string(line.number), match[1], match[2]});
    }
    return found;
}

TEST(SettingKeys, EachStoredKeyIsDeclaredOnce)
{
    const std::vector<Declaration> found = declarations(sourceLines());
    ASSERT_GE(found.size(), 10u) << "the reader found too few declarations to judge";
    std::map<std::string, std::string> first;
    for (const Declaration& d : found) {
        const auto [it, added] = first.emplace(d.key, d.where);
        EXPECT_TRUE(added) << "\"" << d.key << "\" is declared at " << it->second << " and again at " << d.where;
    }
}

TEST(SettingKeys, NoCodeWritesADeclaredKeyOutAsText)
{
    const std::vector<Line> lines = sourceLines();
    const std::vector<Declaration> found = declarations(lines);
    for (const Declaration& d : found) {
        const std::string quoted = "\"" + d.key + "\"";
        for (const Line& line : lines) {
            const std::string where = line.file + ":" + std::to_string(line.number);
            if (where != d.where && line.code.find(quoted) != std::string::npos)
                ADD_FAILURE() << where << " names " << quoted << " instead of " << d.name << " (" << d.where << ")";
        }
    }
}

} // namespace
