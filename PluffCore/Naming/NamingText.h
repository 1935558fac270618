#pragma once
// Text helpers of the naming engine, shared inside PluffCore (not part of its public interface).
//
// Texts are UTF-8 std::strings everywhere. ICU matches UTF-16, so a text is read into a
// Utf16Text, which remembers the byte offset of every UTF-16 unit: match ranges come back as
// byte ranges of the UTF-8 text and replacements are made on the UTF-8 text itself. A byte that
// is not valid UTF-8 reads as one U+FFFD and keeps its place, so offsets always agree.
//
// Patterns are compiled once per process (thread-safe static initialisation) and only read
// afterwards; a pattern that fails to compile is a programming error and stops the process.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pluff::naming {

class Utf16Text {
public:
    explicit Utf16Text(std::string_view utf8);
    const icu::UnicodeString& text() const { return text_; }
    // The byte offset in the UTF-8 text where UTF-16 unit `unit` begins (the length at the end).
    std::size_t byteOffset(int32_t unit) const { return offsets_[std::size_t(unit)]; }

private:
    icu::UnicodeString text_;
    std::vector<std::size_t> offsets_;
};

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
    bool operator==(const ByteRange&) const = default;
};

struct RegexMatch {
    ByteRange range;
    std::vector<std::optional<ByteRange>> groups;   // groups 1…n; absent when a group took no part
};

const icu::RegexPattern& compilePattern(const char16_t* pattern, uint32_t flags);
// Every match in text order, as byte ranges of `text`.
std::vector<RegexMatch> findAll(const icu::RegexPattern& pattern, std::string_view text);
// The same over a text already read, for several patterns run on one text.
std::vector<RegexMatch> findAll(const icu::RegexPattern& pattern, const Utf16Text& text);

// Foundation's "white space and line breaks": the Unicode separators (Z*), U+0009…U+000D, U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);
// The bidirectional embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069), which make
// a text read otherwise than it is written ("abc\u202Egpj.exe" shows as "abcexe.jpg").
constexpr bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The one trimming rule for text a user typed or a file named: white space and line breaks as
// isWhitespaceOrNewline says, from both ends. It is the set QString::trimmed() removes too, so Qt
// code may trim with that and get the same text.
std::string_view trimmed(std::string_view text);
// Unicode lower-casing, the same in every locale.
std::string lowercased(std::string_view text);
// The longest prefix of at most `maxBytes` bytes that ends on a grapheme boundary.
std::string truncatedToBytes(std::string_view text, std::size_t maxBytes);

bool contains(std::string_view text, std::string_view part);
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

// Calls `visit(codePoint, byteBegin, byteEnd)` for each code point; invalid bytes give -1.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit);

} // namespace pluff::naming

#include <unicode/utf8.h>

template <class Visit>
void pluff::naming::forEachCodePoint(std::string_view text, Visit&& visit) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) i = start + 1;   // one invalid byte at a time, so offsets stay exact
        visit(char32_t(c < 0 ? -1 : c), std::size_t(start), std::size_t(i));
    }
}
