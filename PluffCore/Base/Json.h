#pragma once
// JSON at the edge of every value type.
//
// - `Json` is nlohmann's JSON with an ordered object type: keys are written in the order a type
//   adds them, and looking one up takes the same time in a large object as in a small one
//   (JsonObject.h).
// - Reading is strict or lenient per type:
//     readOptional  — a missing key keeps the default; a present key of the wrong type throws
//                     pluff::Error("decodingFailed", …).
//     readLenient   — any failure (missing, wrong type, bad value) keeps the default.
//     readRequired  — a missing key or a wrong type throws.
//     readUnlessNull — like readOptional, but JSON null also counts as missing.
// - A non-finite number can never be written: `finite()` throws pluff::Error("encodingFailed", …)
//   rather than storing null or empty text in its place.
// - Integers are read one way (`wholeNumber`, `checkedInteger`, and every read above for an integer
//   type): a JSON integer, or a finite number without fraction, that fits the type. Anything else
//   (1e308, 2.5, a Boolean) is the field's error, never converted.
// - `dumpJson` gives compact text; `parseJson` throws pluff::Error("decodingFailed", …) on bad text
//   and on nesting deeper than `maximumJsonDepth`: every JSON read from outside goes through it.

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/JsonObject.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pluff {

using Json = nlohmann::basic_json<IndexedOrderedMap>;

[[noreturn]] void throwDecoding(std::string_view key, std::string_view what);

// The value of a finite double; throws for NaN and infinities.
double finite(double value, std::string_view key = {});

// Arrays and objects inside one another: far more than any document of ours holds, far less than
// would exhaust a thread's stack when a value is copied, compared or written out.
inline constexpr int maximumJsonDepth = 64;

std::string dumpJson(const Json& json);
// Text the reader refuses gives an error that says in words where: "it ends too soon, at line 3,
// column 1; it may have been cut short", "it isn’t JSON from line 1, column 9 on", "it is empty".
Json parseJson(std::string_view text);

// A JSON library error's own text without its identifier ("type must be number, but is string").
std::string jsonReason(const std::exception& e);

template <class T>
constexpr bool isJsonInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// `value` as a T when it is a whole number that fits; nothing otherwise.
template <class T>
std::optional<T> wholeNumber(const Json& value) {
    static_assert(isJsonInteger<T>);
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return std::in_range<T>(n) ? std::optional<T>(T(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return std::in_range<T>(n) ? std::optional<T>(T(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Beyond ±2^63 no double converts to a 64-bit integer without undefined behaviour.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
        const auto n = static_cast<std::int64_t>(d);
        return std::in_range<T>(n) ? std::optional<T>(T(n)) : std::nullopt;
    }
    return std::nullopt;
}

// The same, throwing the field's decoding error instead of giving nothing.
template <class T>
T checkedInteger(const Json& value, std::string_view key) {
    if (auto n = wholeNumber<T>(value)) return *n;
    throwDecoding(key, "expected a whole number in range");
}

// A value of type T read from `value`; integers through checkedInteger.
template <class T>
T readValue(const Json& value, std::string_view key) {
    if constexpr (isJsonInteger<T>) {
        return checkedInteger<T>(value, key);
    } else {
        try {
            return value.template get<T>();
        } catch (const nlohmann::json::exception& e) {
            throwDecoding(key, jsonReason(e));
        }
    }
}

template <class T>
void readOptional(const Json& json, const char* key, T& out) {
    auto it = json.find(key);
    if (it == json.end()) return;
    out = readValue<T>(*it, key);
}

template <class T>
void readOptional(const Json& json, const char* key, std::optional<T>& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return;
    out = readValue<T>(*it, key);
}

template <class T>
void readUnlessNull(const Json& json, const char* key, T& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return;
    readOptional(json, key, out);
}

template <class T>
void readLenient(const Json& json, const char* key, T& out) noexcept {
    if (!json.is_object()) return;
    auto it = json.find(key);
    if (it == json.end()) return;
    try {
        T value = readValue<T>(*it, key);
        out = std::move(value);
    } catch (...) {
    }
}

template <class T>
T readRequired(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throwDecoding(key, "missing key");
    return readValue<T>(*it, key);
}

// An int through checkedInteger.
int integerValue(const Json& value, std::string_view key);
void readOptionalInt(const Json& json, const char* key, int& out);
int readRequiredInt(const Json& json, const char* key);

// Throws unless `json` is an object; every from_json starts with it.
void requireObject(const Json& json, std::string_view type);

} // namespace pluff
