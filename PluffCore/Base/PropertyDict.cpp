/*
 * Reads and edits dictionaries at the top level and one level down. Reading and removing treat a
 * missing or wrongly typed entry as absent, while adding first turns such a receiver into an
 * object, because nlohmann's [] throws for a text key on an array, number or text.
 */
#include "PluffCore/Base/PropertyDict.h"

#include <string>

namespace pluff {

namespace {
// Makes a receiver that is not an object into an empty dictionary before it is changed.
void ensureObject(PropertyDict& dict) {
    if (!dict.is_object()) dict = PropertyDict::object();
}
} // namespace

// The pointer leads into `dict` and holds only until the members of that dictionary change.
const PropertyDict* nestedDict(const PropertyDict& dict, std::string_view key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(std::string(key));
    if (it == dict.end() || !it->is_object()) return nullptr;
    return &*it;
}

std::optional<PropertyValue> valueForCFKey(const PropertyDict& dict, std::string_view key, std::string_view inDict) {
    const PropertyDict* nested = nestedDict(dict, inDict);
    if (!nested) return std::nullopt;
    auto it = nested->find(std::string(key));
    if (it == nested->end()) return std::nullopt;
    return *it;
}

void removeCFKeys(PropertyDict& dict, const std::vector<std::string_view>& keys, std::string_view fromDict) {
    // Checked first because [] would create the missing entry.
    if (!nestedDict(dict, fromDict)) return;
    removeCFKeys(dict[std::string(fromDict)], keys);
}

void removeCFKeys(PropertyDict& dict, const std::vector<std::string_view>& keys) {
    for (auto key : keys) removeCFKey(dict, key);
}

void removeCFKey(PropertyDict& dict, std::string_view key) {
    if (dict.is_object()) dict.erase(std::string(key));
}

void addCFKeyValues(PropertyDict& dict, const PropertyEntries& values, std::string_view toDict) {
    ensureObject(dict);
    // A missing entry starts as null here and becomes an object in the call below, even when
    // `values` is empty.
    PropertyDict& nested = dict[std::string(toDict)];
    addCFKeyValues(nested, values);
}

void addCFKeyValues(PropertyDict& dict, const PropertyEntries& values) {
    ensureObject(dict);
    // An existing key keeps its place; of two equal keys in `values`, the later one wins.
    for (const auto& [key, value] : values) dict[key] = value;
}

void addCFValue(PropertyDict& dict, std::string_view value, std::string_view forKey) {
    ensureObject(dict);
    dict[std::string(forKey)] = std::string(value);
}

} // namespace pluff
