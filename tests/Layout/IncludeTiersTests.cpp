// The tiers of the source tree, read off its include lines.
//
// A folder is PluffCore/X, Pluff/X or Pluff/X/Widgets (a subsystem's windows count as a folder of
// their own). Folders include each other one way only; engine code never includes a window;
// nothing below the shell includes Pluff/App/; Pluff/Runtime/ is the bottom of Pluff/ and
// includes no subsystem; PluffCore/ never includes Pluff/. And each CMakeLists.txt that adds the
// folders of PluffCore/ or Pluff/ adds them bottom-up: a folder comes after every folder its
// engine code includes.
//
// Every project include is written from the root in quotes ("Pluff/…" or "PluffCore/…"). Any
// other form fails, and is still followed to the file it names, so a cycle written that way is
// found as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = PLUFF_SOURCE_DIR;

struct Include {
    std::string file;    // relative to the root, e.g. "Pluff/Items/Item.cpp"
    std::string target;  // the file it names, relative to the root, e.g. "Pluff/Params/Presets.h"
    std::string written; // the line's include as written, e.g. "Pluff/Params/Presets.h" in quotes
    bool fromTheRoot;    // written "Pluff/…" or "PluffCore/…" in quotes
};

// "PluffCore/Base", "Pluff/Items" or "Pluff/Items/Widgets"; empty for files outside both trees.
std::string folderOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream stream(path);
    for (std::string part; std::getline(stream, part, '/');)
        parts.push_back(part);
    if (parts.size() < 3 || (parts[0] != "Pluff" && parts[0] != "PluffCore"))
        return {};
    std::string folder = parts[0] + "/" + parts[1];
    if (parts[0] == "Pluff" && parts.size() > 3 && parts[2] == "Widgets")
        folder += "/Widgets";
    return folder;
}

bool isWidgets(const std::string& folder) { return folder.ends_with("/Widgets"); }

// The folder a window folder belongs to ("Pluff/Items/Widgets" → "Pluff/Items").
std::string ownerOf(const std::string& folder)
{
    return isWidgets(folder) ? folder.substr(0, folder.size() - std::string("/Widgets").size()) : folder;
}

bool inTheTree(const std::string& path) { return path.starts_with("Pluff/") || path.starts_with("PluffCore/"); }

// The project include on one line of `file`, if the line holds one: any quoted include but the
// code moc generates, and any angle-bracket include naming a file of the two trees.
std::optional<Include> readInclude(const std::string& file, const std::string& text)
{
    static const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex generated(R"((^|/)moc_[^/]+\.cpp$|\.moc$)");
    std::smatch match;
    if (!std::regex_search(text, match, line))
        return std::nullopt;
    const bool quoted = match[1] == "\"";
    const std::string written = match[2];
    if (quoted && std::regex_search(written, generated))
        return std::nullopt;
    if (!quoted && !inTheTree(written))
        return std::nullopt;
    const fs::path named = quoted && !inTheTree(written) ? fs::path(file).parent_path() / written : fs::path(written);
    const std::string target = named.lexically_normal().generic_string();
    const char open = quoted ? '"' : '<', close = quoted ? '"' : '>';
    return Include{file, target, open + written + close, quoted && target == written};
}

const std::vector<Include>& includes()
{
    static const std::vector<Include> all = [] {
        std::vector<Include> found;
        for (const char* top : {"Pluff", "PluffCore"}) {
            for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
                const auto extension = entry.path().extension();
                if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                    continue;
                const std::string file = fs::relative(entry.path(), kRoot).generic_string();
                std::ifstream in(entry.path());
                for (std::string text; std::getline(in, text);)
                    if (auto include = readInclude(file, text))
                        found.push_back(*include);
            }
        }
        return found;
    }();
    return all;
}

// Folder → folders it includes, with one include line for each as the example a failure names.
using Graph = std::map<std::string, std::map<std::string, std::string>>;

Graph folderGraph(const std::vector<Include>& lines = includes())
{
    Graph graph;
    for (const auto& include : lines) {
        const auto from = folderOf(include.file), to = folderOf(include.target);
        if (from.empty() || to.empty() || from == to)
            continue;
        graph[from].try_emplace(to, include.file + " includes " + include.written);
        graph.try_emplace(to);
    }
    return graph;
}

// Every cycle's folders, as strongly connected components of more than one folder.
std::vector<std::vector<std::string>> cycles(const Graph& graph)
{
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> components;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        index[folder] = low[folder] = next++;
        stack.push_back(folder);
        onStack.insert(folder);
        for (const auto& [to, example] : graph.at(folder)) {
            if (!index.contains(to)) {
                visit(to);
                low[folder] = std::min(low[folder], low[to]);
            } else if (onStack.contains(to)) {
                low[folder] = std::min(low[folder], index[to]);
            }
        }
        if (low[folder] != index[folder])
            return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != folder);
        if (component.size() > 1)
            components.push_back(component);
    };
    for (const auto& [folder, targets] : graph)
        if (!index.contains(folder))
            visit(folder);
    return components;
}

// The folders a CMakeLists.txt adds, in the order it adds them.
std::vector<std::string> addedFolders(const fs::path& cmakeLists)
{
    std::ifstream in(cmakeLists);
    const std::regex line(R"(^\s*add_subdirectory\(\s*([A-Za-z0-9_]+)\s*\))");
    std::vector<std::string> folders;
    std::smatch match;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, match, line))
            folders.push_back(match[1]);
    return folders;
}

TEST(IncludeTiers, TheTreeIsRead)
{
    // A wrong root would make every other check pass on nothing.
    EXPECT_GT(includes().size(), 1000u);
    EXPECT_TRUE(folderGraph().contains("PluffCore/Base"));
    EXPECT_TRUE(folderGraph().contains("Pluff/Runtime"));
}

TEST(IncludeTiers, TheReaderFollowsEveryFormOfAProjectInclude)
{
    struct Case {
        const char* line;
        const char* target; // empty: not a project include
        bool fromTheRoot;
    };
    const Case cases[] = {
        {R"(#include "PluffCore/Image/Image.h")", "PluffCore/Image/Image.h", true},
        {R"(  #  include "Pluff/Items/Item.h" // why)", "Pluff/Items/Item.h", true},
        {R"(#include "../Image/Image.h")", "PluffCore/Image/Image.h", false},
        {R"(#include <PluffCore/Image/Image.h>)", "PluffCore/Image/Image.h", false},
        {R"(#include "Crop.h")", "PluffCore/Crop/Crop.h", false},
        {R"(#include "PluffCore/Crop/../Image/Image.h")", "PluffCore/Image/Image.h", false},
        {R"(#include <vector>)", "", false},
        {R"(#include <QWidget>)", "", false},
        {R"(#include "moc_CropEditor.cpp")", "", false},
        {R"(// #include is how a header comes in)", "", false},
    };
    for (const auto& c : cases) {
        const auto include = readInclude("PluffCore/Crop/Crop.cpp", c.line);
        ASSERT_EQ(include.has_value(), *c.target != 0) << c.line;
        if (!include)
            continue;
        EXPECT_EQ(include->target, c.target) << c.line;
        EXPECT_EQ(include->fromTheRoot, c.fromTheRoot) << c.line;
    }
}

TEST(IncludeTiers, ACycleWrittenInAnyFormIsFound)
{
    for (const char* back : {R"(#include "../Crop/Crop.h")", R"(#include <PluffCore/Crop/Crop.h>)"}) {
        const std::vector<Include> lines = {*readInclude("PluffCore/Crop/Crop.cpp", R"(#include "PluffCore/Image/Image.h")"),
                                            *readInclude("PluffCore/Image/Image.cpp", back)};
        EXPECT_EQ(cycles(folderGraph(lines)).size(), 1u) << back;
    }
}

TEST(IncludeTiers, EveryProjectIncludeIsWrittenFromTheRoot)
{
    for (const auto& include : includes())
        EXPECT_TRUE(include.fromTheRoot)
            << include.file << " includes " << include.written << "; write it as \"" << include.target << '"';
}

TEST(IncludeTiers, NoFolderIncludesOneThatIncludesItBack)
{
    const auto graph = folderGraph();
    for (const auto& component : cycles(graph)) {
        std::string report = "these folders include each other in a cycle:";
        for (const auto& from : component)
            for (const auto& [to, example] : graph.at(from))
                if (std::find(component.begin(), component.end(), to) != component.end())
                    report += "\n  " + example;
        ADD_FAILURE() << report;
    }
}

TEST(IncludeTiers, EachLayerIncludesOnlyWhatItMay)
{
    struct Rule {
        const char* what;
        std::function<bool(const std::string& fromFolder, const std::string& toFolder)> forbids;
    };
    const std::vector<Rule> rules = {
        {"PluffCore never includes the application",
         [](const std::string& from, const std::string& to) {
             return from.starts_with("PluffCore/") && to.starts_with("Pluff/");
         }},
        {"engine code never includes a window",
         [](const std::string& from, const std::string& to) {
             return !isWidgets(from) && isWidgets(to);
         }},
        {"nothing below the shell includes Pluff/App/",
         [](const std::string& from, const std::string& to) {
             return ownerOf(to) == "Pluff/App" && ownerOf(from) != "Pluff/App";
         }},
        {"Pluff/Runtime/ includes no subsystem",
         [](const std::string& from, const std::string& to) {
             return ownerOf(from) == "Pluff/Runtime" && to.starts_with("Pluff/") && ownerOf(to) != "Pluff/Runtime";
         }},
    };
    for (const auto& include : includes()) {
        const auto from = folderOf(include.file), to = folderOf(include.target);
        if (from.empty() || to.empty() || from == to)
            continue;
        for (const auto& rule : rules)
            EXPECT_FALSE(rule.forbids(from, to)) << rule.what << ": " << include.file << " includes " << include.written;
    }
}

TEST(IncludeTiers, FoldersAreAddedBottomUp)
{
    const auto graph = folderGraph();
    for (const char* top : {"PluffCore", "Pluff"}) {
        const auto order = addedFolders(kRoot / top / "CMakeLists.txt");
        ASSERT_FALSE(order.empty()) << top << "/CMakeLists.txt adds no folder";
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::string folder = std::string(top) + "/" + order[position];
            ASSERT_TRUE(fs::is_directory(kRoot / folder)) << folder;
            const auto found = graph.find(folder);
            if (found == graph.end())
                continue;
            for (const auto& [to, example] : found->second) {
                if (isWidgets(to) || !to.starts_with(std::string(top) + "/"))
                    continue;
                const auto name = to.substr(std::string(top).size() + 1);
                const auto at = std::find(order.begin(), order.end(), name);
                EXPECT_TRUE(at != order.end() && std::size_t(at - order.begin()) < position)
                    << top << "/CMakeLists.txt adds " << order[position] << " before " << name
                    << ", which it includes (" << example << ")";
            }
        }
    }
}

} // namespace
