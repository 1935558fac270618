#pragma once
// The JSON values of AI requests: messages, content blocks, schemas and replies.
//
// - `JSONValue` is nlohmann's unordered json: objects compare regardless of key order, numbers
//   compare as values (1 equals 1.0). The order of members in written text carries no meaning.
// - Text from outside (a reply) is read with `parseJSONValue`, which refuses nesting deeper than
//   `maximumJsonDepth` (PluffCore/Base/Json.h).
// - Pure functions; any thread.

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

using JSONValue = nlohmann::json;

// Reads JSON text; throws pluff::Error("decodingFailed") on bad text or too deep a nesting.
JSONValue parseJSONValue(std::string_view text);

// On an object, the member under `key`; none when absent or when `value` is no object.
std::optional<JSONValue> member(const JSONValue& value, std::string_view key);
// On an object, the member under `key` as a whole number (truncated towards zero) when it is a
// number; 0 otherwise.
long long intMember(const JSONValue& value, std::string_view key);

// An object with "cache_control": {"type": "ephemeral"} set (replacing any); other values unchanged.
JSONValue withCacheControl(const JSONValue& value);
// {"type": "text", "text": text}
JSONValue textBlock(std::string_view text);
// {"type": "image", "source": {"type": "base64", "media_type": "image/jpeg", "data": <Base64>}}
JSONValue imageBlock(std::span<const std::uint8_t> jpeg);
// {"role": role, "content": [blocks]}; roles "user" and "assistant".
JSONValue message(std::string_view role, std::vector<JSONValue> content);
// A reply's "content" as blocks to send back in an assistant message; none when it is no array.
std::vector<JSONValue> contentBlocks(const JSONValue& content);
// The messages with the last content block of the last message marked as a prompt-cache breakpoint
// (when the last message is an object whose "content" is a non-empty array ending in an object);
// otherwise unchanged. No other block changes.
std::vector<JSONValue> cacheMarkingLastBlock(std::vector<JSONValue> messages);
// {"type": "object", "properties": properties, "required": [names, ascending],
//  "additionalProperties": false}
JSONValue objectSchema(const std::map<std::string, JSONValue>& properties);

} // namespace pluff
