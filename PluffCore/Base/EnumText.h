#pragma once
// Enumerations stored by their text values (redaction and watermark settings). Each enumeration
// has a `textValue(E)` overload and a table of all its cases; reading an unknown text gives none,
// and reading it from JSON throws pluff::Error("decodingFailed").

#include "PluffCore/Base/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

template <class E, std::size_t N>
std::optional<E> enumFromText(const std::array<E, N>& all, std::string_view text) {
    for (E e : all)
        if (textValue(e) == text) return e;
    return std::nullopt;
}

template <class E, std::size_t N>
E readEnumText(const Json& j, const std::array<E, N>& all, std::string_view key) {
    if (!j.is_string()) throwDecoding(key, "expected a text");
    auto value = enumFromText(all, j.get_ref<const std::string&>());
    if (!value) throwDecoding(key, "cannot initialize from invalid value “" + j.get<std::string>() + "”");
    return *value;
}

} // namespace pluff
