#pragma once
// Lenient key readers shared by the metadata settings: a key that is missing, null, of the wrong
// type or (for enumerations) an unknown text leaves the value as it is. Integers must be JSON
// integers (or integral floats) that fit; Booleans must be JSON Booleans.

#include "PluffCore/Base/Json.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pluff::metadata_json {

inline void readInt(const Json& j, const char* key, int& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (auto v = wholeNumber<int>(*it)) out = *v;
}

inline void readBool(const Json& j, const char* key, bool& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}

inline void readString(const Json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

// `parse` maps a stored text to the enumeration or nothing.
template <class E, class Parse>
void readEnum(const Json& j, const char* key, E& out, Parse parse) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return;
    if (auto v = parse(it->template get_ref<const std::string&>())) out = *v;
}

} // namespace pluff::metadata_json
