/*
 * Turns file-name and folder templates with brace tokens into finished names, and inspects or
 * tidies such templates. Tokens are first rewritten in double braces, then matched once and
 * replaced from the end with values that TokenValues takes from the context. Folder templates are
 * split at slashes before values go in, and each piece passes through the same expansion before it
 * is cleaned as a path component. Match offsets are valid only for the text that was matched, so
 * edits run backwards.
 */
#include "PluffCore/Naming/NameTemplate.h"

#include "PluffCore/Naming/NamingText.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <numeric>

namespace pluff::NameTemplate {

using namespace naming;

namespace {

// Shared by both brace forms in tokenPattern, so they accept the same names. A number width runs
// from 1 to 99 without a leading zero; a variable name has 1 to 40 characters and no brace, colon,
// slash or newline.
#define PLUFF_TOKEN_NAMES                                                                                       \
    u"(?:name|original|describe|content|index|dimension|aspect|width|height|date|folder|preset|format|year|" \
    u"month|day|time|(?:number|counter)(?::[1-9][0-9]?)?|var:[^{}:/\\n]{1,40})"

// The braces must balance, and the lookarounds refuse an extra one on either side, so "{{name}"
// and "{{{name}}}" stay literal text. Matching is case-sensitive.
const icu::RegexPattern& tokenPattern() {
    static const icu::RegexPattern& pattern =
        compilePattern(u"(?<!\\{)(?:\\{\\{" PLUFF_TOKEN_NAMES u"\\}\\}|\\{" PLUFF_TOKEN_NAMES u"\\})(?!\\})", 0);
    return pattern;
}

#undef PLUFF_TOKEN_NAMES

constexpr std::string_view objectReplacement = "\xEF\xBF\xBC";   // U+FFFC

// Turns the zero-based index into a number counted from one: 0 gives "1" and 4 gives "5". Negative
// indexes also give "1", and the largest value is kept as it is because adding one would overflow.
std::string numberText(int64_t index) {
    int64_t number = index < 1 ? 1 : (index == std::numeric_limits<int64_t>::max() ? index : index + 1);
    return std::to_string(number);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The pieces are views into `text`, which must outlive them. Empty pieces vanish: "a//b/" gives
// "a" and "b".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) at = text.size();
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

// The width of "number:W" / "counter:W": the second of exactly two non-empty pieces, else 0.
std::size_t numberWidth(std::string_view name) {
    const auto pieces = nonEmptyPieces(name, ':');
    if (pieces.size() != 2) return 0;
    std::size_t width = 0;
    for (char ch : pieces[1]) {
        // The limit stops the sum long before it could overflow.
        if (ch < '0' || ch > '9' || width > 1000) return 0;
        width = width * 10 + std::size_t(ch - '0');
    }
    return width;
}

// Works byte by byte, which leaves multi-byte UTF-8 characters whole as long as `chars` is ASCII.
std::string removingChars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (chars.find(ch) == std::string_view::npos) out.push_back(ch);
    }
    return out;
}

// The characters a folder name never holds: "/", ":", "\" and NUL.
constexpr std::string_view folderForbidden{"/:\\\0", 4};

// Gives the value of one token name for one context. It keeps a reference, so the context must
// outlive it.
class TokenValues {
public:
    explicit TokenValues(const NameTemplateContext& context) : context_(context) {}

    std::string value(std::string_view name) {
        const NameTemplateContext& c = context_;
        if (name == "name" || name == "original") return componentSafe(c.originalName);
        if (name == "describe" || name == "content") {
            // A slug can become empty here, as one of dots only does; it then counts as missing
            // and the original name takes its place.
            std::string slug = c.describe ? componentSafe(*c.describe) : std::string();
            return slug.empty() ? componentSafe(c.originalName) : slug;
        }
        // This token shows the index itself, unlike number and counter: index 4 gives "004" here
        // but "5" for "number" and "005" for "number:3".
        if (name == "index") return paddedIndex(c.index);
        if (startsWith(name, "number") || startsWith(name, "counter")) {
            std::string number = numberText(c.index);
            std::size_t width = numberWidth(name);
            // The width is a minimum; a longer number is never cut.
            if (width > number.size()) number.insert(0, width - number.size(), '0');
            return number;
        }
        if (name == "dimension") return c.dimension;
        if (name == "width") return positive(c.exportWidth) ? std::to_string(*c.exportWidth) : std::string();
        if (name == "height") return positive(c.exportHeight) ? std::to_string(*c.exportHeight) : std::string();
        if (name == "aspect") {
            // With both sizes above zero the divisor is at least 1. For example, 6000 by 4000 has
            // the divisor 2000 and gives "3x2".
            if (!positive(c.exportWidth) || !positive(c.exportHeight)) return {};
            int64_t divisor = std::gcd(*c.exportWidth, *c.exportHeight);
            return std::to_string(*c.exportWidth / divisor) + "x" + std::to_string(*c.exportHeight / divisor);
        }
        if (name == "date") return parts().date();
        if (name == "year") return parts().year;
        if (name == "month") return parts().month;
        if (name == "day") return parts().day;
        if (name == "time") return parts().time;
        if (name == "folder") return componentSafe(c.originalFolderName);
        // pathSafe runs first so that separators become hyphens; componentSafe then drops NUL and
        // leading dots.
        if (name == "preset") return componentSafe(pathSafe(c.presetName));
        if (name == "format") return c.formatExtension;
        if (startsWith(name, "var:")) {
            auto found = lookupVariable(c.variables, name.substr(4));
            return found ? componentSafe(pathSafe(*found)) : std::string();
        }
        return std::string(name);   // unreachable: the pattern accepts no other name
    }

private:
    static bool positive(const std::optional<int64_t>& size) { return size && *size > 0; }

    // Worked out at the first date token and reused, so the date tokens of one expansion agree and
    // a template without them skips the calendar work.
    const DateParts& parts() {
        if (!parts_) parts_ = DateParts::of(context_.exportDate, context_.timeZone);
        return *parts_;
    }

    const NameTemplateContext& context_;
    std::optional<DateParts> parts_;
};

} // namespace

std::vector<TokenMatch> tokenMatches(std::string_view text) {
    std::vector<TokenMatch> result;
    for (const RegexMatch& match : findAll(tokenPattern(), text)) {
        result.push_back({match.range.begin, match.range.size(), std::string(match.range.of(text))});
    }
    return result;
}

// Names that the pattern accepts hold no braces, so stripping any number of them from the ends
// loses nothing: "{{number:3}}" gives "number:3".
std::string tokenName(std::string_view token) {
    while (!token.empty() && (token.front() == '{' || token.front() == '}')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == '{' || token.back() == '}')) token.remove_suffix(1);
    return std::string(token);
}

std::string tokenLabel(std::string_view token) {
    if (auto variable = variableName(token)) return *variable;
    std::string name = tokenName(token);
    // Only width 3 has this label; "number:4" is shown under its own name.
    if (name == "number:3" || name == "counter:3") return "padded number";
    if (name == "counter") return "number";
    return name;
}

std::string normalizedTemplate(std::string_view templateText) {
    // Removed before matching, because such a character inside a token would keep it from being
    // recognised and removal shifts offsets.
    std::string text = replacingAll(templateText, objectReplacement, "");
    const auto matches = tokenMatches(text);
    // Backwards, as added braces lengthen the text: "{content}_{index}" becomes
    // "{{describe}}_{{index}}".
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        std::string name = tokenName(it->text);
        if (name == "content") name = "describe";
        text.replace(it->offset, it->length, "{{" + name + "}}");
    }
    return text;
}

namespace {

bool namesTheOriginal(const TokenMatch& token) {
    const std::string name = tokenName(token.text);
    return name == "original" || name == "name";
}

// Only separators ("-", "_", ".", spaces) lie between two neighbouring tokens.
bool onlySeparators(std::string_view between) {
    return between.find_first_not_of("-_. ") == std::string_view::npos;
}

} // namespace

std::string expand(std::string_view templateText, const NameTemplateContext& context) {
    // "###" is filled in before any value is inserted, so a "###" inside an original name stays as
    // it is.
    std::string text = normalizedTemplate(replacingAll(templateText, "###", paddedIndex(context.index)));
    TokenValues values(context);
    const auto matches = tokenMatches(text);
    const bool hasSlug = !(context.describe ? componentSafe(*context.describe) : std::string()).empty();
    // Without a slug the describe token falls back to the original name, which must not come out
    // twice where the template writes the original name right beside it ("{{original}}-{{describe}}"):
    // there the token and the separators between them give nothing.
    const auto besideOriginal = [&](std::size_t i) -> std::optional<std::pair<std::size_t, std::size_t>> {
        const TokenMatch& token = matches[i];
        // Looks left first: the dropped range runs from the end of the original's token to the end
        // of this one. In "{{original}}-{{describe}}" that is bytes 12 to 25, leaving only the
        // original name.
        if (i > 0 && namesTheOriginal(matches[i - 1])) {
            const std::size_t start = matches[i - 1].offset + matches[i - 1].length;
            if (onlySeparators(std::string_view(text).substr(start, token.offset - start)))
                return std::pair(start, token.offset + token.length);
        }
        // To the right, the range ends where the original's token starts. That offset still holds
        // although the token was already replaced, because nothing before it has changed yet.
        if (i + 1 < matches.size() && namesTheOriginal(matches[i + 1])) {
            const std::size_t end = token.offset + token.length;
            if (onlySeparators(std::string_view(text).substr(end, matches[i + 1].offset - end)))
                return std::pair(token.offset, matches[i + 1].offset);
        }
        return std::nullopt;
    };
    // Last match first, so the offsets and separators of earlier tokens are untouched when their
    // turn comes. Inserted values are not matched again, so braces in a file name stay literal.
    for (std::size_t i = matches.size(); i-- > 0;) {
        const TokenMatch& token = matches[i];
        if (!hasSlug && tokenName(token.text) == "describe") {
            if (const auto dropped = besideOriginal(i)) {
                text.erase(dropped->first, dropped->second - dropped->first);
                continue;
            }
        }
        text.replace(token.offset, token.length, values.value(tokenName(token.text)));
    }
    return std::string(trimmed(text));
}

std::vector<std::string> relativeFolder(std::string_view folderTemplate, const NameTemplateContext& context) {
    std::vector<std::string> components;
    const std::string normalized = normalizedTemplate(folderTemplate);
    // Split before expansion, so a slash in a value cannot add a level. Token names hold no slash,
    // so no token is cut in two.
    for (std::string_view piece : nonEmptyPieces(normalized, '/')) {
        // A piece that expands to nothing is left out: "{{year}}/{{var:Client}}" without a Client
        // gives just the year. Only the components kept count towards the depth limit.
        if (auto component = sanitizedFolderComponent(expand(piece, context))) components.push_back(std::move(*component));
        if (components.size() == std::size_t(maxFolderDepth)) break;
    }
    return components;
}

std::optional<std::string> sanitizedFolderComponent(std::string_view name) {
    // Trimmed again after the removal, which can expose spaces: ": Bay" becomes " Bay", then
    // "Bay".
    std::string cleaned(trimmed(removingChars(trimmed(name), folderForbidden)));
    // The cut may fall just after a space, hence another trim.
    if (cleaned.size() > maxComponentBytes) cleaned = std::string(trimmed(truncatedToBytes(cleaned, maxComponentBytes)));
    // Tested last because removal can create these names, as ".:." becomes "..", which would point
    // to the parent folder.
    if (cleaned.empty() || cleaned == "." || cleaned == "..") return std::nullopt;
    return cleaned;
}

std::optional<std::string> sanitizedFolderTemplate(std::string_view folderTemplate) {
    const std::string normalized = normalizedTemplate(folderTemplate);
    std::string result;
    int kept = 0;
    for (std::string_view piece : nonEmptyPieces(normalized, '/')) {
        std::string cleaned;
        std::size_t literalStart = 0;
        // Only the literal text between tokens is cleaned; removing ":" everywhere would break
        // "{{number:3}}". So "a:b{{number:3}}" becomes "ab{{number:3}}".
        for (const TokenMatch& token : tokenMatches(piece)) {
            cleaned += removingChars(piece.substr(literalStart, token.offset - literalStart), folderForbidden);
            cleaned += token.text;
            literalStart = token.offset + token.length;
        }
        cleaned += removingChars(piece.substr(literalStart), folderForbidden);
        std::string_view cleanedPiece = trimmed(cleaned);
        if (cleanedPiece.empty() || cleanedPiece == "." || cleanedPiece == "..") continue;
        // Counting only kept pieces means a dropped one leaves no doubled or leading slash.
        if (kept > 0) result += '/';
        result += cleanedPiece;
        if (++kept == maxFolderDepth) break;
    }
    if (kept == 0) return std::nullopt;
    return result;
}

std::string displayName(std::string_view folderTemplate, const std::function<std::string(std::string_view)>& label) {
    std::string result;
    std::size_t literalStart = 0;
    for (const TokenMatch& token : tokenMatches(folderTemplate)) {
        result += folderTemplate.substr(literalStart, token.offset - literalStart);
        // An empty function leaves tokens as written.
        result += label ? label(token.text) : token.text;
        literalStart = token.offset + token.length;
    }
    result += folderTemplate.substr(literalStart);
    return result;
}

// Names must match in full, width included: "number" in the set does not cover "number:3".
bool usesToken(std::string_view templateText, const std::set<std::string, std::less<>>& names) {
    for (const TokenMatch& token : tokenMatches(templateText)) {
        if (names.count(tokenName(token.text))) return true;
    }
    return false;
}

bool usesExportDimensions(std::string_view templateText) {
    return usesToken(templateText, {"width", "height", "aspect"});
}

bool usesPixelSize(std::string_view templateText) {
    return usesToken(templateText, {"dimension", "width", "height", "aspect"});
}

bool usesPerImageTags(std::string_view templateText) {
    // "###" is no token, so the loop below would miss it.
    if (contains(templateText, "###")) return true;
    static const std::set<std::string, std::less<>> batchWide{"date", "year", "month", "day", "time", "preset", "format"};
    for (const TokenMatch& token : tokenMatches(templateText)) {
        std::string name = tokenName(token.text);
        // Variables count as shared by the batch: "{{preset}}-{{var:Client}}" gives false, and
        // adding "{{index}}" makes it true.
        if (!startsWith(name, "var:") && !batchWide.count(name)) return true;
    }
    return false;
}

// Three is a minimum width: 7 gives "007" and 1234 stays "1234". The buffer has room for the
// longest 64-bit value with its sign.
std::string paddedIndex(int64_t index) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%03" PRId64, index);
    return buffer;
}

std::string pathSafe(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Goes by code point because a line break can take several bytes, which become a single
    // hyphen.
    forEachCodePoint(value, [&](char32_t c, std::size_t begin, std::size_t end) {
        if (c == U'/' || c == U':' || c == U'\\' || isLineBreak(c)) {
            out.push_back('-');
        } else {
            out.append(value.substr(begin, end - begin));
        }
    });
    return out;
}

std::string componentSafe(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        if (ch == '\0') continue;
        // While nothing has been kept, dots are dropped, so "..a.b" gives "a.b" and a value of
        // dots only gives empty text.
        if (ch == '.' && out.empty()) continue;
        out.push_back(ch == '/' ? '-' : ch);
    }
    return out;
}

} // namespace pluff::NameTemplate
