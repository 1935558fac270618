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
    // Refused while it is read, before a deep value exists to copy or to take apart.
    const auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= maximumJsonDepth)
            throw Error("decodingFailed", "The data couldn’t be read because it isn’t in the correct format. "
                                          "(nested more than " + std::to_string(maximumJsonDepth) + " levels deep)");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const nlohmann::json::exception& e) {
        throw Error("decodingFailed", std::string("The data couldn’t be read because it isn’t in the correct format. (") +
                                          e.what() + ")");
    }
}

int integerValue(const Json& value, std::string_view key) { return checkedInteger<int>(value, key); }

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
