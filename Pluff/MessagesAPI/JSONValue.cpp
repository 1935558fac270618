/*
 * Reads and builds the JSON that requests and replies are made of. The readers tolerate unexpected
 * shapes, answering none, 0 or an empty list instead of throwing, while parseJSONValue() leaves
 * bad text to parseJson(). The builders return new values, and cacheMarkingLastBlock() combines
 * both sides by finding the last content block and marking it through withCacheControl().
 */
#include "Pluff/MessagesAPI/JSONValue.h"

#include "PluffCore/Base/Json.h"

namespace pluff {

JSONValue parseJSONValue(std::string_view text) { return JSONValue(parseJson(text)); }

// Returns a copy, so the result may outlive the value searched. A key whose value is JSON null
// counts as present.
std::optional<JSONValue> member(const JSONValue& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    return *it;
}

long long intMember(const JSONValue& value, std::string_view key) {
    const auto found = member(value, key);
    if (!found || !found->is_number()) return 0;
    if (found->is_number_integer()) return found->get<long long>();
    const double d = found->get<double>();
    // Beyond ±2^63 no double converts to a 64-bit integer without undefined behaviour.
    if (!std::isfinite(d) || d <= -0x1p63 || d >= 0x1p63) return 0;
    // Drops the fraction toward zero: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<long long>(d);
}

JSONValue withCacheControl(const JSONValue& value) {
    if (!value.is_object()) return value;
    JSONValue marked = value;
    marked["cache_control"] = {{"type", "ephemeral"}};
    return marked;
}

JSONValue textBlock(std::string_view text) { return {{"type", "text"}, {"text", std::string(text)}}; }

JSONValue imageBlock(std::span<const std::uint8_t> jpeg) {
    // fromRawData() only borrows the bytes; toBase64() has made its own copy by the end of the
    // expression, so jpeg need not outlive the call.
    const QByteArray base64 =
        QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())).toBase64();
    return {{"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", base64.toStdString()}}}};
}

JSONValue message(std::string_view role, std::vector<JSONValue> content) {
    // The explicit JSONValue keeps content an array even when it holds one block or none.
    return {{"role", std::string(role)}, {"content", JSONValue(std::move(content))}};
}

std::vector<JSONValue> contentBlocks(const JSONValue& content) {
    return content.is_array() ? content.get<std::vector<JSONValue>>() : std::vector<JSONValue>{};
}

std::vector<JSONValue> cacheMarkingLastBlock(std::vector<JSONValue> messages) {
    if (messages.empty()) return messages;
    JSONValue& last = messages.back();
    if (!last.is_object()) return messages;
    auto content = last.find("content");
    // Content that is a plain string or an empty array has no block to mark, so the messages go
    // back unchanged; the emptiness test must precede back().
    if (content == last.end() || !content->is_array() || content->empty() || !content->back().is_object())
        return messages;
    content->back() = withCacheControl(content->back());
    return messages;
}

// Every property is listed as required, so this helper cannot express an optional one; an empty
// map gives an empty required array.
JSONValue objectSchema(const std::map<std::string, JSONValue>& properties) {
    JSONValue required = JSONValue::array();
    for (const auto& [name, schema] : properties) required.push_back(name); // a std::map is ascending
    return {{"type", "object"},
            {"properties", JSONValue(properties)},
            {"required", required},
            {"additionalProperties", false}};
}

} // namespace pluff
