#include "PluffCore/Base/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace pluff {

void throwDecoding(std::string_view key, std::string_view what) {
    throw Error("decodingFailed", "The data couldn’t be read because “" + std::string(key) +
                                      "” isn’t in the correct format. (" + std::string(what) + ")");
}

double finite(double value, std::string_view key) {
    if (!std::isfinite(value)) {
        throw Error("encodingFailed",
                    "The value of “" + std::string(key) + "” isn’t a finite number and can’t be saved.");
    }
    return value;
}

std::string dumpJson(const Json& json) { return json.dump(); }

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw Error("decodingFailed", std::string("The data couldn’t be read because it isn’t in the correct format. (") +
                                          e.what() + ")");
    }
}

int integerValue(const Json& value, std::string_view key) {
    if (!value.is_number_integer()) throwDecoding(key, "expected an integer");
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > std::uint64_t(high)) throwDecoding(key, "integer out of range");
        return int(n);
    }
    auto n = value.get<std::int64_t>();
    if (n < low || n > high) throwDecoding(key, "integer out of range");
    return int(n);
}

void readOptionalInt(const Json& json, const char* key, int& out) {
    auto it = json.find(key);
    if (it != json.end()) out = integerValue(*it, key);
}

int readRequiredInt(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throwDecoding(key, "missing key");
    return integerValue(*it, key);
}

void requireObject(const Json& json, std::string_view type) {
    if (!json.is_object()) throwDecoding(type, "expected an object");
}

} // namespace pluff
