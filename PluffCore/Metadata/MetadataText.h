#pragma once
// Text helpers of the metadata writer, beside the naming engine's (PluffCore/Naming/NamingText.h:
// trimming, grapheme-safe byte cuts, patterns). Texts are UTF-8; pure and safe on any thread.

#include "PluffCore/Naming/NamingText.h"

#include <string>
#include <string_view>

namespace pluff::metadata_text {

using naming::trimmed;
// The longest run of whole characters (grapheme clusters) that fits in `limit` UTF-8 bytes.
inline std::string cutToBytes(std::string_view text, std::size_t limit) { return naming::truncatedToBytes(text, limit); }

// The NFC form: canonically equivalent texts have the same key; case matters.
std::string canonicalKey(std::string_view text);
inline bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || canonicalKey(a) == canonicalKey(b); }

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUTF8(std::string_view bytes);
// Legacy 8-bit text as UTF-8: ISO 8859-1, with the printable characters Windows puts at
// 0x80–0x9F (Windows-1252), which is how such text is written in practice.
std::string utf8FromLatin1(std::string_view bytes);
// The text itself when it is UTF-8, else read as `utf8FromLatin1`.
inline std::string utf8Text(std::string_view bytes) { return isUTF8(bytes) ? std::string(bytes) : utf8FromLatin1(bytes); }

} // namespace pluff::metadata_text
