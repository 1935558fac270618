#pragma once
// Character classes of the sensitive-text and name finders (inside PluffCore only), after Unicode:
// a letter is an alphabetic character, numeric is any number category (Nd, Nl, No), upper case is
// the Uppercase property.

#include <optional>
#include <string>
#include <string_view>

namespace pluff::text {

bool isLetter(char32_t c);
bool isUppercase(char32_t c);
bool isNumeric(char32_t c);
// The whole-number value of a character ('7' → 7, '⑤' → 5); none for fractions and non-numbers.
std::optional<int> wholeNumberValue(char32_t c);
// Unicode upper-casing, the same in every locale.
std::string uppercased(std::string_view text);

} // namespace pluff::text
