/*
 * Checks how capture dates are read from text and from image properties, written back as text, and
 * how the date settings pass through JSON. Dates are handled as wall-clock time: an offset in the
 * text is accepted but does not move the hour. The parsing cases come first because the property
 * lookup builds on the same rules, skipping a date that cannot be read in favour of the next
 * candidate. The settings tests then pin the defaults, which also stand in for missing or unusable
 * JSON values.
 */
#include "PluffCore/Metadata/MetadataDate.h"
#include "PluffCore/Metadata/MetadataKeys.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace std::chrono;

namespace {

// Builds the time point directly from calendar fields, without the parser, so expected values do
// not depend on the code under test. It does not check the fields; pass a real date.
MetadataDate at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// An expected nullopt means that the text must be refused as a whole, with no partly filled date.
struct ParseCase {
    const char* name;
    const char* text;
    std::optional<MetadataDate> expected;
};
class DateParse : public ::testing::TestWithParam<ParseCase> {};
TEST_P(DateParse, ReadsWallClockText) { EXPECT_EQ(MetadataDateFormat::parse(GetParam().text), GetParam().expected); }
// Blanks around the text, a fraction and an offset are tolerated; 07:08:09 with +02:00 stays
// 07:08:09. Field widths are fixed, so month "5" fails, and days are checked against the calendar,
// so 30 February is refused rather than moved into March. A combining accent behind the last digit
// is not a blank and spoils the text.
INSTANTIATE_TEST_SUITE_P(Metadata, DateParse,
    ::testing::Values(
        ParseCase{"padded_exif", " 2024:05:06 07:08:09 \n", at(2024, 5, 6, 7, 8, 9)},
        ParseCase{"iso_fraction_and_offset", "2024-05-06T07:08:09.123+02:00", at(2024, 5, 6, 7, 8, 9)},
        ParseCase{"dashes_and_blank", "2024-05-06 07:08:09", at(2024, 5, 6, 7, 8, 9)},
        ParseCase{"fourteen_digits", "20240506070809", at(2024, 5, 6, 7, 8, 9)},
        ParseCase{"thirtieth_of_february", "2024:02:30 00:00:00", std::nullopt},
        ParseCase{"thirty_first_of_april", "2024:04:31 00:00:00", std::nullopt},
        ParseCase{"date_only", "2024-05-06", std::nullopt},
        ParseCase{"all_zeros", "0000:00:00 00:00:00", std::nullopt},
        ParseCase{"hour_24", "2024:05:06 24:00:00", std::nullopt},
        ParseCase{"short_field", "2024:5:06 07:08:09", std::nullopt},
        ParseCase{"combining_mark_after", "2024:05:06 07:08:09\u0301", std::nullopt},
        ParseCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataDate, FormatsRoundTrip) {
    MetadataDate d = at(2024, 5, 6, 7, 8, 9);
    EXPECT_EQ(MetadataDateFormat::exif(d), "2024:05:06 07:08:09");
    EXPECT_EQ(MetadataDateFormat::iso(d), "2024-05-06T07:08:09");
    EXPECT_EQ(MetadataDateFormat::iptcDate(d), "20240506");
    EXPECT_EQ(MetadataDateFormat::iptcTime(d), "070809");
    // Exif text holds whole seconds and no zone, as the value does, so nothing is lost on the way
    // back.
    EXPECT_EQ(MetadataDateFormat::parse(MetadataDateFormat::exif(d)), d);
}

TEST(MetadataDate, CaptureDatePrecedence) {
    PropertyDict p = makePropertyDict();
    // The zeroed original date cannot be parsed and must not end the search: the digitized date is
    // next and wins over the TIFF one.
    p[std::string(kCGImagePropertyExifDictionary)] = {{"DateTimeOriginal", "0000:00:00 00:00:00"},
                                                      {"DateTimeDigitized", "2023:01:02 03:04:05"}};
    p[std::string(kCGImagePropertyTIFFDictionary)] = {{"DateTime", "2022:01:01 00:00:00"}};
    EXPECT_EQ(MetadataDateFormat::captureDate(p), at(2023, 1, 2, 3, 4, 5));

    PropertyDict iptc = makePropertyDict();
    iptc[std::string(kCGImagePropertyIPTCDictionary)] = {{"DateCreated", "2024-05-06"}};
    // A date without a time counts as midnight here, although parse alone refuses such text.
    EXPECT_EQ(MetadataDateFormat::captureDate(iptc), at(2024, 5, 6, 0, 0, 0));
    // The offset is dropped as in parse, so the result is 14:30 and not 12:30.
    iptc[std::string(kCGImagePropertyIPTCDictionary)]["TimeCreated"] = "14:30:00+02:00";
    EXPECT_EQ(MetadataDateFormat::captureDate(iptc), at(2024, 5, 6, 14, 30, 0));
    // An IPTC date beats the PNG creation time; a non-text Exif date is no candidate.
    iptc[std::string(kCGImagePropertyPNGDictionary)] = {{"CreationTime", "2020-01-01T00:00:00"}};
    iptc[std::string(kCGImagePropertyExifDictionary)] = {{"DateTimeOriginal", 12}};
    EXPECT_EQ(MetadataDateFormat::captureDate(iptc), at(2024, 5, 6, 14, 30, 0));

    EXPECT_EQ(MetadataDateFormat::captureDate(makePropertyDict()), std::nullopt);
    // Properties that are not an object give no date instead of an exception.
    EXPECT_EQ(MetadataDateFormat::captureDate(Json::array()), std::nullopt);
}

TEST(MetadataDate, OffsetsText) {
    EXPECT_EQ(MetadataDateParams::offsetText(0), "+00:00");
    // 570 minutes are 9 hours 30. The sign belongs to the whole offset and is written once, in
    // front of the hours.
    EXPECT_EQ(MetadataDateParams::offsetText(-570), "-09:30");
    EXPECT_EQ(MetadataDateParams::offsetText(345), "+05:45");
    const auto& list = MetadataDateParams::timeZoneOffsets();
    ASSERT_EQ(list.size(), 38u);
    EXPECT_EQ(list.front(), "-12:00");
    EXPECT_EQ(list[3], "-09:30");
    // Fixes the position of zero: 14 entries come before it and 23 after it.
    EXPECT_EQ(list[14], "+00:00");
    EXPECT_EQ(list.back(), "+14:00");
}

TEST(MetadataDate, JsonIsLenientPerKey) {
    MetadataDateParams p;
    // Compares the exact text, so the order of the keys matters as well as the default values.
    EXPECT_EQ(dumpJson(Json(p)),
              R"({"mode":"keep","shiftDays":0,"shiftHours":0,"shiftMinutes":0,"timeZone":"","setDate":"",)"
              R"("addsSecondPerImage":false,"fileDate":"created","fileDateUse":"whenMissing"})");
    auto shifted = parseJson(R"({"mode":"shift","shiftHours":2})").get<MetadataDateParams>();
    MetadataDateParams expected;
    expected.mode = MetadataDateParams::Mode::shift;
    expected.shiftHours = 2;
    EXPECT_EQ(shifted, expected);
    // An unknown mode name falls back to the default instead of failing the whole object.
    EXPECT_EQ(parseJson(R"({"mode":"later"})").get<MetadataDateParams>(), MetadataDateParams());
    // Values of the wrong type are not converted: "3" is no number, true is not 1, and 1 is not
    // true. Each such key keeps its default, while the good fileDate beside them is still read.
    auto odd = parseJson(R"({"shiftDays":"3","shiftMinutes":true,"addsSecondPerImage":1,"fileDate":"modified"})")
                   .get<MetadataDateParams>();
    EXPECT_EQ(odd.shiftDays, 0);
    EXPECT_EQ(odd.shiftMinutes, 0);
    EXPECT_FALSE(odd.addsSecondPerImage);
    EXPECT_EQ(odd.fileDate, MetadataDateParams::FileDate::modified);
    // Leniency ends at the outer level: something other than an object is an error.
    EXPECT_THROW(parseJson("[]").get<MetadataDateParams>(), Error);

    // Every field differs from its default, so a key lost in either direction breaks the
    // comparison. The values are given by position and have to follow the order of the fields.
    MetadataDateParams full{MetadataDateParams::Mode::fromFile, -1, 2, 3, "+02:00", "2024:01:01 00:00:00", true,
                            MetadataDateParams::FileDate::modified, MetadataDateParams::FileDateUse::always};
    EXPECT_EQ(Json(full).get<MetadataDateParams>(), full);
}

// The switch stays on throughout and only the mode changes, so the mode alone decides: shift
// ignores it and set uses it.
TEST(MetadataDate, UsesSequenceOnlyWhenSetting) {
    MetadataDateParams p;
    p.addsSecondPerImage = true;
    p.mode = MetadataDateParams::Mode::shift;
    EXPECT_FALSE(p.usesSequence());
    p.mode = MetadataDateParams::Mode::set;
    EXPECT_TRUE(p.usesSequence());
}

} // namespace
