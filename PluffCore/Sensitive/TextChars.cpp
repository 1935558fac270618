/*
 * Answers questions about single code points from ICU's Unicode data and upper-cases whole
 * strings. The character functions share one range check, so a value beyond Unicode is no letter
 * and no number.
 */
#include "PluffCore/Sensitive/TextChars.h"

#include "PluffCore/Naming/NamingText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cmath>

namespace pluff::text {

namespace {
bool valid(char32_t c) { return c != char32_t(-1) && c <= 0x10FFFF; }
} // namespace

bool isLetter(char32_t c) { return valid(c) && u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

bool isUppercase(char32_t c) { return valid(c) && u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE); }

bool isNumeric(char32_t c) {
    if (!valid(c)) return false;
    switch (u_charType(UChar32(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
    }
}

std::optional<int> wholeNumberValue(char32_t c) {
    if (!valid(c)) return std::nullopt;
    double value = u_getNumericValue(UChar32(c));
    // The floor test refuses fractions such as ½, and the upper limit keeps the conversion to int
    // in range.
    if (value == U_NO_NUMERIC_VALUE || value < 0 || value != std::floor(value) || value > 1e9) return std::nullopt;
    return int(value);
}

std::string uppercased(std::string_view text) {
    naming::Utf16Text input(text);
    icu::UnicodeString upper = input.text();
    // The root locale keeps "i" becoming "I" even on a system set to Turkish.
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    return out;
}

} // namespace pluff::text
