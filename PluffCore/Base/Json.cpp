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

namespace {

[[noreturn]] void throwTooDeep() {
    throw Error("decodingFailed", "The data couldn’t be read because it isn’t in the correct format. "
                                  "(nested more than " + std::to_string(maximumJsonDepth) + " levels deep)");
}

// The library's own reader of whole values, with the depth counted as containers open and close,
// so a deep value is refused while it is read, before it exists to copy or take apart. (The
// library's parse callback would do the same, but looks through the parent container for a
// discarded value each time one closes, which makes long arrays of objects quadratic.)
class DepthLimitedReader {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
    explicit DepthLimitedReader(Json& result) : dom_(result, true) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t length) {
        open();
        return dom_.start_object(length);
    }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t length) {
        open();
        return dom_.start_array(length);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    void open() {
        if (depth_ >= maximumJsonDepth) throwTooDeep();
        ++depth_;
    }

    Dom dom_;
    int depth_ = 0;
};

} // namespace

Json parseJson(std::string_view text) {
    Json result;
    DepthLimitedReader reader(result);
    try {
        Json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception& e) {
        throw Error("decodingFailed", std::string("The data couldn’t be read because it isn’t in the correct format. (") +
                                          e.what() + ")");
    }
    return result;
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
