#include "PluffCore/Base/Json.h"

#include <algorithm>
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

// Where byte `offset` of `text` lies, as a person counts: "line 3, column 7".
std::string placeOf(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = std::size_t(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// What is wrong with text the reader refused, in words.
std::string syntaxProblem(std::string_view text, const nlohmann::json::exception& e) {
    const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e);
    if (!parse) return jsonReason(e);
    // The reader counts from 1 and stops one past the last byte when the text runs out.
    const std::size_t at = parse->byte > 0 ? parse->byte - 1 : 0;
    const auto end = text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return "it is empty";
    if (at > end) return "it ends too soon, at " + placeOf(text, end + 1) + "; it may have been cut short";
    return "it isn’t JSON from " + placeOf(text, at) + " on";
}

} // namespace

std::string jsonReason(const std::exception& e) {
    // The library's texts start with their identifier, "[json.exception.type_error.302] ".
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
        if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

Json parseJson(std::string_view text) {
    Json result;
    DepthLimitedReader reader(result);
    try {
        Json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception& e) {
        throw Error("decodingFailed", "The data couldn’t be read because it isn’t in the correct format. (" +
                                          syntaxProblem(text, e) + ")");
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
