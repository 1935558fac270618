/*
 * Looks interface texts up in one process-wide table behind a mutex. A lookup takes its own shared
 * reference, so installing another table never pulls the old one from under a reader.
 */
#include "PluffCore/Base/Localized.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace pluff {

namespace {
std::mutex tableMutex;
std::shared_ptr<const StringTable> installedTable;

std::shared_ptr<const StringTable> currentTable() {
    std::lock_guard lock(tableMutex);
    return installedTable;
}
} // namespace

std::string localized(std::string_view english) {
    auto table = currentTable();
    if (table) {
        auto it = table->find(std::string(english));
        if (it != table->end() && !it->second.empty()) return it->second;
    }
    return std::string(english);
}

void setLocalizedStrings(StringTable table) {
    // The table is moved to the heap before the lock is taken; an empty one becomes null, which
    // localized() answers with the English text.
    auto shared = table.empty() ? nullptr : std::make_shared<const StringTable>(std::move(table));
    std::lock_guard lock(tableMutex);
    installedTable = std::move(shared);
}

StringTable parseStringTable(std::string_view jsonText) {
    Json json = parseJson(jsonText);
    requireObject(json, "strings");
    StringTable table;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    }
    return table;
}

bool loadLocalizedStrings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    try {
        // Parsing finishes before anything is installed, so bad JSON leaves the table in use
        // untouched.
        setLocalizedStrings(parseStringTable(text.str()));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace pluff
