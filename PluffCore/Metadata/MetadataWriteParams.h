#pragma once
// What a preset writes into every exported image's metadata (`MetadataWriteParams`, the `write`
// field of `MetadataParams`), and the values that differ per image (`MetadataValues`).
// Texts are UTF-8; pure and safe on any thread.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Metadata/MetadataDate.h"
#include "PluffCore/Metadata/MetadataLocation.h"
#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/ExportTextValues.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct MetadataWriteParams {
    enum class TitleSource { none, filename, newName };
    enum class DescriptionSource { none, describe };
    enum class KeywordsMode { add, replace, remove };

    TitleSource titleSource = TitleSource::none;
    DescriptionSource descriptionSource = DescriptionSource::none;
    std::string keywords;          // separated by commas; may hold text tags
    KeywordsMode keywordsMode = KeywordsMode::add;
    std::string creator;           // may hold text tags
    std::string copyright;         // may hold "{{year}}" and text tags
    std::string website;           // may hold text tags
    MetadataDateParams date;
    MetadataLocationParams location;

    // True when these settings would write nothing (the keywords mode plays no part).
    bool isEmpty() const;
    // `keywords` split at ",", "，" and "、", trimmed, empty pieces and canonical repeats dropped.
    std::vector<std::string> keywordList() const;
    static std::vector<std::string> splitKeywords(std::string_view text);
    // The title for `titleSource`: the trimmed file name, or the new name (else the file name) made
    // into title-cased words in the given ICU locale ("tr_TR" makes "istanbul" "İstanbul").
    std::optional<std::string> title(std::string_view filename, const std::optional<std::string>& newName,
                                     const std::string& locale) const;
    // `copyright` with every "{{year}}" (any case, blanks inside) replaced by the year, trimmed.
    std::string copyrightText(int year) const;   // a field already holds the name `copyright`
    static std::string replacingYearTag(std::string_view text, int year);

    bool operator==(const MetadataWriteParams&) const = default;
};

std::string_view toString(MetadataWriteParams::TitleSource v);
std::string_view toString(MetadataWriteParams::DescriptionSource v);
std::string_view toString(MetadataWriteParams::KeywordsMode v);

// All nine keys written. Reading: enumerations, "date" and "location" fall back to their defaults
// on any defect; a text key that is present, not null and not a string throws.
void to_json(Json& j, const MetadataWriteParams& p);
void from_json(const Json& j, MetadataWriteParams& p);

// The values written into one image.
struct MetadataValues {
    std::optional<std::string> title;
    std::optional<std::string> description;
    int year = 0;                             // replaces the year tag in the copyright
    std::optional<Instant> fileDate;          // used by the date mode `fromFile`
    int sequence = 0;                         // position in the export: seconds added to a set date
    std::optional<MetadataPlaceNames> placeNames;
    TimeZone timeZone;                        // the zone the file date is read in
    ExportTextValues text;                    // values of the text tags

    MetadataValues() = default;
    // `year` is the Gregorian year of `date` in the host's current time zone.
    MetadataValues(std::optional<std::string> title, std::optional<std::string> description, Instant date,
                   std::optional<Instant> fileDate, int sequence, std::optional<MetadataPlaceNames> placeNames,
                   TimeZone timeZone, ExportTextValues text);

    bool operator==(const MetadataValues&) const = default;
};

} // namespace pluff
