/*
 * Lets ICU work on UTF-16 while callers keep working in UTF-8 bytes. A Utf16Text pairs the
 * converted string with a table of byte offsets; findAll() runs a compiled pattern over the string
 * and reports its ranges through that table, and truncatedToBytes() uses the same table to turn
 * grapheme boundaries into byte cuts. Trimming and replacing work on the UTF-8 directly. An ICU
 * error while matching ends the search with what was found so far, while one in compiling a
 * pattern stops the process.
 */
#include "PluffCore/Naming/NamingText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <cstdio>
#include <memory>

namespace pluff::naming {

Utf16Text::Utf16Text(std::string_view utf8) {
    offsets_.reserve(utf8.size() + 1);
    forEachCodePoint(utf8, [&](char32_t c, std::size_t begin, std::size_t) {
        UChar32 cp = c == char32_t(-1) ? 0xFFFD : UChar32(c);
        text_.append(cp);
        offsets_.push_back(begin);
        // A code point above U+FFFF takes two UTF-16 units, so its offset is stored twice to keep
        // one entry per unit. "a" followed by a four-byte emoji gives 0, 1, 1 and the closing 5.
        if (U_IS_SUPPLEMENTARY(cp)) offsets_.push_back(begin);
    });
    // The end entry lets a match that reaches the end of the text be converted as well.
    offsets_.push_back(utf8.size());
}

// Each call compiles a new pattern that is never freed, so a caller should keep the reference
// rather than call again for the same pattern.
const icu::RegexPattern& compilePattern(const char16_t* pattern, uint32_t flags) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* compiled = icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parseError, status);
    if (U_FAILURE(status) || !compiled) {
        std::fprintf(stderr, "naming: a fixed regular expression failed to compile (%s)\n", u_errorName(status));
        std::abort();
    }
    return *compiled;   // lives for the whole process
}

std::vector<RegexMatch> findAll(const icu::RegexPattern& pattern, std::string_view text) {
    // An empty text has no matches here, even for a pattern that could match the empty string.
    if (text.empty()) return {};
    return findAll(pattern, Utf16Text(text));
}

std::vector<RegexMatch> findAll(const icu::RegexPattern& pattern, const Utf16Text& input) {
    std::vector<RegexMatch> matches;
    if (input.text().isEmpty()) return matches;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the input's string instead of copying it, so the Utf16Text has to
    // outlive this loop.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input.text(), status));
    if (U_FAILURE(status)) return matches;
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        RegexMatch match;
        match.range = {input.byteOffset(matcher->start(status)), input.byteOffset(matcher->end(status))};
        for (int32_t g = 1; g <= groupCount; ++g) {
            int32_t start = matcher->start(g, status);
            // ICU reports -1 for a group that took no part; the empty entry keeps groups[g - 1]
            // lined up with group g.
            if (start < 0) {
                match.groups.emplace_back();
            } else {
                match.groups.emplace_back(ByteRange{input.byteOffset(start), input.byteOffset(matcher->end(g, status))});
            }
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    if (c == char32_t(-1)) return false;
    switch (u_charType(UChar32(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
    }
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The result is a view into the caller's text and lives no longer than it. An invalid byte counts
// as content and stops the trimming.
std::string_view trimmed(std::string_view text) {
    // Only the ends are read: a long line costs what its leading and trailing white space does.
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isWhitespaceOrNewline(char32_t(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(char32_t(c))) break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

// Pure ASCII skips ICU. Other text goes through UTF-16, so its byte length can change and an
// invalid byte comes out as an encoded U+FFFD.
std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && (unsigned char)ch < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        }
        return out;
    }
    Utf16Text input(text);
    icu::UnicodeString lower = input.text();
    lower.toLower(icu::Locale::getRoot());
    std::string out;
    lower.toUTF8String(out);
    return out;
}

std::string truncatedToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    Utf16Text input(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t cut = 0;
    if (U_SUCCESS(status)) {
        graphemes->setText(input.text());
        for (int32_t b = graphemes->first(); b != icu::BreakIterator::DONE; b = graphemes->next()) {
            // Boundaries come in rising order, so the first one past the limit ends the search.
            // "e" with a combining acute is three bytes and one grapheme: with a limit of 2 the
            // cut stays 0 and the result is empty.
            std::size_t bytes = input.byteOffset(b);
            if (bytes > maxBytes) break;
            cut = bytes;
        }
    } else {
        forEachCodePoint(text, [&](char32_t, std::size_t, std::size_t end) {
            if (end <= maxBytes) cut = end;
        });
    }
    return std::string(text.substr(0, cut));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty search text would be found at the same position forever.
    if (from.empty()) return std::string(text);
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after the hit, so inserted text is not searched again: "aa" to "b" in
        // "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace pluff::naming
