#pragma once
// Searching text as a person reads it: "jose" finds "José", "mit" finds "MIT". Matching is ICU's
// collation-based string search at primary strength in the given locale (the process's default
// when empty), so case, accents and other diacritics are ignored and the locale's own letters
// count (in Swedish "å" is a letter of its own, not an accented "a"). Texts are UTF-8.
//
// Sorting names as the file manager lists them: digits compare by their number ("Font 2" before
// "Font 10"), letter case is ignored, accents still count; same locale rules.
//
// Any thread.

#include <string_view>

namespace pluff {

// Whether `text` contains `search`; an empty search is found in every text. Text ICU cannot
// search (a collator that cannot be made) falls back to an exact byte comparison.
bool containsIgnoringCaseAndAccents(std::string_view text, std::string_view search, std::string_view locale = {});

// Negative, zero or positive as `a` sorts before, with or after `b`; a byte comparison when ICU
// cannot collate.
int compareAsFileNames(std::string_view a, std::string_view b, std::string_view locale = {});

} // namespace pluff
