#pragma once
// Finds the parts of one line of recognised text that a redaction should hide: e-mail addresses,
// and codes (the value after a label such as an order number or a password, payment card
// numbers, IBANs, hyphen-grouped codes and long mixed letter-and-digit tokens).
//
// Texts are UTF-8. Ranges are half-open byte ranges into the very text passed in and always fall
// on character boundaries, so `range.of(text)` is the part found. The patterns run on ICU's regular
// expressions over the text's UTF-16 form (ICU syntax: look-behind, \b, \d for every decimal
// digit); they are compiled once per process and shared read-only, so every function here may run
// on any thread. Nothing reports an error: a text without sensitive parts gives an empty list.

#include "PluffCore/Naming/NamingText.h"

#include <string_view>
#include <vector>

namespace pluff {

// A half-open byte range of a UTF-8 text.
using TextRange = naming::ByteRange;

namespace SensitiveText {

// Every e-mail address, in the order found; nothing filtered or merged.
std::vector<TextRange> emails(std::string_view text);

// Every code, sorted by start and merged so that no two overlap or touch. Codes that touch an
// e-mail or web address are left out: they are part of the address.
std::vector<TextRange> codes(std::string_view text);

// 13 to 19 digits, only spaces and hyphens besides, not all the same digit, passing the Luhn check.
bool isCardNumber(std::string_view text);

// 15 to 34 ASCII letters and digits once spaces are removed (either case), country letters and
// check digits first, passing the ISO 7064 modulus 97-10 check.
bool isIBAN(std::string_view text);

} // namespace SensitiveText

// Ranges sorted by start (a stable sort) and merged: a range that overlaps or touches the one
// before it extends that one instead of being added.
std::vector<TextRange> mergedRanges(std::vector<TextRange> ranges);

} // namespace pluff
