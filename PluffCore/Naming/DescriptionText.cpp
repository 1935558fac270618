#include "PluffCore/Naming/DescriptionText.h"

#include "PluffCore/Naming/NamingText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <memory>

namespace pluff {

namespace {

using Text = icu::UnicodeString;

bool isWhiteSpace(UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The separators of the slug: path and drive separators, the characters exFAT and SMB shares
// refuse in names (< > " | ? *), newlines, control and format characters. A pure test of the
// character, so nothing needs building or sharing.
bool isSlugSeparator(UChar32 c) {
    if (c == U'/' || c == U':' || c == U'\\' || isNewline(c)) return true;
    if (c == U'<' || c == U'>' || c == U'"' || c == U'|' || c == U'?' || c == U'*') return true;
    const int8_t type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

template <typename Test>
Text trimmed(const Text& text, Test&& trims) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && trims(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!trims(text.char32At(previous))) break;
        end = previous;
    }
    return Text(text, start, end - start);
}

template <typename Test>
Text replaced(const Text& text, Test&& replaces, UChar32 with) {
    Text out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        out.append(replaces(c) ? with : c);
    }
    return out;
}

// The character break rules, loaded once (with ICU's case data) and cloned for each use: a
// clone is cheap, and ICU's own lazy loading then never runs on two threads at once.
const icu::BreakIterator* characterBreaks() {
    static const icu::BreakIterator* rules = [] {
        Text warm(u"A");
        warm.toLower(icu::Locale::getRoot());
        UErrorCode status = U_ZERO_ERROR;
        icu::BreakIterator* made = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            delete made;
            return static_cast<icu::BreakIterator*>(nullptr);
        }
        return made;
    }();
    return rules;
}

// The UTF-16 offset after the first `count` grapheme clusters, or none when the text has no more.
std::optional<int32_t> graphemePrefix(const Text& text, int count) {
    const icu::BreakIterator* rules = characterBreaks();
    std::unique_ptr<icu::BreakIterator> graphemes(rules ? rules->clone() : nullptr);
    if (!graphemes) {
        // Without break rules, code points stand in for characters.
        if (text.countChar32() <= count) return std::nullopt;
        return text.moveIndex32(0, count);
    }
    graphemes->setText(text);
    int32_t boundary = graphemes->first();
    for (int seen = 0; seen < count; ++seen) {
        boundary = graphemes->next();
        if (boundary == icu::BreakIterator::DONE) return std::nullopt;
    }
    if (boundary >= text.length()) return std::nullopt;
    return boundary;
}

std::string utf8(const Text& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

constexpr std::array<const char16_t*, 11> imageExtensions{u"jpg",  u"jpeg", u"png",  u"heic", u"heif", u"tif",
                                                          u"tiff", u"webp", u"avif", u"jxl",  u"gif"};

bool endsInImageExtension(const Text& text) {
    // The last piece between dots that is not empty.
    int32_t end = text.length();
    while (end > 0 && text.charAt(end - 1) == u'.') --end;
    if (end == 0) return false;
    const int32_t dot = text.lastIndexOf(u'.', 0, end);
    const Text last(text, dot + 1, end - dot - 1);
    for (const char16_t* extension : imageExtensions) {
        if (last == Text(extension)) return true;
    }
    return false;
}

// The path rules of removing an extension: the last "." of the last path component and what
// follows, unless that dot opens the component (a leading dot is no divider).
Text withoutPathExtension(const Text& text) {
    const int32_t slash = text.lastIndexOf(u'/');
    const int32_t componentStart = slash + 1;
    const int32_t dot = text.lastIndexOf(u'.');
    if (dot <= componentStart) return text;
    return Text(text, 0, dot);
}

// The caption's rules, cut within `cutLength` characters (and then ending in "…").
std::string normalizedLine(std::string_view input, int cutLength) {
    const Text source = Text::fromUTF8(icu::StringPiece(input.data(), int32_t(input.size())));
    Text text;
    bool pendingSpace = false;
    for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
        const UChar32 c = source.char32At(i);
        if (isHiddenControl(char32_t(c))) continue;
        if (isWhiteSpace(c) || isNewline(c)) {
            pendingSpace = !text.isEmpty();
            continue;
        }
        if (pendingSpace) text.append(u' ');
        pendingSpace = false;
        text.append(c);
    }
    text = trimmed(text, [](UChar32 c) {
        return isWhiteSpace(c) || c == U'"' || c == 0x201C || c == 0x201D || c == U'\'' || c == 0x2018 || c == 0x2019;
    });
    const auto cut = graphemePrefix(text, cutLength);
    if (!cut) return utf8(text);
    text.truncate(*cut);
    if (const int32_t space = text.lastIndexOf(u' '); space >= 0) text.truncate(space);
    text = trimmed(text, [](UChar32 c) { return c == U' ' || c == U',' || c == U';' || c == U':'; });
    text.append(UChar32(0x2026));
    return utf8(text);
}

} // namespace

// NUL would cut a text short in some metadata fields and not in others.
bool isHiddenControl(char32_t c) {
    if (naming::isBidiControl(c)) return true;
    const auto code = UChar32(c);
    return u_charType(code) == U_CONTROL_CHAR && !isWhiteSpace(code) && !isNewline(code);
}

std::string normalizedFilenameSlug(std::string_view input) {
    characterBreaks();
    Text text = Text::fromUTF8(icu::StringPiece(input.data(), int32_t(input.size())));
    text = trimmed(text, [](UChar32 c) { return isWhiteSpace(c) || isNewline(c); });
    text.toLower(icu::Locale::getRoot());
    if (endsInImageExtension(text)) text = withoutPathExtension(text);
    text = replaced(text, isSlugSeparator, U'-');
    text = replaced(text, [](UChar32 c) { return c == U' ' || c == U'_'; }, U'-');
    while (text.indexOf(u"--") >= 0) text.findAndReplace(u"--", u"-");
    text = trimmed(text, [](UChar32 c) { return c == U'-' || c == U'.'; });
    if (const auto cut = graphemePrefix(text, filenameSlugMaxLength)) {
        text = trimmed(Text(text, 0, *cut), [](UChar32 c) { return c == U'-'; });
    }
    return utf8(text);
}

std::string normalizedCaption(std::string_view input) { return normalizedLine(input, captionMaxLength); }

std::string normalizedLookName(std::string_view input) { return normalizedLine(input, lookNameMaxLength - 1); }

} // namespace pluff
