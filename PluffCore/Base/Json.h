#pragma once
// JSON at the edge of every value type.
//
// - `Json` is nlohmann::ordered_json: keys are written in the order a type adds them.
// - Reading is strict or lenient per type:
//     readOptional  — a missing key keeps the default; a present key of the wrong type throws
//                     pluff::Error("decodingFailed", …).
//     readLenient   — any failure (missing, wrong type, bad value) keeps the default.
//     readRequired  — a missing key or a wrong type throws.
//     readUnlessNull — like readOptional, but JSON null also counts as missing.
// - A non-finite number can never be written: `finite()` throws pluff::Error("encodingFailed", …)
//   rather than storing null or empty text in its place.
// - `dumpJson` gives compact text; `parseJson` throws pluff::Error("decodingFailed", …) on bad text.

#include "PluffCore/Base/Error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace pluff {

using Json = nlohmann::ordered_json;

[[noreturn]] void throwDecoding(std::string_view key, std::string_view what);

// The value of a finite double; throws for NaN and infinities.
double finite(double value, std::string_view key = {});

std::string dumpJson(const Json& json);
Json parseJson(std::string_view text);

template <class T>
void readOptional(const Json& json, const char* key, T& out) {
    auto it = json.find(key);
    if (it == json.end()) return;
    try {
        it->get_to(out);
    } catch (const nlohmann::json::exception& e) {
        throwDecoding(key, e.what());
    }
}

template <class T>
void readOptional(const Json& json, const char* key, std::optional<T>& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return;
    try {
        out = it->template get<T>();
    } catch (const nlohmann::json::exception& e) {
        throwDecoding(key, e.what());
    }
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
        T value = it->template get<T>();
        out = std::move(value);
    } catch (...) {
    }
}

template <class T>
T readRequired(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throwDecoding(key, "missing key");
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception& e) {
        throwDecoding(key, e.what());
    }
}

// Strict integers: a JSON integer that fits an int. A fraction, a Boolean or an out-of-range number
// throws pluff::Error("decodingFailed", …) instead of being converted.
int integerValue(const Json& value, std::string_view key);
void readOptionalInt(const Json& json, const char* key, int& out);
int readRequiredInt(const Json& json, const char* key);

// Throws unless `json` is an object; every from_json starts with it.
void requireObject(const Json& json, std::string_view type);

} // namespace pluff
