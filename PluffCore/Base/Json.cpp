#include "PluffCore/Base/Json.h"

#include <cmath>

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

void requireObject(const Json& json, std::string_view type) {
    if (!json.is_object()) throwDecoding(type, "expected an object");
}

} // namespace pluff
