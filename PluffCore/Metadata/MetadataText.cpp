#include "PluffCore/Metadata/MetadataText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pluff::metadata_text {

std::string canonicalKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString n = nfc->normalize(naming::Utf16Text(text).text(), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    n.toUTF8String(out);
    return out;
}

} // namespace pluff::metadata_text
