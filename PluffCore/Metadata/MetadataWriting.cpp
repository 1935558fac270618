// Writing a preset's values into the filtered property dictionary of one exported image.
//
// The descriptive fields go to IPTC, TIFF and PNG (IPTC copies cut to the IPTC byte limits when
// asked, never inside a character), the date to Exif, TIFF, IPTC and PNG, the location to GPS
// and IPTC; the website and the ISO date travel as top-level placeholders the encoder front end
// turns into XMP. Dates are wall-clock readings (see MetadataDate.h).

#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/MetadataText.h"
#include "PluffCore/Metadata/XmpKeys.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>

namespace pluff {

namespace {

using namespace std::chrono;

// The four nested dictionaries being edited, detached from the result until `putBack` returns them
// at the end. Meanwhile the result still holds their old contents, and an edit made to one of them
// there would be overwritten.
struct WorkingCopies {
    PropertyDict iptc = PropertyDict::object();
    PropertyDict tiff = PropertyDict::object();
    PropertyDict png = PropertyDict::object();
    PropertyDict exif = PropertyDict::object();
};

// A missing dictionary comes back as an empty object, so callers can set and erase keys without
// checking for it.
PropertyDict copyOf(const PropertyDict& dict, std::string_view key) {
    const PropertyDict* nested = nestedDict(dict, key);
    return nested ? *nested : PropertyDict::object();
}

// A copy that ended up empty takes its key out of the result, so no empty dictionary is left
// behind, even where one stood before.
void putBack(PropertyDict& result, std::string_view key, PropertyDict copy) {
    if (copy.empty()) result.erase(std::string(key));
    else result[std::string(key)] = std::move(copy);
}

void set(PropertyDict& dict, std::string_view key, Json value) { dict[std::string(key)] = std::move(value); }
void erase(PropertyDict& dict, std::string_view key) { dict.erase(std::string(key)); }

// Without limits the result is `npos`, a length no text reaches, so the same cutting call serves
// both cases.
std::size_t limited(bool limitsIPTC, std::size_t limit) { return limitsIPTC ? limit : std::string::npos; }

// Accepts exactly the six-character form "+02:00"; "Z", "+0200" and an empty text fail. The date
// code relies on this to tell a stated offset from none.
bool isOffsetText(std::string_view t) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 6 && (t[0] == '+' || t[0] == '-') && digit(t[1]) && digit(t[2]) && t[3] == ':' && digit(t[4]) &&
           digit(t[5]);
}

// Offset of the zone from GMT at the moment, in seconds (an unknown zone behaves as GMT).
long long zoneOffsetSeconds(const TimeZone& zone, Instant moment) {
    // ICU hands over ownership of the new zone, hence the smart pointer.
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier)));
    if (!tz) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    double ms = double(duration_cast<milliseconds>(moment.time_since_epoch()).count());
    // `false` says the moment is in UTC, not local time. ICU gives the standard offset and the
    // daylight saving part separately in milliseconds; their sum is what clocks showed. Central
    // Europe in July: 3600000 + 3600000 gives 7200 seconds.
    tz->getOffset(ms, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (long long)(raw + dst) / 1000;
}

// Takes a number or a text that is a number from end to end: " +12.5 " gives 12.5, "12.5 m" gives
// nothing. Infinity and NaN can come through, so callers that compute with the result check that
// it is finite.
std::optional<double> numberValue(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::string_view t = metadata_text::trimmed(s);
        // `from_chars` accepts a minus sign but no plus sign.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double d = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return d;
    }
    return std::nullopt;
}

// Keywords as a dictionary holds them: a list of texts, or a single text.
std::vector<std::string> keywordsIn(const Json* value) {
    // Items of another type are skipped, and a missing value gives an empty list, so callers can
    // pass the result of a lookup directly.
    std::vector<std::string> out;
    if (!value) return out;
    if (value->is_string()) out.push_back(value->get<std::string>());
    else if (value->is_array())
        for (const auto& k : *value)
            if (k.is_string()) out.push_back(k.get<std::string>());
    return out;
}

// An XMP position, "DDD,MM,SSk" or "DDD,MM.mmk" (k one of N, S, E, W), as signed degrees.
std::optional<double> xmpCoordinate(std::string_view text) {
    // Reads up to three comma-separated parts as degrees, minutes and seconds. "48,51,24N" is 48 +
    // 51/60 + 24/3600, about 48.8567; "2,21.132W" is 2 + 21.132/60 = 2.3522, returned as -2.3522.
    text = metadata_text::trimmed(text);
    if (text.size() < 2) return std::nullopt;
    const char hemisphere = char(std::toupper((unsigned char)text.back()));
    if (hemisphere != 'N' && hemisphere != 'S' && hemisphere != 'E' && hemisphere != 'W') return std::nullopt;
    text.remove_suffix(1);
    double parts[3] = {0, 0, 0};
    int count = 0;
    while (!text.empty() && count < 3) {
        auto comma = text.find(',');
        auto n = numberValue(Json(std::string(text.substr(0, comma))));
        // The letter alone carries the sign, so a negative part makes the position unreadable. An
        // empty part, as in "48,,24N", fails here too because it is no number.
        if (!n || *n < 0 || !std::isfinite(*n)) return std::nullopt;
        parts[count++] = *n;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // Text left over means a fourth part; fewer than two parts means degrees alone. Neither is one
    // of the forms read here.
    if (!text.empty() || count < 2) return std::nullopt;
    double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
    return hemisphere == 'S' || hemisphere == 'W' ? -degrees : degrees;
}

// The source's own position: its GPS dictionary, else the exif:GPS values of its XMP (editors
// often keep it only there). Latitude and longitude signed; nothing when either is unreadable.
std::optional<std::pair<double, double>> sourcePosition(const PropertyDict& source) {
    // The GPS dictionary counts only when both its numbers are readable and finite; otherwise
    // control falls through to the XMP pair. The two sources are never mixed, which could join
    // halves of different places.
    if (const PropertyDict* gps = nestedDict(source, kCGImagePropertyGPSDictionary)) {
        auto get = [&](std::string_view key) -> std::optional<double> {
            auto it = gps->find(std::string(key));
            return it == gps->end() ? std::nullopt : numberValue(*it);
        };
        auto refIs = [&](std::string_view key, char letter) {
            auto it = gps->find(std::string(key));
            if (it == gps->end() || !it->is_string()) return false;
            const std::string& r = it->get_ref<const std::string&>();
            return r.size() == 1 && std::toupper((unsigned char)r[0]) == letter;
        };
        auto lat = get(kCGImagePropertyGPSLatitude);
        auto lon = get(kCGImagePropertyGPSLongitude);
        if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon)) {
            // Dictionaries may state the hemisphere by the sign, by the reference letter or by
            // both. Either one is enough, and the absolute value keeps them from cancelling: -33.9
            // with "S" stays -33.9, and so does 33.9 with "S".
            bool south = *lat < 0 || refIs(kCGImagePropertyGPSLatitudeRef, 'S');
            bool west = *lon < 0 || refIs(kCGImagePropertyGPSLongitudeRef, 'W');
            return std::pair{south ? -std::fabs(*lat) : std::fabs(*lat), west ? -std::fabs(*lon) : std::fabs(*lon)};
        }
    }
    auto lat = xmpText(source, xmp_keys::gpsLatitude);
    auto lon = xmpText(source, xmp_keys::gpsLongitude);
    if (!lat || !lon) return std::nullopt;
    auto latitude = xmpCoordinate(*lat);
    auto longitude = xmpCoordinate(*lon);
    if (!latitude || !longitude) return std::nullopt;
    return std::pair{*latitude, *longitude};
}

// The date about to be written. An empty offset or subsecond value is an instruction too: the
// writing step then erases the matching Exif tags instead of leaving the old ones.
struct NewDate {
    MetadataDate date;
    std::optional<std::string> offset;
    std::optional<std::string> subseconds;
};

// A date read from a dictionary. The offset stays empty when `captureDate` supplied the date; the
// shift case then looks in the Exif offset tags.
struct FoundDate {
    MetadataDate date;
    std::optional<std::string> offset;   // the one an XMP date states
};

// An XMP date, "YYYY-MM-DD[Thh:mm[:ss[.s…]]][Z|±hh:mm]", with its offset when it states one.
std::optional<FoundDate> xmpDate(std::string_view text) {
    text = metadata_text::trimmed(text);
    if (text.size() < 10) return std::nullopt;
    // The text is taken apart into date, time and zone, and the first two are rebuilt in one full
    // form for the parser. "2024-05-01T10:30+02:00" becomes "2024-05-01T10:30:00" with the offset
    // "+02:00".
    std::string wallClock(text.substr(0, 10));
    std::string_view rest = text.substr(10);
    std::string_view time;
    if (!rest.empty() && rest.front() == 'T') {
        rest.remove_prefix(1);
        // Searched only after the "T", so the hyphens of the date cannot be taken for the sign of
        // an offset.
        auto zone = rest.find_first_of("Z+-");
        time = rest.substr(0, zone);
        rest = zone == std::string_view::npos ? std::string_view() : rest.substr(zone);
    }
    // Fractions of a second are dropped, since the date is rebuilt to whole seconds.
    time = time.substr(0, time.find('.'));
    if (time.empty()) wallClock += "T00:00:00";
    else if (time.size() == 5) wallClock += "T" + std::string(time) + ":00";
    else wallClock += "T" + std::string(time);
    auto date = MetadataDateFormat::parse(wallClock);
    // 19 characters is the length of "YYYY-MM-DDThh:mm:ss"; a time of another length, such as
    // "10:3", is refused here.
    if (!date || wallClock.size() != 19) return std::nullopt;
    std::optional<std::string> offset;
    if (rest == "Z") offset = "+00:00";
    else if (isOffsetText(rest)) offset = std::string(rest);
    else if (!rest.empty()) return std::nullopt;
    // Anything after the date and time that is no zone has already led to nothing, so "2024-05-01
    // 10:30" is not read as midnight of that day.
    return FoundDate{*date, offset};
}

// The capture date a dictionary holds: the one `captureDate` finds, else the first XMP date that
// reads (editors often keep the date only there).
std::optional<FoundDate> capturedAt(const PropertyDict& dict) {
    if (auto date = MetadataDateFormat::captureDate(dict)) return FoundDate{*date, std::nullopt};
    // The order is the preference: original capture dates come before creation and digitizing
    // dates. A text that does not parse moves on to the next key instead of ending the search.
    for (auto key : {xmp_keys::dateTimeOriginal, xmp_keys::dateCreated, xmp_keys::createDate,
                     xmp_keys::dateTimeDigitized})
        if (auto text = xmpText(dict, key))
            if (auto found = xmpDate(*text)) return found;
    return std::nullopt;
}

} // namespace

// Works on a copy of `into`, the filtered dictionary, and consults `source` for what the filter
// may have dropped. Keyword removal comes first, then the fields, the date and the location; the
// date step has to precede the location step, which carries over the GPS time stamps still
// present. XMP, GPS and the placeholders are edited directly in `result`, the other four
// dictionaries through `w`, which goes back at the end.
PropertyDict MetadataParams::writingValues(const PropertyDict& into, const PropertyDict& source,
                                           const MetadataValues& values, bool redacted, bool limitsIPTC) const {
    if (!writesValues()) return into;
    PropertyDict result = into.is_object() ? into : PropertyDict::object();
    WorkingCopies w{copyOf(result, kCGImagePropertyIPTCDictionary), copyOf(result, kCGImagePropertyTIFFDictionary),
                    copyOf(result, kCGImagePropertyPNGDictionary), copyOf(result, kCGImagePropertyExifDictionary)};

    // Keywords go wherever they are kept: IPTC, Windows' tag and every XMP keyword property.
    auto removeKeywords = [&](bool everyProperty) {
        // Run both to remove keywords for good and to clear the way for a new list, so the old
        // ones must be read before the call.
        erase(w.iptc, kCGImagePropertyIPTCKeywords);
        erase(w.tiff, kPluffPropertyTIFFXPKeywords);
        if (everyProperty) eraseXmpProperties(result, xmpKeywordProperties);
        else eraseXmpProperties(result, {xmp_keys::subject});
    };
    if (removesKeywords()) removeKeywords(true);

    if (writesFields()) {
        // Used for the IPTC copies only; TIFF and PNG receive the full text.
        auto cut = [&](std::string_view text, std::size_t limit) {
            return metadata_text::cutToBytes(text, limited(limitsIPTC, limit));
        };
        if (values.title) {
            std::string title(metadata_text::trimmed(*values.title));
            if (!title.empty()) {
                set(w.iptc, kCGImagePropertyIPTCObjectName, cut(title, iptcObjectNameLimit));
                set(w.png, kCGImagePropertyPNGTitle, title);
                // A written value replaces its twins; the encoder writes the XMP one afresh.
                erase(w.tiff, kPluffPropertyTIFFXPTitle);
                eraseXmpProperties(result, {xmp_keys::title});
            }
        }
        if (values.description) {
            std::string description(metadata_text::trimmed(*values.description));
            if (!description.empty()) {
                set(w.iptc, kCGImagePropertyIPTCCaptionAbstract, cut(description, iptcCaptionLimit));
                set(w.tiff, kCGImagePropertyTIFFImageDescription, description);
                set(w.png, kCGImagePropertyPNGDescription, description);
                erase(w.tiff, kPluffPropertyTIFFXPSubject);
                eraseXmpProperties(result, {xmp_keys::description});
            }
        }
        std::vector<std::string> keywords = MetadataWriteParams::splitKeywords(values.text.expand(write.keywords));
        // Cut before the comparison below, so a keyword is compared in the form that would be
        // stored: one the source already holds in its cut form is not added again.
        for (auto& k : keywords) k = cut(k, iptcKeywordLimit);
        // When the settings remove keywords, the preset's own are not written either.
        if (!keywords.empty() && !removesKeywords()) {
            std::vector<std::string> combined;
            const bool adds = mode() == MetadataMode::custom && write.keywordsMode == MetadataWriteParams::KeywordsMode::add;
            if (adds) {
                // The source's keywords as IPTC and XMP hold them (an XMP-only source has no IPTC).
                auto iptcKeywords = w.iptc.find(std::string(kCGImagePropertyIPTCKeywords));
                combined = keywordsIn(iptcKeywords == w.iptc.end() ? nullptr : &*iptcKeywords);
                for (const auto& k : keywordsIn(xmpValue(result, xmp_keys::subject))) combined.push_back(k);
                // New keywords are compared with this snapshot of the source's; repeats among the
                // new ones are left to the `seen` filter below.
                std::vector<std::string> existing = combined;
                for (const auto& k : keywords) {
                    bool present = false;
                    for (const auto& e : existing) present = present || metadata_text::canonicallyEqual(e, k);
                    if (!present) combined.push_back(k);
                }
            } else {
                combined = keywords;
            }
            Json list = Json::array();
            // The first spelling of a keyword stays and later equals are dropped, with the order
            // kept. This also merges a keyword the source holds in both IPTC and XMP.
            std::set<std::string> seen;
            for (const auto& k : combined)
                if (seen.insert(metadata_text::canonicalKey(k)).second) list.push_back(k);
            // Called only now because adding reads the old lists above. Adding clears just the XMP
            // subject, whose items are already in `combined`; replacing clears every XMP keyword
            // property.
            removeKeywords(!adds);
            set(w.iptc, kCGImagePropertyIPTCKeywords, std::move(list));
        }
        std::string creator(metadata_text::trimmed(values.text.expand(write.creator)));
        if (!creator.empty()) {
            set(w.iptc, kCGImagePropertyIPTCByline, Json::array({cut(creator, iptcBylineLimit)}));
            set(w.tiff, kCGImagePropertyTIFFArtist, creator);
            set(w.png, kCGImagePropertyPNGAuthor, creator);
            erase(w.tiff, kPluffPropertyTIFFXPAuthor);
            eraseXmpProperties(result, {xmp_keys::creator});
        }
        // The year goes in before the other placeholders are expanded, so text brought in by the
        // expansion is not searched for a year tag.
        std::string withYear(metadata_text::trimmed(MetadataWriteParams::replacingYearTag(write.copyright, values.year)));
        std::string copyright(metadata_text::trimmed(values.text.expand(withYear)));
        if (!copyright.empty()) {
            set(w.iptc, kCGImagePropertyIPTCCopyrightNotice, cut(copyright, iptcCopyrightLimit));
            set(w.tiff, kCGImagePropertyTIFFCopyright, copyright);
            set(w.png, kCGImagePropertyPNGCopyright, copyright);
            eraseXmpProperties(result, {xmp_keys::rights});
        }
        std::string website(metadata_text::trimmed(values.text.expand(write.website)));
        if (!website.empty()) set(result, webStatementKey, website);
    }

    // The date.
    const MetadataDateParams& d = write.date;
    std::optional<std::string> offsetSetting;
    // A setting of any other form counts as no setting.
    if (isOffsetText(d.timeZone)) offsetSetting = d.timeZone;
    std::optional<NewDate> newDate;
    switch (d.mode) {
    case MetadataDateParams::Mode::keep: break;
    case MetadataDateParams::Mode::shift: {
        // The parts add up and may differ in sign: 1 day, -2 hours and 30 minutes make 86400 -
        // 7200 + 1800 = 81000 seconds.
        seconds interval = days{d.shiftDays} + hours{d.shiftHours} + minutes{d.shiftMinutes};
        // A zero shift still goes on when an offset is set: the clock reading stays and only the
        // stated offset changes.
        if (interval.count() == 0 && !offsetSetting) break;
        // Read from the source, so a shift finds its starting date even where the filter took it
        // out of `into`. Without a date there is nothing to shift.
        auto base = capturedAt(source);
        if (!base) break;
        std::optional<std::string> offset = offsetSetting;
        // The offset is looked for from the most to the least specific: the setting, the Exif
        // offset of the original date, the general Exif offset, then the one the XMP date stated.
        if (!offset) offset = propertyText(source, kCGImagePropertyExifOffsetTimeOriginal, kCGImagePropertyExifDictionary);
        if (!offset) offset = propertyText(source, kCGImagePropertyExifOffsetTime, kCGImagePropertyExifDictionary);
        if (!offset) offset = base->offset;
        // The shift is made of whole minutes, so the source's subseconds still hold for the new
        // date.
        newDate = NewDate{base->date + interval, offset,
                          propertyText(source, kCGImagePropertyExifSubsecTimeOriginal, kCGImagePropertyExifDictionary)};
        break;
    }
    case MetadataDateParams::Mode::set: {
        auto base = MetadataDateFormat::parse(d.setDate);
        if (!base) break;
        // Keeps a series in order: with 10:00:00 set, the image with sequence 3 gets 10:00:03.
        MetadataDate date = d.addsSecondPerImage ? *base + seconds{values.sequence} : *base;
        newDate = NewDate{date, offsetSetting, std::nullopt};
        break;
    }
    case MetadataDateParams::Mode::fromFile: {
        // Asks the filtered dictionary, not the source: a capture date the filter removed counts
        // as missing.
        if (d.fileDateUse == MetadataDateParams::FileDateUse::whenMissing && capturedAt(into)) break;
        if (!values.fileDate) break;
        long long s = zoneOffsetSeconds(values.timeZone, *values.fileDate);
        // Turns the file's UTC moment into a reading of the zone's clock. 22:30 UTC with 7200
        // seconds becomes 00:30 the next day, and 120 minutes go to the offset text. `floor` also
        // rounds moments before 1970 down, where a plain cast would round toward zero.
        MetadataDate wall = floor<seconds>(*values.fileDate) + seconds{s};
        newDate = NewDate{wall, MetadataDateParams::offsetText(s / 60), std::nullopt};
        break;
    }
    }
    if (newDate) {
        std::string exifText = MetadataDateFormat::exif(newDate->date);
        std::string iso = MetadataDateFormat::iso(newDate->date) + newDate->offset.value_or("");
        set(w.exif, kCGImagePropertyExifDateTimeOriginal, exifText);
        set(w.exif, kCGImagePropertyExifDateTimeDigitized, exifText);
        // An old offset left beside the new reading would make it name another moment, so all
        // three tags are either set or erased together. The subseconds below follow the same rule.
        for (auto key : {kCGImagePropertyExifOffsetTime, kCGImagePropertyExifOffsetTimeOriginal,
                         kCGImagePropertyExifOffsetTimeDigitized}) {
            if (newDate->offset) set(w.exif, key, *newDate->offset);
            else erase(w.exif, key);
        }
        for (auto key : {kCGImagePropertyExifSubsecTime, kCGImagePropertyExifSubsecTimeOriginal,
                         kCGImagePropertyExifSubsecTimeDigitized}) {
            if (newDate->subseconds) set(w.exif, key, *newDate->subseconds);
            else erase(w.exif, key);
        }
        set(w.tiff, kCGImagePropertyTIFFDateTime, exifText);
        std::string iptcDate = MetadataDateFormat::iptcDate(newDate->date);
        std::string iptcTime = MetadataDateFormat::iptcTime(newDate->date);
        if (newDate->offset) {
            std::string compact = *newDate->offset;
            // IPTC times write the offset without a colon: "+02:00" becomes "+0200".
            compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
            iptcTime += compact;
        }
        set(w.iptc, kCGImagePropertyIPTCDateCreated, iptcDate);
        set(w.iptc, kCGImagePropertyIPTCTimeCreated, iptcTime);
        set(w.iptc, kCGImagePropertyIPTCDigitalCreationDate, iptcDate);
        set(w.iptc, kCGImagePropertyIPTCDigitalCreationTime, iptcTime);
        set(w.png, kCGImagePropertyPNGCreationTime, iso);
        set(result, xmpDateKey, iso);
        // The XMP twins of the capture date move with it (the creation dates are written from
        // `xmpDateKey`): no second, older capture date stays beside the new one.
        if (nestedDict(result, kPluffPropertyXMPDictionary)) {
            PropertyDict& xmp = result[std::string(kPluffPropertyXMPDictionary)];
            // Only properties already there are updated; none is added.
            for (auto key : {xmp_keys::dateTimeOriginal, xmp_keys::dateTimeDigitized})
                if (xmp.contains(std::string(key))) xmp[std::string(key)] = iso;
        }
        // The receiver's time stamps are the true capture time in UTC: a date the user sets
        // would be betrayed by them.
        if (d.mode == MetadataDateParams::Mode::set || d.mode == MetadataDateParams::Mode::fromFile) {
            // Done on `result` itself, as GPS has no working copy. The location step below copies
            // whatever stamps remain, so they must be gone by then.
            removeKeyList(result, {{kCGImagePropertyGPSDictionary, kCGImagePropertyGPSDateStamp},
                                   {kCGImagePropertyGPSDictionary, kCGImagePropertyGPSTimeStamp}});
            eraseXmpProperties(result, {"Xmp.exif.GPSTimeStamp"});
        }
    }

    // The location.
    const MetadataLocationParams& loc = write.location;
    // Stays empty when no position is to be written; the GPS dictionary is then left as the filter
    // and the date step left it.
    std::optional<std::pair<double, double>> coordinate;
    if (loc.mode == MetadataLocationParams::Mode::set) {
        if (auto c = loc.coordinate()) {
            coordinate = std::pair{c->latitude, c->longitude};
            // A new place replaces the old one's names everywhere; they are filled afresh only
            // when asked.
            for (auto key : {kCGImagePropertyIPTCSubLocation, kCGImagePropertyIPTCCity, kCGImagePropertyIPTCProvinceState,
                             kCGImagePropertyIPTCCountryPrimaryLocationName,
                             kCGImagePropertyIPTCCountryPrimaryLocationCode})
                erase(w.iptc, key);
            eraseXmpEntries(result, [](std::string_view key) {
                // The GPS time stamp tells when, not where, so a change of place leaves it alone.
                return isXmpLocationKey(key) && xmpProperty(key) != "Xmp.exif.GPSTimeStamp";
            });
            if (loc.fillsPlaceNames && values.placeNames) {
                const MetadataPlaceNames& names = *values.placeNames;
                const std::pair<std::string_view, const std::optional<std::string>*> entries[] = {
                    {kCGImagePropertyIPTCCity, &names.city},
                    {kCGImagePropertyIPTCProvinceState, &names.state},
                    {kCGImagePropertyIPTCCountryPrimaryLocationName, &names.country},
                    {kCGImagePropertyIPTCCountryPrimaryLocationCode, &names.countryCode}};
                // A name the lookup did not give stays erased, so the old city can't stand beside
                // a new country.
                for (const auto& [key, value] : entries)
                    if (*value) set(w.iptc, key, **value);
            }
        }
    } else if (loc.mode == MetadataLocationParams::Mode::approximate) {
        // Only a position the policy keeps is approximated: with the location removed there is
        // none to write.
        const MetadataMode m = mode();
        const bool keepsLocation = m == MetadataMode::keepAll || (m == MetadataMode::custom && gps);
        if (auto position = keepsLocation ? sourcePosition(source) : std::nullopt) {
            // Two decimals, roughly a kilometre of latitude: 48.8566 becomes 48.86 and -2.3522
            // becomes -2.35. Rounding the absolute value treats both hemispheres alike.
            auto rounded = [](double v) { return std::copysign(std::round(std::fabs(v) * 100) / 100, v); };
            coordinate = std::pair{rounded(position->first), rounded(position->second)};
        }
    }
    if (coordinate) {
        // Built from nothing, so altitude, direction and other details of the old position do not
        // survive; only the date and time stamps are carried over.
        PropertyDict gps = PropertyDict::object();
        if (const PropertyDict* kept = nestedDict(result, kCGImagePropertyGPSDictionary)) {
            for (auto key : {kCGImagePropertyGPSDateStamp, kCGImagePropertyGPSTimeStamp}) {
                auto it = kept->find(std::string(key));
                if (it != kept->end()) gps[std::string(key)] = *it;
            }
        }
        // The sign moves into the reference letters and the numbers are stored unsigned: -2.35
        // degrees of longitude is written as 2.35 with "W". Exactly zero counts as north or east.
        auto [lat, lon] = *coordinate;
        set(gps, kCGImagePropertyGPSLatitude, std::fabs(lat));
        set(gps, kCGImagePropertyGPSLatitudeRef, lat < 0 ? "S" : "N");
        set(gps, kCGImagePropertyGPSLongitude, std::fabs(lon));
        set(gps, kCGImagePropertyGPSLongitudeRef, lon < 0 ? "W" : "E");
        set(result, kCGImagePropertyGPSDictionary, std::move(gps));
        // The GPS dictionary is the one position written: no exact one stays in the XMP, neither
        // its exif:GPS values nor the coordinates of its location structs.
        eraseXmpEntries(result, [](std::string_view key) { return isXmpPositionKey(key); });
    }

    // From here on the result is complete; `redactionSafe` must see it with the edited
    // dictionaries in place.
    putBack(result, kCGImagePropertyIPTCDictionary, std::move(w.iptc));
    putBack(result, kCGImagePropertyTIFFDictionary, std::move(w.tiff));
    putBack(result, kCGImagePropertyPNGDictionary, std::move(w.png));
    putBack(result, kCGImagePropertyExifDictionary, std::move(w.exif));
    return redacted ? redactionSafe(result) : result;
}

} // namespace pluff
