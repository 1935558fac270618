/*
 * Turns typed or pasted coordinate text into a latitude and longitude, prints them back, and reads
 * and writes the location settings as JSON. MetadataCoordinate::parse trims the text and picks one
 * of two readers: text with "://" or a leading "maps." goes to parseMapLink, anything else to
 * parsePlain, and neither falls back on the other. Both hand their numbers to
 * MetadataCoordinate::make, which checks the range. The compiled patterns are static and shared
 * between calls, while each call makes its own matcher.
 */
#include "PluffCore/Metadata/MetadataLocation.h"

#include "PluffCore/Metadata/MetadataJson.h"
#include "PluffCore/Metadata/MetadataText.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace pluff {

namespace {

icu::UnicodeString toUnicode(std::string_view text) { return naming::Utf16Text(text).text(); }

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

const icu::RegexPattern& dataSegmentPattern() {
    static const icu::RegexPattern& p = naming::compilePattern(uR"(!3d(-?\d+(?:\.\d+)?)!4d(-?\d+(?:\.\d+)?))", 0);
    return p;
}
const icu::RegexPattern& atPairPattern() {
    static const icu::RegexPattern& p = naming::compilePattern(uR"(@(-?\d+(?:\.\d+)?),(-?\d+(?:\.\d+)?))", 0);
    return p;
}
// Anchored at both ends, so a parameter counts only when it is a pair and nothing else: "40.7,
// -74" matches, "Paris 48.8,2.3" does not.
const icu::RegexPattern& pairValuePattern() {
    static const icu::RegexPattern& p = naming::compilePattern(uR"(^\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*$)", 0);
    return p;
}
// A sign belongs to the number after it, so "40-74" gives the tokens "40" and "-74".
const icu::RegexPattern& tokenPattern() {
    static const icu::RegexPattern& p = naming::compilePattern(uR"([+-]?\d+(?:\.\d+)?|[NSEWnsew])", 0);
    return p;
}

// A decimal number written with ASCII digits, an optional sign and fraction; nothing otherwise.
std::optional<double> number(std::string_view text) {
    // from_chars reads a leading minus but refuses a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" gives nothing rather than 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Needs a matcher standing on a match whose groups 1 and 2 are latitude and longitude. ICU calls
// do nothing once the status holds a failure, so one check after both reads is enough.
std::optional<MetadataCoordinate> pairFromGroups(icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    auto lat = number(toUtf8(m.group(1, status)));
    auto lon = number(toUtf8(m.group(2, status)));
    if (U_FAILURE(status) || !lat || !lon) return std::nullopt;
    return MetadataCoordinate::make(*lat, *lon);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2C" gives 2 * 16 + 12 = 44, a comma. A broken or cut-off escape is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// Splits before it decodes, so an escaped separator stays inside its value: "q=a%26b" is one item
// with the value "a&b". An item without "=" has no value, while "q=" has an empty one.
std::vector<QueryItem> queryItems(std::string_view url) {
    std::vector<QueryItem> items;
    auto question = url.find('?');
    if (question == std::string_view::npos) return items;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (true) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        auto eq = item.find('=');
        if (eq == std::string_view::npos) items.push_back({percentDecoded(item), std::nullopt});
        else items.push_back({percentDecoded(item.substr(0, eq)), percentDecoded(item.substr(eq + 1))});
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<MetadataCoordinate> parseMapLink(const std::string& text) {
    icu::UnicodeString u = toUnicode(text);
    // A pair out of range does not end the search: the next pattern and then the query parameters
    // still get their turn.
    for (const icu::RegexPattern* pattern : {&dataSegmentPattern(), &atPairPattern()}) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
        if (U_FAILURE(status)) continue;
        if (m->find(status) && U_SUCCESS(status))
            if (auto c = pairFromGroups(*m)) return c;
    }
    std::string url = text.find("://") == std::string::npos ? "https://" + text : text;
    std::vector<QueryItem> items = queryItems(url);
    // The order of this list decides, not the order in the link: "?q=1,2&ll=3,4" gives 3, 4.
    for (const char* name : {"ll", "q", "query", "sll", "coordinate", "center", "daddr", "destination"}) {
        for (const auto& item : items) {
            if (item.name != name) continue;
            if (item.value) {
                UErrorCode status = U_ZERO_ERROR;
                // The matcher refers to this string without copying it, so the string must outlive
                // the matcher.
                icu::UnicodeString value = toUnicode(*item.value);
                std::unique_ptr<icu::RegexMatcher> m(pairValuePattern().matcher(value, status));
                if (U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status))
                    if (auto c = pairFromGroups(*m)) return c;
            }
            break; // only the first parameter of each name is looked at
        }
    }
    return std::nullopt;
}

struct Group {
    std::vector<std::string> numbers;
    char letter = 0;
};

// One axis from degrees, minutes and seconds: 40, 42, 46.08 gives 40 + 0.7 + 0.0128 = 40.7128.
// Minutes and seconds must lie in 0 up to but not including 60.
std::optional<double> groupValue(const Group& g) {
    if (g.numbers.empty() || g.numbers.size() > 3) return std::nullopt;
    double parts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < g.numbers.size(); ++i) {
        auto v = number(g.numbers[i]);
        if (!v) return std::nullopt;
        if (i > 0 && !(*v >= 0 && *v < 60)) return std::nullopt;
        parts[i] = *v;
    }
    double value = std::fabs(parts[0]) + parts[1] / 60 + parts[2] / 3600;
    // The sign is read from the text, because "-0" compares equal to 0 and "-0 30" has to become
    // -0.5. A minus together with S or W does not cancel out.
    bool negative = g.numbers[0].front() == '-' || g.letter == 'S' || g.letter == 'W';
    return negative ? -value : value;
}

std::optional<MetadataCoordinate> parsePlain(const std::string& text) {
    icu::UnicodeString u = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(tokenPattern().matcher(u, status));
    if (U_FAILURE(status)) return std::nullopt;

    struct Token {
        std::string text;
        char letter = 0; // upper-case hemisphere letter, or 0 for a number
    };
    std::vector<Token> tokens;
    icu::UnicodeString rest;
    int32_t last = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t start = m->start(status), end = m->end(status);
        // Collects what lies between the tokens. Degree signs, quotes and commas may stay there,
        // but a letter means the text is more than a coordinate: "Paris 48.8 2.3" leaves "Pari"
        // and is refused.
        rest.append(u, last, start - last);
        last = end;
        std::string t = toUtf8(u.tempSubStringBetween(start, end));
        char c = t.size() == 1 && std::string_view("NSEWnsew").find(t[0]) != std::string_view::npos ? char(std::toupper(t[0])) : 0;
        tokens.push_back({t, c});
    }
    rest.append(u, last, u.length() - last);
    for (int32_t i = 0; i < rest.length();) {
        UChar32 c = rest.char32At(i);
        if (u_isalpha(c)) return std::nullopt;
        i += U16_LENGTH(c);
    }

    std::vector<Group> groups;
    bool hasLetters = false;
    for (const auto& t : tokens) hasLetters = hasLetters || t.letter;
    // Without letters the numbers are halved, latitude first: two give degrees only, six give
    // degrees, minutes and seconds for each axis. Four numbers or more per half are refused by
    // groupValue.
    if (!hasLetters) {
        if (tokens.size() % 2 != 0) return std::nullopt;
        Group a, b;
        for (std::size_t i = 0; i < tokens.size(); ++i) (i < tokens.size() / 2 ? a : b).numbers.push_back(tokens[i].text);
        groups = {a, b};
    } else if (tokens.front().letter) {
        // A leading letter opens a group, as in "N 40 42 W 74 0". The first token is a letter, so
        // groups.back() exists before any number arrives.
        for (const auto& t : tokens) {
            if (t.letter) groups.push_back(Group{{}, t.letter});
            else groups.back().numbers.push_back(t.text);
        }
    } else {
        Group current;
        for (const auto& t : tokens) {
            if (t.letter) {
                current.letter = t.letter;
                groups.push_back(std::move(current));
                current = Group{};
            } else {
                current.numbers.push_back(t.text);
            }
        }
        // Here a letter closes its group, so numbers after the last letter belong to no axis, as
        // in "40 N 74".
        if (!current.numbers.empty()) return std::nullopt;
    }
    if (groups.size() != 2) return std::nullopt;

    auto first = groupValue(groups[0]);
    auto second = groupValue(groups[1]);
    if (!first || !second) return std::nullopt;
    auto isNS = [](char c) { return c == 'N' || c == 'S'; };
    // Longitude may come first: "W 74.006 N 40.7128" is swapped into 40.7128, -74.006. Two letters
    // of the same axis are refused in either branch.
    if (groups[0].letter == 'E' || groups[0].letter == 'W') {
        if (!isNS(groups[1].letter)) return std::nullopt;
        return MetadataCoordinate::make(*second, *first);
    }
    if (isNS(groups[1].letter)) return std::nullopt;
    return MetadataCoordinate::make(*first, *second);
}

bool startsWithMaps(const std::string& text) {
    icu::UnicodeString lower = toUnicode(text);
    lower.toLower(icu::Locale::getRoot());
    return lower.startsWith(icu::UnicodeString(u"maps."));
}

constexpr std::array<std::pair<MetadataLocationParams::Mode, std::string_view>, 3> modeNames{
    {{MetadataLocationParams::Mode::keep, "keep"},
     {MetadataLocationParams::Mode::set, "set"},
     {MetadataLocationParams::Mode::approximate, "approximate"}}};

} // namespace

std::optional<MetadataCoordinate> MetadataCoordinate::make(double latitude, double longitude) {
    // Written as a negated "<=" because each comparison with NaN is false, so NaN is refused too.
    // The limits themselves are allowed.
    if (!(std::fabs(latitude) <= 90) || !(std::fabs(longitude) <= 180)) return std::nullopt;
    return MetadataCoordinate{latitude, longitude};
}

std::optional<MetadataCoordinate> MetadataCoordinate::parse(std::string_view input) {
    std::string text(metadata_text::trimmed(input));
    if (text.empty()) return std::nullopt;
    if (text.find("://") != std::string::npos || startsWithMaps(text)) return parseMapLink(text);
    return parsePlain(text);
}

std::string MetadataCoordinate::text() const {
    // The buffer has ample room for values in range. The fields are public, so a huge value can
    // still be set directly; when it does not fit, "nan" is printed.
    auto fixed5 = [](double v) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 5);
        return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
    };
    return fixed5(latitude) + ", " + fixed5(longitude);
}

std::string_view toString(MetadataLocationParams::Mode mode) {
    for (auto& [m, name] : modeNames)
        if (m == mode) return name;
    return {};
}

void to_json(Json& j, const MetadataLocationParams& p) {
    j = Json::object();
    j["mode"] = toString(p.mode);
    j["text"] = p.text;
    j["fillsPlaceNames"] = p.fillsPlaceNames;
}

void from_json(const Json& j, MetadataLocationParams& p) {
    requireObject(j, "MetadataLocationParams");
    using namespace metadata_json;
    // Filled apart from p, so p keeps its old value if reading throws. The text is not checked
    // here; coordinate() parses it when asked.
    MetadataLocationParams r;
    readEnum(j, "mode", r.mode, [](std::string_view t) -> std::optional<MetadataLocationParams::Mode> {
        for (auto& [m, name] : modeNames)
            if (name == t) return m;
        return std::nullopt;
    });
    readString(j, "text", r.text);
    readBool(j, "fillsPlaceNames", r.fillsPlaceNames);
    p = std::move(r);
}

} // namespace pluff
