#pragma once
// Identifiers: random (version 4) UUIDs, written in the standard upper-case form with hyphens
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 36 characters). Reading accepts either case and
// nothing else, so a text that parses can safely name a file. Safe on any thread.

#include "PluffCore/Base/Json.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);
    // True for a text of exactly the standard form (8-4-4-4-12 hexadecimal digits).
    static bool isValid(std::string_view text) { return parse(text).has_value(); }

    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

// A new identifier as text.
inline std::string newUuidString() { return Uuid::random().text(); }

void to_json(Json& j, const Uuid& id);
void from_json(const Json& j, Uuid& id); // throws pluff::Error unless the text is a UUID

} // namespace pluff

template <>
struct std::hash<pluff::Uuid> {
    std::size_t operator()(const pluff::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes) h = h * 131 + b;
        return h;
    }
};
