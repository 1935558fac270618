#pragma once
// How property-dictionary keys and exiv2's names for the same values differ, for reading files
// into dictionaries and writing dictionaries into files alike.

#include <array>
#include <string_view>
#include <utility>

namespace pluff {

// The IPTC properties a dictionary exchanges: the key in "{IPTC}" ("Caption/Abstract") and the
// IIM dataset name in record 2 as exiv2 spells it ("Caption").
struct IptcPropertyName {
    std::string_view key;     // in "{IPTC}"
    std::string_view dataSet; // "Iptc.Application2." + dataSet
    bool repeatable = false;  // a list of texts in the dictionary
};

inline constexpr std::array<IptcPropertyName, 35> iptcPropertyNames{{
    {"ObjectName", "ObjectName"}, {"Keywords", "Keywords", true}, {"Caption/Abstract", "Caption"},
    {"Byline", "Byline", true}, {"BylineTitle", "BylineTitle", true}, {"CopyrightNotice", "Copyright"},
    {"Credit", "Credit"}, {"Source", "Source"}, {"City", "City"}, {"SubLocation", "SubLocation"},
    {"Province/State", "ProvinceState"}, {"Country/PrimaryLocationName", "CountryName"},
    {"Country/PrimaryLocationCode", "CountryCode"}, {"DateCreated", "DateCreated"},
    {"TimeCreated", "TimeCreated"}, {"DigitalCreationDate", "DigitizationDate"},
    {"DigitalCreationTime", "DigitizationTime"}, {"ReleaseDate", "ReleaseDate"},
    {"ReleaseTime", "ReleaseTime"}, {"ExpirationDate", "ExpirationDate"}, {"ExpirationTime", "ExpirationTime"},
    {"Headline", "Headline"}, {"SpecialInstructions", "SpecialInstructions"}, {"Contact", "Contact", true},
    {"Writer/Editor", "Writer", true}, {"Category", "Category"}, {"SupplementalCategory", "SuppCategory", true},
    {"OriginalTransmissionReference", "TransmissionReference"}, {"LanguageIdentifier", "Language"},
    {"EditStatus", "EditStatus"}, {"Urgency", "Urgency"}, {"OriginatingProgram", "Program"},
    {"ProgramVersion", "ProgramVersion"}, {"ObjectCycle", "ObjectCycle"}, {"FixtureIdentifier", "FixtureId"},
}};

// "{Exif}" keys whose exiv2 tag name ("Exif.Photo." + name) is spelled differently; every other
// key is the tag name itself.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> exifPropertyNameFixes{{
    {"SubsecTime", "SubSecTime"},
    {"SubsecTimeOriginal", "SubSecTimeOriginal"},
    {"SubsecTimeDigitized", "SubSecTimeDigitized"},
    {"FocalLenIn35mmFilm", "FocalLengthIn35mmFilm"},
}};

} // namespace pluff
