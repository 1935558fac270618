#include "Pluff/Filters/JsonBytes.h"

#include <QByteArray>

namespace pluff {

std::string base64Text(std::span<const std::uint8_t> bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return raw.toBase64().toStdString();
}

std::vector<std::uint8_t> bytesFromBase64(const std::string& text, std::string_view key) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throwDecoding(key, "not Base64 text");
    return {decoded.decoded.begin(), decoded.decoded.end()};
}

} // namespace pluff
