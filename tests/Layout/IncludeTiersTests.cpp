// The tiers of the source tree, read off its include lines.
//
// A folder is PluffCore/X, Pluff/X or Pluff/X/Widgets (a subsystem's windows count as a folder of
// their own). Folders include each other one way only; engine code never includes a window;
// nothing below the shell includes Pluff/App/; Pluff/Runtime/ is the bottom of Pluff/ and
// includes no subsystem; PluffCore/ never includes Pluff/. And each CMakeLists.txt that adds the
// folders of PluffCore/ or Pluff/ adds them bottom-up: a folder comes after every folder its
// engine code includes.
//
// The program's entry (Pluff/App/main.cpp) starts the shell's windows and is the one file allowed
// to include upwards from its folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
    std::string target;  // as written, e.g. "Pluff/Params/Presets.h"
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

const std::vector<Include>& includes()
{
    static const std::vector<Include> all = [] {
        std::vector<Include> found;
        const std::regex line(R"(^\s*#\s*include\s+"((Pluff|PluffCore)/[^"]+)\")");
        for (const char* top : {"Pluff", "PluffCore"}) {
            for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
                const auto extension = entry.path().extension();
                if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                    continue;
                const std::string file = fs::relative(entry.path(), kRoot).generic_string();
                std::ifstream in(entry.path());
                std::smatch match;
                for (std::string text; std::getline(in, text);)
                    if (std::regex_search(text, match, line))
                        found.push_back({file, match[1]});
            }
        }
        return found;
    }();
    return all;
}

bool isProgramEntry(const std::string& file) { return file == "Pluff/App/main.cpp"; }

// Folder → folders it includes, with one include line for each as the example a failure names.
using Graph = std::map<std::string, std::map<std::string, std::string>>;

Graph folderGraph()
{
    Graph graph;
    for (const auto& include : includes()) {
        const auto from = folderOf(include.file), to = folderOf(include.target);
        if (from.empty() || to.empty() || from == to || isProgramEntry(include.file))
            continue;
        graph[from].try_emplace(to, include.file + " includes " + include.target);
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
        if (from.empty() || to.empty() || from == to || isProgramEntry(include.file))
            continue;
        for (const auto& rule : rules)
            EXPECT_FALSE(rule.forbids(from, to)) << rule.what << ": " << include.file << " includes " << include.target;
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
