#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataParams.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace std::chrono;

namespace {

using W = MetadataWriteParams;

MetadataParams replacing() {
    MetadataParams p;
    p.setMode(MetadataMode::replace);
    return p;
}

MetadataValues values(int sequence = 0) {
    MetadataValues v;
    v.year = 2024;
    v.sequence = sequence;
    return v;
}

PropertyDict write(const MetadataParams& p, const PropertyDict& into, const PropertyDict& source,
                   const MetadataValues& v = values(), bool limits = true) {
    return p.writingValues(into, source, v, false, limits);
}

TEST(MetadataWriting, DefaultLeavesTheDictionaryAlone) {
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a"]}})");
    EXPECT_EQ(MetadataParams().writingValues(d, d, values(), false, true), d);
}

TEST(MetadataWriting, KeepAllOnlyRemovesKeywords) {
    MetadataParams p;
    p.setEnabled(true);
    p.write.keywordsMode = W::KeywordsMode::remove;
    p.write.creator = "Ann";   // not written in keepAll
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a"]},"{TIFF}":{"Make":"Acme"}})");
    EXPECT_EQ(write(p, d, d), parseJson(R"({"{TIFF}":{"Make":"Acme"}})"));
}

TEST(MetadataWriting, IptcTextsAreCutToWholeCharacters) {
    MetadataParams p = replacing();
    p.write.titleSource = W::TitleSource::filename;
    MetadataValues v = values();
    v.title = std::string(70, 'a');
    PropertyDict out = write(p, makePropertyDict(), makePropertyDict(), v);
    EXPECT_EQ(out["{IPTC}"]["ObjectName"], std::string(64, 'a'));
    EXPECT_EQ(out["{PNG}"]["Title"], std::string(70, 'a'));
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v, false)["{IPTC}"]["ObjectName"], std::string(70, 'a'));

    std::string twoByte;
    for (int i = 0; i < 40; ++i) twoByte += "\u00E9";
    v.title = twoByte;
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)["{IPTC}"]["ObjectName"], twoByte.substr(0, 64));
    // A character made of a letter and a combining mark is never split.
    std::string combined = std::string(63, 'a') + "e\u0301";
    v.title = combined;
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)["{IPTC}"]["ObjectName"], std::string(63, 'a'));

    p.write.creator = std::string(40, 'c');
    PropertyDict out2 = write(p, makePropertyDict(), makePropertyDict(), v);
    EXPECT_EQ(out2["{IPTC}"]["Byline"], Json::array({std::string(32, 'c')}));
    EXPECT_EQ(out2["{TIFF}"]["Artist"], std::string(40, 'c'));
    EXPECT_EQ(out2["{PNG}"]["Author"], std::string(40, 'c'));
}

TEST(MetadataWriting, KeywordsAddOrReplace) {
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a","b"]}})");
    MetadataParams add;
    add.keep(false, false, false, false, true);
    add.write.keywords = "b, c, c";
    EXPECT_EQ(write(add, d, d)["{IPTC}"]["Keywords"], Json::array({"a", "b", "c"}));
    MetadataParams replace = replacing();
    replace.write.keywords = "b, c, c";
    EXPECT_EQ(write(replace, d, d)["{IPTC}"]["Keywords"], Json::array({"b", "c"}));
    PropertyDict single = parseJson(R"({"{IPTC}":{"Keywords":"a"}})");
    EXPECT_EQ(write(add, single, single)["{IPTC}"]["Keywords"], Json::array({"a", "b", "c"}));
}

TEST(MetadataWriting, CopyrightYearAndTextTags) {
    MetadataParams p = replacing();
    p.write.copyright = "Photo {{year}} {{var:Studio}}";
    MetadataValues v = values();
    v.text = NameTemplate::textValues({p.write.copyright}, Instant{}, TimeZone::utc(),
                                      [] { return Variables{{"Studio", "North"}}; });
    PropertyDict out = write(p, makePropertyDict(), makePropertyDict(), v);
    EXPECT_EQ(out["{IPTC}"]["CopyrightNotice"], "Photo 2024 North");
    EXPECT_EQ(out["{TIFF}"]["Copyright"], "Photo 2024 North");
    EXPECT_EQ(out["{PNG}"]["Copyright"], "Photo 2024 North");

    p.write.website = "   ";
    EXPECT_FALSE(write(p, makePropertyDict(), makePropertyDict(), v).contains(std::string(MetadataParams::webStatementKey)));
    p.write.website = " https://example.com ";
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)[std::string(MetadataParams::webStatementKey)],
              "https://example.com");
}

TEST(MetadataWriting, ShiftByOneDay) {
    MetadataParams p;
    p.setEnabled(true);
    p.write.date.mode = MetadataDateParams::Mode::shift;
    p.write.date.shiftDays = 1;
    PropertyDict source = parseJson(R"({"{Exif}":{"DateTimeOriginal":"2024:05:01 10:00:00","OffsetTimeOriginal":"+02:00"}})");
    PropertyDict out = write(p, source, source);
    EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:05:02 10:00:00");
    EXPECT_EQ(out["{Exif}"]["DateTimeDigitized"], "2024:05:02 10:00:00");
    EXPECT_EQ(out["{TIFF}"]["DateTime"], "2024:05:02 10:00:00");
    for (auto key : {"OffsetTime", "OffsetTimeOriginal", "OffsetTimeDigitized"}) EXPECT_EQ(out["{Exif}"][key], "+02:00");
    EXPECT_EQ(out["{IPTC}"]["DateCreated"], "20240502");
    EXPECT_EQ(out["{IPTC}"]["TimeCreated"], "100000+0200");
    EXPECT_EQ(out["{IPTC}"]["DigitalCreationTime"], "100000+0200");
    EXPECT_EQ(out["{PNG}"]["CreationTime"], "2024-05-02T10:00:00+02:00");
    EXPECT_EQ(out[std::string(MetadataParams::xmpDateKey)], "2024-05-02T10:00:00+02:00");

    p.write.date.shiftDays = 0;
    EXPECT_EQ(write(p, source, source), source);
    p.write.date.timeZone = "+2:00";
    EXPECT_EQ(write(p, source, source), source);
}

TEST(MetadataWriting, SetDateOneSecondPerImage) {
    MetadataParams p = replacing();
    p.write.date.mode = MetadataDateParams::Mode::set;
    p.write.date.setDate = "2024:01:01 12:00:00";
    p.write.date.addsSecondPerImage = true;
    PropertyDict into = parseJson(R"({"{Exif}":{"OffsetTime":"+01:00"}})");
    for (int i = 0; i < 3; ++i) {
        PropertyDict out = write(p, into, into, values(i));
        EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:01:01 12:00:0" + std::to_string(i));
        EXPECT_FALSE(out["{Exif}"].contains("OffsetTime"));
    }
    p.write.date.setDate = "not a date";
    EXPECT_EQ(write(p, into, into), into);
}

TEST(MetadataWriting, FileDateWhenMissing) {
    MetadataParams p = replacing();
    p.write.date.mode = MetadataDateParams::Mode::fromFile;
    MetadataValues v = values();
    v.fileDate = sys_days{year{2024} / 3 / 10} + hours{12};
    v.timeZone = TimeZone{"Asia/Kolkata"};
    PropertyDict dated = parseJson(R"({"{Exif}":{"DateTimeOriginal":"2020:01:01 00:00:00"}})");
    EXPECT_EQ(write(p, dated, dated, v), dated);
    PropertyDict out = write(p, makePropertyDict(), dated, v);
    EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:03:10 17:30:00");
    EXPECT_EQ(out["{Exif}"]["OffsetTime"], "+05:30");
    v.timeZone = TimeZone{"America/St_Johns"};   // daylight time (−02:30) began that morning
    EXPECT_EQ(write(p, makePropertyDict(), dated, v)["{Exif}"]["OffsetTime"], "-02:30");
}

TEST(MetadataWriting, ApproximateLocation) {
    MetadataParams p;
    p.keep(false, false, false, false, true);   // location filtered out
    p.write.location.mode = MetadataLocationParams::Mode::approximate;
    PropertyDict source = parseJson(R"({"{GPS}":{"Latitude":51.50735,"LatitudeRef":"N","Longitude":"0.12776",
                                        "LongitudeRef":"w","DateStamp":"2024:05:01"}})");
    PropertyDict into = p.processMetadata(source, false);
    PropertyDict out = write(p, into, source);
    EXPECT_EQ(out["{GPS}"], parseJson(R"({"Latitude":51.51,"LatitudeRef":"N","Longitude":0.13,"LongitudeRef":"W"})"));

    MetadataParams keepAll;
    keepAll.setEnabled(true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::approximate;
    source["{XMP}"] = parseJson(R"({"Xmp.exif.GPSLatitude":"51,30.441N","Xmp.exif.GPSTimeStamp":"x","Xmp.dc.subject":["a"]})");
    PropertyDict kept = write(keepAll, keepAll.processMetadata(source, false), source);
    EXPECT_EQ(kept["{GPS}"]["DateStamp"], "2024:05:01");
    // The exact position must not survive in the XMP packet.
    EXPECT_EQ(kept["{XMP}"], parseJson(R"({"Xmp.exif.GPSTimeStamp":"x","Xmp.dc.subject":["a"]})"));
}

TEST(MetadataWriting, SetLocation) {
    MetadataParams p;
    p.setEnabled(true);
    p.write.location.mode = MetadataLocationParams::Mode::set;
    p.write.location.text = "nowhere";
    p.write.location.fillsPlaceNames = true;
    MetadataValues v = values();
    v.placeNames = MetadataPlaceNames{"Paris", std::nullopt, "France", "FR"};
    PropertyDict into = parseJson(R"({"{GPS}":{"Altitude":30,"DateStamp":"2024:05:01","Latitude":1},
                                      "{IPTC}":{"Province/State":"Old"}})");
    EXPECT_EQ(write(p, into, into, v), into);
    p.write.location.text = "-33.9, 18.4";
    PropertyDict out = write(p, into, into, v);
    EXPECT_EQ(out["{GPS}"], parseJson(R"({"DateStamp":"2024:05:01","Latitude":33.9,"LatitudeRef":"S",
                                          "Longitude":18.4,"LongitudeRef":"E"})"));
    EXPECT_EQ(out["{IPTC}"], parseJson(R"({"City":"Paris","Country/PrimaryLocationName":"France",
                                           "Country/PrimaryLocationCode":"FR"})"));
}

TEST(MetadataWriting, RedactedResultIsStillSafe) {
    MetadataParams p = replacing();
    p.write.website = "https://example.com";
    p.write.location.mode = MetadataLocationParams::Mode::set;
    p.write.location.text = "1, 2";
    PropertyDict into = parseJson(R"({"{MakerApple}":{"a":1}})");
    PropertyDict out = p.writingValues(into, into, values(), true, true);
    EXPECT_FALSE(out.contains("{MakerApple}"));
    EXPECT_EQ(out[std::string(kCGImageMetadataShouldExcludeXMP)], true);
    EXPECT_TRUE(out.contains("{GPS}"));
    EXPECT_TRUE(out.contains(std::string(MetadataParams::webStatementKey)));
}

} // namespace
