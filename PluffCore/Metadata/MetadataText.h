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

} // namespace pluff::metadata_text
