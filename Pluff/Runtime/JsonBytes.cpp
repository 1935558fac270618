/*
 * Converts bytes to Base64 text and back for JSON; both decoders share one strict path that throws
 * on malformed text.
 */
#include "Pluff/Runtime/JsonBytes.h"

namespace pluff {

std::string base64Text(std::span<const std::uint8_t> bytes) {
    // Wraps the caller's bytes without copying; the wrapper is gone before they can be.
    return base64Text(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

std::string base64Text(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

QByteArray byteArrayFromBase64(const std::string& text, std::string_view key) {
    // Without the abort option Qt skips characters outside the alphabet and returns altered bytes.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throwDecoding(key, "not Base64 text");
    return *decoded;
}

std::vector<std::uint8_t> bytesFromBase64(const std::string& text, std::string_view key) {
    const QByteArray decoded = byteArrayFromBase64(text, key);
    return {decoded.begin(), decoded.end()};
}

} // namespace pluff
