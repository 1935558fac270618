/*
 * Picks e-mail addresses and codes out of one line of text: loose ICU patterns propose matches
 * and, for codes, stricter checks then refuse some. The code search converts the text to UTF-16
 * once, gathers candidates from five patterns in one list, removes those that overlap an e-mail or
 * web address, and merges the rest. The card and IBAN checksums are functions of their own and can
 * be called directly. The compiled patterns are the only state kept between calls.
 */
#include "PluffCore/Sensitive/SensitiveText.h"

#include "PluffCore/Sensitive/TextChars.h"

#include <algorithm>
#include <string>

namespace pluff {

namespace {

using naming::compilePattern;
using naming::findAll;

const icu::RegexPattern& emailPattern() {
    static const icu::RegexPattern& p = compilePattern(uR"([A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,})", UREGEX_CASE_INSENSITIVE);
    return p;
}

// Labels in the order they are tried: at one position the first that matches wins, so the longer
// forms come before the bare words.
constexpr const char16_t* codeLabels[] = {
    u"wi-?fi password", u"product key", u"licen[cs]e key", u"activation code", u"verification code",
    u"security code", u"one-time (?:pass)?code", u"2fa code", u"confirmation (?:code|no\\.?|number)",
    u"booking (?:ref(?:erence)?|no\\.?|number)", u"tracking (?:no\\.?|number|code)", u"invoice (?:no\\.?|number)",
    u"account (?:no\\.?|number)", u"customer (?:id|no\\.?|number)", u"member(?:ship)? (?:id|no\\.?|number)",
    u"policy (?:no\\.?|number)", u"order (?:no\\.?|number|id)", u"ref(?:erence)? (?:no\\.?|number|code)",
    u"serial (?:no\\.?|number)", u"gift card (?:code|number|pin)", u"voucher code", u"promo code", u"coupon code",
    u"card number", u"sort code", u"passcode", u"password", u"imei", u"meid", u"s/n", u"serial", u"order",
    u"reference", u"ref", u"booking", u"confirmation", u"tracking", u"voucher", u"coupon", u"otp", u"pin", u"code",
};

// Group 1 is the value after the label and its separator.
const icu::RegexPattern& labelledCodePattern() {
    // The look-behind stops a label from starting inside a word, so the "pin" in "shipping" is not
    // one. Joining in array order keeps the order in which the labels are tried.
    static const icu::RegexPattern& p = []() -> const icu::RegexPattern& {
        std::u16string pattern = u"(?<![A-Za-z])(?:";
        bool first = true;
        for (const char16_t* label : codeLabels) {
            if (!first) pattern += u'|';
            pattern += label;
            first = false;
        }
        // The leading parenthesis closes the label group. A value must end in a letter, a digit or
        // one of a few signs, so "code: AB12." gives AB12 without the full stop. Further groups
        // join only if they hold a digit: "order 1234 5678 shipped" gives "1234 5678".
        pattern += uR"()\s*(?:#|:|=|-|is|was)?\s*(?:#\s*)?((?:[A-Za-z0-9][A-Za-z0-9\-_/.@#!$%&*+=?]*[A-Za-z0-9!$%&*#?]|[A-Za-z0-9]{2,})(?:[ \-](?=[A-Za-z0-9]*\d)[A-Za-z0-9]{2,})*))";
        return compilePattern(pattern.c_str(), UREGEX_CASE_INSENSITIVE);
    }();
    return p;
}

// 13 to 19 digits, each but the last followed by at most one space or hyphen. The look-arounds
// refuse a piece of a longer run, so 20 unbroken digits give no match.
const icu::RegexPattern& cardNumberPattern() {
    static const icu::RegexPattern& p = compilePattern(uR"((?<![\d])(?:\d[ \-]?){12,18}\d(?![\d]))", 0);
    return p;
}

// Capital letters only: an IBAN written in lower case is not looked for.
const icu::RegexPattern& ibanPattern() {
    // Four leading characters plus 11 to 30 more make 15 to 34, the same limits as in isIBAN. The
    // match is greedy and may take in capital words that follow, which ibanWithin cuts off again.
    static const icu::RegexPattern& p = compilePattern(uR"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30}\b)", 0);
    return p;
}

// Three or more groups of 4 to 6 characters, such as AB12-CD34-EF56.
const icu::RegexPattern& groupedCodePattern() {
    static const icu::RegexPattern& p = compilePattern(uR"(\b[A-Z0-9]{4,6}(?:-[A-Z0-9]{4,6}){2,}\b)", 0);
    return p;
}

// The look-arounds make a match cover the whole run of ASCII letters and digits, so the counts in
// codes() judge the complete token.
const icu::RegexPattern& longTokenPattern() {
    static const icu::RegexPattern& p = compilePattern(uR"((?<![A-Za-z0-9])[A-Za-z0-9]{8,}(?![A-Za-z0-9]))", 0);
    return p;
}

// Runs to the next white space, so the path and query count as part of the address.
const icu::RegexPattern& webAddressPattern() {
    static const icu::RegexPattern& p = compilePattern(uR"((?:https?://|www\.)\S+)", UREGEX_CASE_INSENSITIVE);
    return p;
}

// Counts code points, not bytes. A character can be both numeric and a letter, as the Roman
// numeral Ⅷ is, so the two counts may add up to more than the total.
struct Counts {
    std::size_t characters = 0;
    std::size_t numeric = 0;
    std::size_t letters = 0;
    std::size_t upperLetters = 0;
};

Counts counted(std::string_view text) {
    Counts c;
    naming::forEachCodePoint(text, [&](char32_t ch, std::size_t, std::size_t) {
        ++c.characters;
        if (text::isNumeric(ch)) ++c.numeric;
        if (text::isLetter(ch)) {
            ++c.letters;
            if (text::isUppercase(ch)) ++c.upperLetters;
        }
    });
    return c;
}

// The whole match begins with its label, which is how the password kinds are recognised. "order
// A12" passes with two digits and "password: hunter" without one, while "order: shipped" is
// refused.
bool acceptsLabelledValue(std::string_view whole, std::string_view value) {
    Counts c = counted(value);
    if (c.characters < 3) return false;
    if (c.numeric >= 2) return true;
    std::string lower = naming::lowercased(whole);
    if ((lower.starts_with("pass") || lower.starts_with("wi")) && c.characters >= 4) return true;
    return c.numeric == 1 && c.characters >= 6;
}

// The IBAN inside a match: trailing space-separated groups are dropped until the rest passes.
std::optional<TextRange> ibanWithin(std::string_view text, TextRange range) {
    // The start stays fixed and each round cuts at the last space, so the range keeps shrinking
    // and the loop ends, with no result once there is no space left to cut at.
    while (!SensitiveText::isIBAN(range.of(text))) {
        std::size_t space = range.of(text).rfind(' ');
        if (space == std::string_view::npos) return std::nullopt;
        range.end = range.begin + space;
    }
    return range;
}

// Ranges that merely touch do not overlap: [0,4) and [4,8) give false. An empty range overlaps
// nothing.
bool overlaps(const TextRange& a, const TextRange& b) {
    return a.size() > 0 && b.size() > 0 && a.begin < b.end && b.begin < a.end;
}

} // namespace

namespace SensitiveText {

std::vector<TextRange> emails(std::string_view text) {
    std::vector<TextRange> ranges;
    for (const auto& match : findAll(emailPattern(), text)) ranges.push_back(match.range);
    return ranges;
}

std::vector<TextRange> codes(std::string_view text) {
    if (text.empty()) return {};
    const naming::Utf16Text input(text);
    std::vector<TextRange> candidates;

    for (const auto& match : findAll(labelledCodePattern(), input)) {
        // Entry 0 is the pattern's group 1. Only the value is kept, so the label stays outside the
        // range.
        const auto& value = match.groups.at(0);
        if (value && acceptsLabelledValue(match.range.of(text), value->of(text))) candidates.push_back(*value);
    }
    for (const auto& match : findAll(cardNumberPattern(), input)) {
        if (isCardNumber(match.range.of(text))) candidates.push_back(match.range);
    }
    for (const auto& match : findAll(ibanPattern(), input)) {
        if (auto iban = ibanWithin(text, match.range)) candidates.push_back(*iban);
    }
    for (const auto& match : findAll(groupedCodePattern(), input)) {
        std::string_view code = match.range.of(text);
        // Without a digit a code needs four groups: ABCD-EFGH-IJKL has two hyphens and is refused,
        // a fourth group makes it pass.
        if (counted(code).numeric > 0 || std::count(code.begin(), code.end(), '-') > 2) candidates.push_back(match.range);
    }
    for (const auto& match : findAll(longTokenPattern(), input)) {
        Counts c = counted(match.range.of(text));
        // Also true when there are no letters, hence the separate letter count below. AB12CD34
        // passes at 8 characters; a token with lower-case letters needs 20.
        bool allUpper = c.upperLetters == c.letters;
        if (c.letters >= 2 && c.numeric >= 2 && (allUpper || c.characters >= 20)) candidates.push_back(match.range);
    }

    // Addresses are taken out before merging. Merging first could join a separate code to a
    // candidate inside an address, and both would then be dropped.
    std::vector<TextRange> exclusions;
    for (const auto& match : findAll(emailPattern(), input)) exclusions.push_back(match.range);
    for (const auto& match : findAll(webAddressPattern(), input)) exclusions.push_back(match.range);
    std::erase_if(candidates, [&](const TextRange& candidate) {
        return std::any_of(exclusions.begin(), exclusions.end(),
                           [&](const TextRange& exclusion) { return overlaps(candidate, exclusion); });
    });
    return mergedRanges(std::move(candidates));
}

bool isCardNumber(std::string_view text) {
    std::vector<int> digits;
    bool onlyNumbersAndSeparators = true;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        if (auto value = text::wholeNumberValue(c)) digits.push_back(*value);
        if (!text::isNumeric(c) && c != U' ' && c != U'-') onlyNumbersAndSeparators = false;
    });
    if (digits.size() < 13 || digits.size() > 19) return false;
    if (!onlyNumbersAndSeparators) return false;
    // Sixteen zeros sum to 0 and would pass the check below.
    if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits.front(); })) return false;
    long long sum = 0;
    bool doubled = false;
    // Luhn sum from the right, doubling every second digit; taking 9 from a two-digit product adds
    // its digits, 7 → 14 → 5. For 4111 1111 1111 1111 the sum is 8 + 7×2 + 8×1 = 30, which passes.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        long long d = *it;
        if (doubled) {
            d *= 2;
            if (d >= 10) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool isIBAN(std::string_view text) {
    std::string compact;
    for (char c : text) {
        if (c != ' ') compact += c;
    }
    std::string upper = text::uppercased(compact);
    std::size_t characters = 0;
    bool ascii = true;   // upper-cased, so every ASCII letter is a capital
    naming::forEachCodePoint(upper, [&](char32_t c, std::size_t, std::size_t) {
        ++characters;
        if (!((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))) ascii = false;
    });
    // Once this passes, each character is one byte and at least 15 exist, so the indexing and
    // substr below hit whole characters.
    if (characters < 15 || characters > 34 || !ascii) return false;
    auto isUpperLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isUpperLetter(upper[0]) || !isUpperLetter(upper[1]) || !isDigit(upper[2]) || !isDigit(upper[3])) return false;

    std::string rearranged = upper.substr(4) + upper.substr(0, 4);
    int remainder = 0;
    // Keeps only the remainder, never above 96, because the full number can be far too long for an
    // integer type.
    auto feed = [&](int digit) { remainder = (remainder * 10 + digit) % 97; };
    for (char c : rearranged) {
        if (isDigit(c)) {
            feed(c - '0');
        } else {
            // A letter stands for two digits, fed one at a time: A is 10, Z is 35.
            int value = c - 'A' + 10;   // the ASCII code minus 55
            feed(value / 10);
            feed(value % 10);
        }
    }
    return remainder == 1;
}

} // namespace SensitiveText

std::vector<TextRange> mergedRanges(std::vector<TextRange> ranges) {
    // With the starts in order, a range can only meet the last merged one.
    std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
    std::vector<TextRange> merged;
    for (const TextRange& range : ranges) {
        if (!merged.empty() && merged.back().end >= range.begin) {
            // The maximum matters when a range lies inside the one before: [0,9) and [2,5) stay
            // [0,9).
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

} // namespace pluff
