#pragma once
// The location settings of a preset's metadata section, the coordinate text a user types or
// pastes, and the place names found for a coordinate.
//
// Coordinates are degrees: latitude −90…90 (north positive), longitude −180…180 (east positive).
// Texts are UTF-8. Everything here is pure and safe on any thread.

#include "PluffCore/Base/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace pluff {

struct MetadataCoordinate {
    double latitude = 0;
    double longitude = 0;

    // A coordinate, or nothing when either value is out of range or not a number.
    static std::optional<MetadataCoordinate> make(double latitude, double longitude);

    // Reads map links (path "!3d…!4d…" or "@lat,lon", or query parameters "ll", "q", …), decimal
    // pairs, and degrees/minutes/seconds with or without hemisphere letters (N, S, E, W, leading
    // or trailing, either axis first). Nothing when the text reads as no coordinate in range.
    static std::optional<MetadataCoordinate> parse(std::string_view text);

    // "%.5f, %.5f" with a "." decimal point whatever the locale: "40.71280, -74.00600".
    std::string text() const;

    bool operator==(const MetadataCoordinate&) const = default;
};

struct MetadataLocationParams {
    enum class Mode { keep, set, approximate };

    Mode mode = Mode::keep;
    std::string text;               // the coordinate of `set`, as typed
    bool fillsPlaceNames = false;   // in `set`, also write the place names found for it

    std::optional<MetadataCoordinate> coordinate() const { return MetadataCoordinate::parse(text); }

    bool operator==(const MetadataLocationParams&) const = default;
};

std::string_view toString(MetadataLocationParams::Mode mode);

// Every key always written; reading is lenient key by key; only a non-object throws.
void to_json(Json& j, const MetadataLocationParams& p);
void from_json(const Json& j, MetadataLocationParams& p);

// City, region and country found for a coordinate; not stored in files.
struct MetadataPlaceNames {
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> country;
    std::optional<std::string> countryCode;

    bool operator==(const MetadataPlaceNames&) const = default;
};

} // namespace pluff
