#pragma once
// The date settings of a preset's metadata section and the date texts of image metadata.
//
// Metadata dates are wall-clock readings: a `MetadataDate` holds the reading written in the file
// as if it were UTC (Gregorian calendar, whole seconds). An offset, where one is written, is a
// separate text "+hh:mm" / "-hh:mm" (`MetadataDateParams::offsetText`). Texts are UTF-8.
// Everything here is pure and safe on any thread; tables are built once on first use.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/PropertyDict.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

using MetadataDate = std::chrono::sys_seconds;

struct MetadataDateParams {
    enum class Mode { keep, shift, set, fromFile };
    enum class FileDate { created, modified };
    enum class FileDateUse { whenMissing, always };

    Mode mode = Mode::keep;
    int shiftDays = 0;
    int shiftHours = 0;
    int shiftMinutes = 0;
    std::string timeZone;          // one of `timeZoneOffsets()`, or empty for none
    std::string setDate;           // wall-clock text in any form `MetadataDateFormat::parse` reads
    bool addsSecondPerImage = false;
    FileDate fileDate = FileDate::created;
    FileDateUse fileDateUse = FileDateUse::whenMissing;

    // True for `set` with one more second per image: the export then numbers its images.
    bool usesSequence() const { return mode == Mode::set && addsSecondPerImage; }

    // The 38 offsets offered in the inspector, −12:00 … +14:00.
    static const std::vector<std::string>& timeZoneOffsets();
    // Minutes as "+hh:mm" ("+" from 0 up, ASCII "-" below): 0 → "+00:00", −570 → "-09:30".
    static std::string offsetText(long long minutes);

    bool operator==(const MetadataDateParams&) const = default;
};

// Stored texts of the enumerations; unknown texts give nothing.
std::string_view toString(MetadataDateParams::Mode mode);
std::string_view toString(MetadataDateParams::FileDate fileDate);
std::string_view toString(MetadataDateParams::FileDateUse use);
std::optional<MetadataDateParams::Mode> metadataDateModeFromString(std::string_view text);

// Every key always written; reading is lenient key by key; only a non-object throws.
void to_json(Json& j, const MetadataDateParams& p);
void from_json(const Json& j, MetadataDateParams& p);

namespace MetadataDateFormat {
// "yyyy:MM:dd HH:mm:ss", the Exif and TIFF form.
std::string exif(MetadataDate date);
// "yyyy-MM-dd'T'HH:mm:ss", the XMP and PNG form (without offset).
std::string iso(MetadataDate date);
// "yyyyMMdd" and "HHmmss", the IPTC forms.
std::string iptcDate(MetadataDate date);
std::string iptcTime(MetadataDate date);

// Reads "yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss" or
// "yyyyMMddHHmmss" from the start of the trimmed text; whatever follows (fractions, "Z", an
// offset) is ignored. Impossible dates (31 April) give nothing.
std::optional<MetadataDate> parse(std::string_view text);

// The capture date of an image: Exif DateTimeOriginal, Exif DateTimeDigitized, TIFF DateTime,
// IPTC DateCreated with TimeCreated, PNG CreationTime — the first that parses.
std::optional<MetadataDate> captureDate(const PropertyDict& properties);
} // namespace MetadataDateFormat

} // namespace pluff
