/*
 * Normalises, checks and converts text with ICU for the metadata writer. The functions share no
 * state. Bytes of unknown encoding go through the UTF-8 check first and are read as 8-bit text
 * when it fails, because that conversion would garble text that is already UTF-8.
 */
#include "PluffCore/Metadata/MetadataText.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace pluff::metadata_text {

std::string canonicalKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // On an ICU failure the text serves as its own key, so comparison falls back to exact bytes.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString n = nfc->normalize(naming::Utf16Text(text).text(), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    n.toUTF8String(out);
    return out;
}

bool isUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // ICU counts in signed 32-bit values, so the scan is clamped and the final return rejects
    // longer input.
    const std::int32_t length = std::int32_t(std::min<std::size_t>(bytes.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return bytes.size() <= std::size_t(INT32_MAX);
}

std::string utf8FromLatin1(std::string_view bytes) {
    // Windows-1252 at 0x80–0x9F; its five unassigned places keep their ISO 8859-1 meaning.
    static constexpr char16_t windows[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    icu::UnicodeString text;
    // Byte 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
    for (unsigned char c : bytes) text.append(c >= 0x80 && c < 0xA0 ? windows[c - 0x80] : char16_t(c));
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace pluff::metadata_text
