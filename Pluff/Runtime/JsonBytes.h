#pragma once
// Bytes inside the JSON of packs (texture images, icons, sound tracks): padded Base64 text.

#include "PluffCore/Base/Json.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

std::string base64Text(std::span<const std::uint8_t> bytes);
// Throws pluff::Error("decodingFailed") naming `key` when the text is not Base64.
std::vector<std::uint8_t> bytesFromBase64(const std::string& text, std::string_view key);

} // namespace pluff
