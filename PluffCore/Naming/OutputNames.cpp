#include "PluffCore/Naming/OutputNames.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/NamingText.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace pluff {

using namespace naming;

std::string outputFilename(std::string_view name, std::string_view fileExtension) {
    std::string suffix;
    if (!fileExtension.empty()) suffix.append(".").append(fileExtension);
    std::string full = lastPathComponent(std::string(name) + suffix);
    if (full == "/") full.clear();
    std::string cleaned;
    cleaned.reserve(full.size());
    for (char ch : trimmed(full)) {
        if (ch == '\0') continue;
        cleaned.push_back(ch == '/' || ch == ':' || ch == '\\' ? '-' : ch);
    }

    // Split off the extension appended above (a template may have cut it away with a "/").
    std::string_view stem = cleaned;
    std::string_view extension;
    if (!suffix.empty() && stem.size() >= suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix) {
        extension = stem.substr(stem.size() - suffix.size());
        stem.remove_suffix(suffix.size());
    }
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    stem = trimmed(stem);
    const std::string fallbackExtension = NameTemplate::componentSafe(NameTemplate::pathSafe(fileExtension));
    if (stem.empty()) return "image." + fallbackExtension;

    const std::size_t room = NameTemplate::maxComponentBytes - uniqueSuffixReserve;
    const std::size_t stemRoom = extension.size() < room ? room - extension.size() : 1;
    std::string result = stem.size() > stemRoom ? truncatedToBytes(stem, stemRoom) : std::string(stem);
    if (result.empty()) return "image." + fallbackExtension;
    return result + std::string(extension);
}

std::vector<std::string> uniqueNames(const std::vector<std::string>& names, bool splitExtension) {
    std::vector<std::string> result;
    result.reserve(names.size());
    std::unordered_set<std::string> taken;
    // Where the search for a free number resumed last, per stem and extension: names once taken
    // stay taken, so every smaller number is still taken and the answer is the same.
    std::unordered_map<std::string, int64_t> nextNumber;
    for (const std::string& name : names) {
        std::string stem = name;
        std::string extension;
        if (splitExtension) {
            extension = pathExtension(name);
            if (!extension.empty()) stem = name.substr(0, name.size() - extension.size() - 1);
        }
        const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
        std::string candidate = stem + dotExtension;
        std::string key = lowercased(candidate);
        if (taken.count(key)) {
            const std::string hint = lowercased(stem) + '/' + lowercased(dotExtension);
            int64_t& number = nextNumber.try_emplace(hint, 2).first->second;
            do {
                candidate = stem + "-" + std::to_string(number++) + dotExtension;
                key = lowercased(candidate);
            } while (taken.count(key));
        }
        taken.insert(std::move(key));
        result.push_back(std::move(candidate));
    }
    return result;
}

} // namespace pluff
