/*
 * Turns wall-clock dates into the Exif, ISO and IPTC texts and back, and stores the date settings
 * as JSON. Writing goes from a date through a calendar split to fixed-width text. Reading trims
 * the text, tries a short list of patterns on its start and validates the digits before building a
 * date. The capture date lookup feeds texts from several property dictionaries through that same
 * reader. Name tables serve both directions of the enumerations, so written and read texts agree.
 * No time zone is applied in either direction.
 */
#include "PluffCore/Metadata/MetadataDate.h"

#include "PluffCore/Metadata/MetadataJson.h"
#include "PluffCore/Metadata/MetadataText.h"
#include "PluffCore/Metadata/MetadataKeys.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace pluff {

namespace {

using namespace std::chrono;

// Calendar fields with month and day counted from 1, ready for printing.
struct WallClock {
    int year, month, day, hour, minute, second;
};

WallClock wallClock(MetadataDate date) {
    // Flooring, not truncating, keeps dates before 1970 right: one second before the epoch becomes
    // 31 December 1969 with 23:59:59 left over, so the time of day below is never negative.
    sys_days days = floor<std::chrono::days>(date);
    year_month_day ymd{days};
    hh_mm_ss<seconds> time{date - days};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(time.hours().count()),
            int(time.minutes().count()), int(time.seconds().count())};
}

// `pattern` is one of the internal names compared below, not a printf format; a name other than
// "exif", "iso" or "date" gives the time as HHmmss.
std::string format(const char* pattern, MetadataDate date) {
    WallClock w = wallClock(date);
    char buffer[64];
    std::string_view p(pattern);
    int n = 0;
    if (p == "exif")
        n = std::snprintf(buffer, sizeof buffer, "%04d:%02d:%02d %02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute, w.second);
    else if (p == "iso")
        n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute, w.second);
    else if (p == "date")
        n = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", w.year, w.month, w.day);
    else
        n = std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", w.hour, w.minute, w.second);
    // snprintf reports failure with a negative count, which becomes an empty text here.
    return std::string(buffer, std::size_t(n > 0 ? n : 0));
}

// Parsing patterns: y M d H m s are digit places, everything else must match literally.
constexpr std::array<std::string_view, 4> parsePatterns{
    "yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyyMMddHHmmss"};

// `text` must be at least as long as `pattern`, since it is indexed without a check; `parse`
// passes a piece of exactly that length.
std::optional<MetadataDate> parseWith(std::string_view pattern, std::string_view text) {
    int fields[6] = {0, 0, 0, 0, 0, 0};
    // The position of a letter here is its index in `fields`, so the order must match the
    // unpacking below. Case matters: M is the month and m the minute, while the T of the ISO form
    // is absent and so counts as a literal.
    const std::string_view letters = "yMdHms";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char want = pattern[i], got = text[i];
        auto field = letters.find(want);
        if (field == std::string_view::npos) {
            if (got != want) return std::nullopt;
            continue;
        }
        if (got < '0' || got > '9') return std::nullopt;
        // Digits accumulate from the left: "2024" goes 2, 20, 202, 2024.
        fields[field] = fields[field] * 10 + (got - '0');
    }
    auto [y, mo, d, h, mi, s] = fields;
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // Year 0 does not exist in the Gregorian calendar's eras; it cannot come back unchanged.
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    // Reached only with checked fields: `ok()` has refused month 13 or 29 February 2023, and a
    // leap second written as 60 has been refused too.
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

// True when the code point starting at byte `i` would join the character before it.
bool extendsCharacterAt(std::string_view text, std::size_t i) {
    // Text that ends right after the pattern has nothing to join.
    if (i >= text.size()) return false;
    UChar32 c;
    int32_t pos = int32_t(i);
    U8_NEXT(text.data(), pos, int32_t(text.size()), c);
    // U8_NEXT gives a negative value for ill-formed UTF-8, which is treated as not joining.
    if (c < 0) return false;
    int gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK || gcb == U_GCB_ZWJ;
}

// Keeps ASCII digits only, so "2024-05-01" and "20240501" both give "20240501".
std::string digitsOf(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Exact, case-sensitive lookup; an unlisted text gives nothing, which lets the JSON reader keep
// its default.
template <class E, std::size_t N>
std::optional<E> fromTable(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (auto& [value, name] : table)
        if (name == text) return value;
    return std::nullopt;
}
// The reverse lookup. The returned view points into the table's string literals, so it stays
// valid; a value not listed gives an empty view.
template <class E, std::size_t N>
std::string_view toTable(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (auto& [v, name] : table)
        if (v == value) return name;
    return {};
}

using Params = MetadataDateParams;
// These texts are the stored form: renaming one makes settings saved under the old text fall back
// to the default when read.
constexpr std::array<std::pair<Params::Mode, std::string_view>, 4> modeNames{
    {{Params::Mode::keep, "keep"}, {Params::Mode::shift, "shift"}, {Params::Mode::set, "set"}, {Params::Mode::fromFile, "fromFile"}}};
constexpr std::array<std::pair<Params::FileDate, std::string_view>, 2> fileDateNames{
    {{Params::FileDate::created, "created"}, {Params::FileDate::modified, "modified"}}};
constexpr std::array<std::pair<Params::FileDateUse, std::string_view>, 2> fileDateUseNames{
    {{Params::FileDateUse::whenMissing, "whenMissing"}, {Params::FileDateUse::always, "always"}}};

} // namespace

std::string_view toString(MetadataDateParams::Mode mode) { return toTable(modeNames, mode); }
std::string_view toString(MetadataDateParams::FileDate fileDate) { return toTable(fileDateNames, fileDate); }
std::string_view toString(MetadataDateParams::FileDateUse use) { return toTable(fileDateUseNames, use); }
std::optional<MetadataDateParams::Mode> metadataDateModeFromString(std::string_view text) { return fromTable(modeNames, text); }

const std::vector<std::string>& MetadataDateParams::timeZoneOffsets() {
    // Built on the first call; the language makes initialisation of a local static thread-safe,
    // and later calls return the same list.
    static const std::vector<std::string> offsets = [] {
        // Minutes from UTC in ascending order, with the half and quarter hours in use: 345 becomes
        // "+05:45", 765 "+12:45".
        constexpr int minutes[] = {-720, -660, -600, -570, -540, -480, -420, -360, -300, -240, -210, -180, -120,
                                   -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,  360,  390,
                                   420,  480,  525,  540,  570,  600,  630,  660,  720,  765,  780,  840};
        std::vector<std::string> list;
        for (int m : minutes) list.push_back(offsetText(m));
        return list;
    }();
    return offsets;
}

std::string MetadataDateParams::offsetText(long long minutes) {
    // Negating as unsigned keeps even the smallest long long defined, where plain negation would
    // overflow.
    unsigned long long magnitude = minutes < 0 ? 0ULL - (unsigned long long)minutes : (unsigned long long)minutes;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%02llu:%02llu", minutes < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
    return buffer;
}

// Replaces whatever `j` held before.
void to_json(Json& j, const MetadataDateParams& p) {
    j = Json::object();
    j["mode"] = toString(p.mode);
    j["shiftDays"] = p.shiftDays;
    j["shiftHours"] = p.shiftHours;
    j["shiftMinutes"] = p.shiftMinutes;
    j["timeZone"] = p.timeZone;
    j["setDate"] = p.setDate;
    j["addsSecondPerImage"] = p.addsSecondPerImage;
    j["fileDate"] = toString(p.fileDate);
    j["fileDateUse"] = toString(p.fileDateUse);
}

void from_json(const Json& j, MetadataDateParams& p) {
    requireObject(j, "MetadataDateParams");
    using namespace metadata_json;
    // Reading fills a fresh value, so a skipped key ends up at its default rather than at what `p`
    // held, and `p` is untouched if the object check throws.
    MetadataDateParams r;
    readEnum(j, "mode", r.mode, [](std::string_view t) { return fromTable(modeNames, t); });
    readInt(j, "shiftDays", r.shiftDays);
    readInt(j, "shiftHours", r.shiftHours);
    readInt(j, "shiftMinutes", r.shiftMinutes);
    readString(j, "timeZone", r.timeZone);
    readString(j, "setDate", r.setDate);
    readBool(j, "addsSecondPerImage", r.addsSecondPerImage);
    readEnum(j, "fileDate", r.fileDate, [](std::string_view t) { return fromTable(fileDateNames, t); });
    readEnum(j, "fileDateUse", r.fileDateUse, [](std::string_view t) { return fromTable(fileDateUseNames, t); });
    p = std::move(r);
}

namespace MetadataDateFormat {

std::string exif(MetadataDate date) { return format("exif", date); }
std::string iso(MetadataDate date) { return format("iso", date); }
std::string iptcDate(MetadataDate date) { return format("date", date); }
std::string iptcTime(MetadataDate date) { return format("time", date); }

// The patterns differ in their separators, so at most one can match a given text and their order
// does not affect the result. A date without a time is shorter than all of them and gives nothing.
std::optional<MetadataDate> parse(std::string_view text) {
    std::string_view t = metadata_text::trimmed(text);
    for (std::string_view pattern : parsePatterns) {
        // The first n characters must be exactly the n ASCII bytes the pattern describes.
        if (t.size() < pattern.size() || extendsCharacterAt(t, pattern.size())) continue;
        // Only the leading bytes are handed on: "2024-05-01T10:20:30.5Z" is read from its first
        // 19.
        if (auto date = parseWith(pattern, t.substr(0, pattern.size()))) return date;
    }
    return std::nullopt;
}

// Collects the texts in order of preference, then parses them in turn, so an unusable one such as
// "0000:00:00 00:00:00" gives way to the next.
std::optional<MetadataDate> captureDate(const PropertyDict& properties) {
    std::vector<std::string> candidates;
    auto addText = [&](std::string_view dict, std::string_view key) {
        if (auto text = propertyText(properties, key, dict)) candidates.push_back(*text);
    };
    addText(kCGImagePropertyExifDictionary, kCGImagePropertyExifDateTimeOriginal);
    addText(kCGImagePropertyExifDictionary, kCGImagePropertyExifDateTimeDigitized);
    addText(kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFDateTime);
    if (auto created = propertyText(properties, kCGImagePropertyIPTCDateCreated, kCGImagePropertyIPTCDictionary)) {
        // Date and time are reduced to digits and joined for the compact 14-digit pattern.
        // "2024-05-01" with "143000+0200" gives "20240501143000": cutting at six digits drops the
        // offset.
        std::string date = digitsOf(*created).substr(0, 8);
        auto timeText = propertyText(properties, kCGImagePropertyIPTCTimeCreated, kCGImagePropertyIPTCDictionary);
        // An absent time means midnight, but one that is present with fewer than six digits leaves
        // the joined text under 14 characters, and the candidate is refused.
        std::string time = timeText ? digitsOf(*timeText).substr(0, 6) : std::string("000000");
        candidates.push_back(date + time);
    }
    addText(kCGImagePropertyPNGDictionary, kCGImagePropertyPNGCreationTime);
    for (const auto& candidate : candidates)
        if (auto date = parse(candidate)) return date;
    return std::nullopt;
}

} // namespace MetadataDateFormat

} // namespace pluff
