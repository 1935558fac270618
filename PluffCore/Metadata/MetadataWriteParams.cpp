#include "PluffCore/Metadata/MetadataWriteParams.h"

#include "PluffCore/Metadata/MetadataJson.h"
#include "PluffCore/Metadata/MetadataText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uregex.h>

#include <array>
#include <charconv>
#include <memory>
#include <set>

namespace pluff {

namespace {

using W = MetadataWriteParams;
constexpr std::array<std::pair<W::TitleSource, std::string_view>, 3> titleNames{
    {{W::TitleSource::none, "none"}, {W::TitleSource::filename, "filename"}, {W::TitleSource::newName, "newName"}}};
constexpr std::array<std::pair<W::DescriptionSource, std::string_view>, 2> descriptionNames{
    {{W::DescriptionSource::none, "none"}, {W::DescriptionSource::describe, "describe"}}};
constexpr std::array<std::pair<W::KeywordsMode, std::string_view>, 3> keywordsNames{
    {{W::KeywordsMode::add, "add"}, {W::KeywordsMode::replace, "replace"}, {W::KeywordsMode::remove, "remove"}}};

// A value without a row in the table gives an empty name, which no parser here accepts, so a new
// enumerator needs its row.
template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (auto& [v, name] : table)
        if (v == value) return name;
    return {};
}
// The returned lambda holds a reference to the table, so the table must outlive it, as the
// constants above do.
template <class E, std::size_t N>
auto parserFor(const std::array<std::pair<E, std::string_view>, N>& table) {
    return [&table](std::string_view text) -> std::optional<E> {
        for (auto& [v, name] : table)
            if (name == text) return v;
        return std::nullopt;
    };
}

const icu::RegexPattern& yearTagPattern() {
    static const icu::RegexPattern& p = naming::compilePattern(uR"(\{\{\s*year\s*\}\})", UREGEX_CASE_INSENSITIVE);
    return p;
}

icu::UnicodeString unicode(std::string_view text) { return naming::Utf16Text(text).text(); }
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Lower- and upper-case the way characters are classed: a lower-case character changes when
// upper-cased but not when lower-cased, and the other way round.
bool isLowercase(const icu::UnicodeString& c) {
    icu::UnicodeString lower(c), upper(c);
    lower.toLower(icu::Locale::getRoot());
    upper.toUpper(icu::Locale::getRoot());
    return lower == c && upper != c;
}
// A digit or a letter without case is unchanged by both mappings, so it is neither lower nor upper
// case.
bool isUppercase(const icu::UnicodeString& c) {
    icu::UnicodeString lower(c), upper(c);
    lower.toLower(icu::Locale::getRoot());
    upper.toUpper(icu::Locale::getRoot());
    return upper == c && lower != c;
}

// Capitalises a word only when its first character is lower case and none is upper case, so
// deliberate spellings survive: "beach" becomes "Beach", but "iPhone", "IMG" and "3d" stay as they
// are. An ICU failure also returns the word unchanged.
std::string titleCased(std::string_view word, const icu::Locale& locale) {
    icu::UnicodeString u = unicode(word);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(word);
    it->setText(u);
    std::vector<icu::UnicodeString> characters;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        characters.push_back(u.tempSubStringBetween(start, end));
    if (characters.empty() || !isLowercase(characters.front())) return std::string(word);
    for (const auto& c : characters)
        if (isUppercase(c)) return std::string(word);
    icu::UnicodeString first = characters.front();
    first.toUpper(locale);
    // Upper-casing can lengthen a character ("ß" gives "SS"), so the rest is cut at the length of
    // the original one.
    return utf8(first) + utf8(u.tempSubString(characters.front().length()));
}

// Returns views into `text`, which must outlive them. `wordStart` is npos between words, so a run
// of blanks yields no empty word.
std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t wordStart = std::string_view::npos;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t end) {
        bool space = naming::isWhitespaceOrNewline(c);
        if (space && wordStart != std::string_view::npos) {
            words.push_back(text.substr(wordStart, begin - wordStart));
            wordStart = std::string_view::npos;
        } else if (!space && wordStart == std::string_view::npos) {
            wordStart = begin;
        }
    });
    // A word that reaches the end of the text has no blank after it to close it.
    if (wordStart != std::string_view::npos) words.push_back(text.substr(wordStart));
    return words;
}

// A missing or null key leaves `out` as it was, which in from_json is the default.
void readText(const Json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_string()) throwDecoding(key, "expected a string");
    out = it->get<std::string>();
}

// The value is parsed into a temporary and assigned on success, so a throwing nested reader leaves
// `out` intact and one bad block does not lose the rest of the preset.
template <class T>
void readNested(const Json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    try {
        out = it->template get<T>();
    } catch (...) {
    }
}

// `year` stays 0 if the year text does not begin with a number.
int gregorianYear(Instant date) {
    std::string text = DateParts::of(date, TimeZone::current()).year;
    int year = 0;
    std::from_chars(text.data(), text.data() + text.size(), year);
    return year;
}

} // namespace

std::string_view toString(MetadataWriteParams::TitleSource v) { return nameOf(titleNames, v); }
std::string_view toString(MetadataWriteParams::DescriptionSource v) { return nameOf(descriptionNames, v); }
std::string_view toString(MetadataWriteParams::KeywordsMode v) { return nameOf(keywordsNames, v); }

// Repeats are found by canonical key, but the first spelling is what goes into the result, in
// input order. Case counts: "Beach, beach, ,Beach" gives "Beach" and "beach".
std::vector<std::string> MetadataWriteParams::splitKeywords(std::string_view text) {
    std::vector<std::string> result;
    std::set<std::string> seen;
    auto take = [&](std::string_view piece) {
        std::string keyword(metadata_text::trimmed(piece));
        if (keyword.empty()) return;
        if (seen.insert(metadata_text::canonicalKey(keyword)).second) result.push_back(std::move(keyword));
    };
    std::size_t pieceStart = 0;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t end) {
        if (c == U',' || c == U'\uFF0C' || c == U'\u3001') {
            take(text.substr(pieceStart, begin - pieceStart));
            // The full-width separators take three bytes in UTF-8, so the next piece starts at
            // `end` rather than one byte on.
            pieceStart = end;
        }
    });
    take(text.substr(pieceStart));
    return result;
}

std::vector<std::string> MetadataWriteParams::keywordList() const { return splitKeywords(keywords); }

// Blank texts count as nothing to write, and so do keywords made up of separators alone, such as
// ", ,".
bool MetadataWriteParams::isEmpty() const {
    return date.mode == MetadataDateParams::Mode::keep && location.mode == MetadataLocationParams::Mode::keep &&
           titleSource == TitleSource::none && descriptionSource == DescriptionSource::none &&
           metadata_text::trimmed(creator).empty() && metadata_text::trimmed(copyright).empty() &&
           metadata_text::trimmed(website).empty() && keywordList().empty();
}

std::optional<std::string> MetadataWriteParams::title(std::string_view filename, const std::optional<std::string>& newName,
                                                      const std::string& locale) const {
    std::string result;
    switch (titleSource) {
    case TitleSource::none: return std::nullopt;
    case TitleSource::filename: result = std::string(metadata_text::trimmed(filename)); break;
    case TitleSource::newName: {
        // The file name stands in only when there is no new name at all; an empty new name leads
        // to no title.
        std::string_view source = newName ? std::string_view(*newName) : filename;
        std::string spaced;
        // Each run of hyphens and underscores becomes one space, so "IMG_-beach--day" ends up as
        // "IMG Beach Day". Comparing single bytes works because these ASCII values never occur
        // inside a multi-byte UTF-8 character.
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '-' || source[i] == '_') {
                while (i + 1 < source.size() && (source[i + 1] == '-' || source[i + 1] == '_')) ++i;
                spaced += ' ';
            } else {
                spaced += source[i];
            }
        }
        icu::Locale icuLocale(locale.c_str());
        for (std::string_view word : splitAtWhitespace(spaced)) {
            if (!result.empty()) result += ' ';
            result += titleCased(word, icuLocale);
        }
        result = std::string(metadata_text::trimmed(result));
        break;
    }
    }
    // An empty result is reported as no title rather than as a blank one.
    if (result.empty()) return std::nullopt;
    return result;
}

std::string MetadataWriteParams::replacingYearTag(std::string_view text, int year) {
    std::string out(text);
    auto matches = naming::findAll(yearTagPattern(), text);
    // Replacing from the last match to the first keeps the earlier offsets valid, since the year
    // rarely has the length of the tag. In "{{year}}-{{year}}" the tag at 9 is replaced before the
    // one at 0.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it)
        out.replace(it->range.begin, it->range.size(), std::to_string(year));
    return out;
}

std::string MetadataWriteParams::copyrightText(int year) const {
    return std::string(metadata_text::trimmed(replacingYearTag(copyright, year)));
}

void to_json(Json& j, const MetadataWriteParams& p) {
    j = Json::object();
    j["titleSource"] = toString(p.titleSource);
    j["descriptionSource"] = toString(p.descriptionSource);
    j["keywords"] = p.keywords;
    j["keywordsMode"] = toString(p.keywordsMode);
    j["creator"] = p.creator;
    j["copyright"] = p.copyright;
    j["website"] = p.website;
    j["date"] = p.date;
    j["location"] = p.location;
}

void from_json(const Json& j, MetadataWriteParams& p) {
    requireObject(j, "MetadataWriteParams");
    using namespace metadata_json;
    // Reading fills a fresh object, so missing keys get defaults instead of old values of `p`, and
    // a throw leaves `p` untouched.
    MetadataWriteParams r;
    readEnum(j, "titleSource", r.titleSource, parserFor(titleNames));
    readEnum(j, "descriptionSource", r.descriptionSource, parserFor(descriptionNames));
    readText(j, "keywords", r.keywords);
    readEnum(j, "keywordsMode", r.keywordsMode, parserFor(keywordsNames));
    readText(j, "creator", r.creator);
    readText(j, "copyright", r.copyright);
    readText(j, "website", r.website);
    readNested(j, "date", r.date);
    readNested(j, "location", r.location);
    p = std::move(r);
}

// Of `date` only the year is kept, and `timeZone` has no part in it: 23:30 UTC on 31 December 2024
// gives 2025 on a host at UTC+1, whatever zone is passed.
MetadataValues::MetadataValues(std::optional<std::string> title, std::optional<std::string> description, Instant date,
                               std::optional<Instant> fileDate, int sequence,
                               std::optional<MetadataPlaceNames> placeNames, TimeZone timeZone, ExportTextValues text)
    : title(std::move(title)),
      description(std::move(description)),
      year(gregorianYear(date)),
      fileDate(fileDate),
      sequence(sequence),
      placeNames(std::move(placeNames)),
      timeZone(std::move(timeZone)),
      text(std::move(text)) {}

} // namespace pluff
