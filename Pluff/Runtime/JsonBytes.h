#pragma once
// Bytes inside our JSON (the texture images, icons and sound tracks of packs, folder bookmarks):
// padded Base64 text.

#include "PluffCore/Base/Json.h"

#include <QByteArray>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

std::string base64Text(std::span<const std::uint8_t> bytes);
// Throws pluff::Error("decodingFailed") naming `key` when the text is not Base64.
std::vector<std::uint8_t> bytesFromBase64(const std::string& text, std::string_view key);

// The same for bytes kept as a QByteArray (folder bookmarks).
std::string base64Text(const QByteArray& bytes);
QByteArray byteArrayFromBase64(const std::string& text, std::string_view key);

} // namespace pluff
