/*
 * Checks how new values are put into a metadata dictionary after the keep policy has run. The
 * helpers build settings, fixed values and a call to writingValues, which takes the filtered
 * dictionary and the untouched source separately. Several tests therefore run processMetadata
 * first and hand both on, because an approximate position is worked out from the source while the
 * policy decides whether it may be written. The remaining tests compare whole groups, so that a
 * stale copy of a replaced value in IPTC, XMP or TIFF is noticed.
 */
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/XmpKeys.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace std::chrono;

namespace {

using W = MetadataWriteParams;

// In this mode nothing of the source is kept and values may be written, so the output of a test
// comes from its settings.
MetadataParams replacing() {
    MetadataParams p;
    p.setMode(MetadataMode::replace);
    return p;
}

// Title, description, dates and place names are left unset, and a test fills in what it needs. The
// year is fixed so that results do not change with the clock; the sequence is the position of the
// image in a batch.
MetadataValues values(int sequence = 0) {
    MetadataValues v;
    v.year = 2024;
    v.sequence = sequence;
    return v;
}

PropertyDict write(const MetadataParams& p, const PropertyDict& into, const PropertyDict& source,
                   const MetadataValues& v = values(), bool limits = true) {
    // The false means the result is not redacted. The last argument decides whether IPTC texts are
    // cut to their length limits.
    return p.writingValues(into, source, v, false, limits);
}

TEST(MetadataWriting, DefaultLeavesTheDictionaryAlone) {
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a"]}})");
    // Writing does not filter: the default mode would drop these keywords in processMetadata, but
    // here they pass through unchanged.
    EXPECT_EQ(MetadataParams().writingValues(d, d, values(), false, true), d);
}

TEST(MetadataWriting, KeepAllOnlyRemovesKeywords) {
    MetadataParams p;
    p.setEnabled(true);
    p.write.keywordsMode = W::KeywordsMode::remove;
    p.write.creator = "Ann";   // not written in keepAll
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a"]},"{TIFF}":{"Make":"Acme"}})");
    // The keywords were the last entry in IPTC, so that group goes too. The creator leaves no
    // trace in TIFF, since this mode removes keywords on request but writes no such texts.
    EXPECT_EQ(write(p, d, d), parseJson(R"({"{TIFF}":{"Make":"Acme"}})"));
}

TEST(MetadataWriting, IptcTextsAreCutToWholeCharacters) {
    MetadataParams p = replacing();
    p.write.titleSource = W::TitleSource::filename;
    MetadataValues v = values();
    v.title = std::string(70, 'a');
    PropertyDict out = write(p, makePropertyDict(), makePropertyDict(), v);
    // The limit of 64 applies to the IPTC copy alone: 70 letters are cut there, stay whole in the
    // PNG title, and stay whole in IPTC too when limits are off.
    EXPECT_EQ(out["{IPTC}"]["ObjectName"], std::string(64, 'a'));
    EXPECT_EQ(out["{PNG}"]["Title"], std::string(70, 'a'));
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v, false)["{IPTC}"]["ObjectName"], std::string(70, 'a'));

    std::string twoByte;
    for (int i = 0; i < 40; ++i) twoByte += "\u00E9";
    v.title = twoByte;
    // The limit counts bytes of UTF-8, not characters. Forty letters of two bytes make 80 bytes,
    // and the first 64 bytes are exactly 32 whole letters.
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)["{IPTC}"]["ObjectName"], twoByte.substr(0, 64));
    // A character made of a letter and a combining mark is never split.
    std::string combined = std::string(63, 'a') + "e\u0301";
    // The text is 63 letters, then an e and a two-byte accent, 66 bytes in all. Byte 64 would be
    // the bare e, so the cut moves back to 63 and drops the accented letter whole.
    v.title = combined;
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)["{IPTC}"]["ObjectName"], std::string(63, 'a'));

    p.write.creator = std::string(40, 'c');
    PropertyDict out2 = write(p, makePropertyDict(), makePropertyDict(), v);
    // The byline has a shorter limit of 32 and is stored as a list, while the TIFF and PNG copies
    // keep the 40 letters.
    EXPECT_EQ(out2["{IPTC}"]["Byline"], Json::array({std::string(32, 'c')}));
    EXPECT_EQ(out2["{TIFF}"]["Artist"], std::string(40, 'c'));
    EXPECT_EQ(out2["{PNG}"]["Author"], std::string(40, 'c'));
}

TEST(MetadataWriting, KeywordsAddOrReplace) {
    PropertyDict d = parseJson(R"({"{IPTC}":{"Keywords":["a","b"]}})");
    MetadataParams add;
    add.keep(false, false, false, false, true);
    add.write.keywords = "b, c, c";
    // New keywords follow the existing ones and repeats are skipped: a, b plus b, c, c gives a, b,
    // c. In replace mode the old list is not used, although it is still in the dictionary passed
    // in.
    EXPECT_EQ(write(add, d, d)["{IPTC}"]["Keywords"], Json::array({"a", "b", "c"}));
    MetadataParams replace = replacing();
    replace.write.keywords = "b, c, c";
    EXPECT_EQ(write(replace, d, d)["{IPTC}"]["Keywords"], Json::array({"b", "c"}));
    // A lone string in place of a list counts as a list of one keyword.
    PropertyDict single = parseJson(R"({"{IPTC}":{"Keywords":"a"}})");
    EXPECT_EQ(write(add, single, single)["{IPTC}"]["Keywords"], Json::array({"a", "b", "c"}));
}

// regression: only IPTC keywords went; XMP, Lightroom's hierarchy and Windows' tag stayed (and in
// formats without IPTC nothing was removed at all).
TEST(MetadataWriting, RemovingKeywordsReachesEveryPlaceTheyLive) {
    PropertyDict source = parseJson(R"({"{IPTC}":{"Keywords":["a"],"City":"Bern"},"{TIFF}":{"XPKeywords":[97,0,0,0],"Make":"Acme"},
        "{XMP}":{"Xmp.dc.subject":["a"],"Xmp.lr.hierarchicalSubject":["x|a"],"Xmp.pdf.Keywords":"a",
                 "Xmp.mwg-kw.Keywords":"type=\"Struct\"","Xmp.mwg-kw.Keywords/mwg-kw:Hierarchy":"type=\"Bag\"",
                 "Xmp.MicrosoftPhoto.LastKeywordXMP":["a"],"Xmp.xmp.Rating":"3"}})");
    MetadataParams keepAll;
    keepAll.setEnabled(true);
    keepAll.write.keywordsMode = W::KeywordsMode::remove;
    PropertyDict out = write(keepAll, source, source);
    // Neighbours that are not keywords must survive in each group: the city, the camera make and
    // the rating. The struct node and its child node in XMP go together.
    EXPECT_EQ(out, parseJson(R"({"{IPTC}":{"City":"Bern"},"{TIFF}":{"Make":"Acme"},"{XMP}":{"Xmp.xmp.Rating":"3"}})"));

    // Replacing drops them all as well; adding merges the XMP-only ones and leaves the hierarchy.
    MetadataParams custom;
    custom.keep(true, true, true, true, true);
    // Five switches on would give keepAll, where texts are not written, so custom has to be chosen
    // explicitly.
    custom.setMode(MetadataMode::custom);
    custom.write.keywords = "b";
    custom.write.keywordsMode = W::KeywordsMode::replace;
    out = write(custom, source, source);
    EXPECT_EQ(out["{IPTC}"]["Keywords"], Json::array({"b"}));
    EXPECT_EQ(out["{XMP}"], parseJson(R"({"Xmp.xmp.Rating":"3"})"));
    custom.write.keywordsMode = W::KeywordsMode::add;
    PropertyDict xmpOnly = parseJson(R"({"{XMP}":{"Xmp.dc.subject":["a","c"],"Xmp.lr.hierarchicalSubject":["x|a"]}})");
    out = write(custom, xmpOnly, xmpOnly);
    // The XMP keywords a and c come first and the new b follows. The merged list is stored in
    // IPTC, and the subject node it was read from is removed so that the two cannot disagree.
    EXPECT_EQ(out["{IPTC}"]["Keywords"], Json::array({"a", "c", "b"}));
    EXPECT_EQ(out["{XMP}"], parseJson(R"({"Xmp.lr.hierarchicalSubject":["x|a"]})")) << "dc:subject is written afresh";
}

// regression: a set position stood beside the old place's names.
TEST(MetadataWriting, ASetPlaceReplacesTheOldPlacesNames) {
    PropertyDict source = parseJson(R"({"{GPS}":{"Latitude":1,"LatitudeRef":"N","Longitude":2,"LongitudeRef":"E","DateStamp":"2024:05:01"},
        "{IPTC}":{"City":"Bern","SubLocation":"Altstadt","Country/PrimaryLocationName":"Schweiz","Keywords":["k"]},
        "{XMP}":{"Xmp.photoshop.City":"Bern","Xmp.iptc.Location":"Altstadt","Xmp.exif.GPSTimeStamp":"t",
                 "Xmp.exif.GPSLatitude":"1,0N","Xmp.iptcExt.LocationShown":"type=\"Bag\"",
                 "Xmp.iptcExt.LocationShown[1]":"type=\"Struct\"","Xmp.iptcExt.LocationShown[1]/Iptc4xmpExt:City":"Bern",
                 "Xmp.xmp.Rating":"3"}})");
    // Both runs must give the same position and IPTC names. With the location switch off the
    // policy has already removed the old place, and with it on the write step has to do so.
    for (bool gpsKept : {true, false}) {
        MetadataParams p;
        p.keep(gpsKept, false, true, false, true);
        p.write.location.mode = MetadataLocationParams::Mode::set;
        p.write.location.text = "-33.9, 18.4";
        // The policy runs first and its result is the dictionary written into. The untouched
        // source goes along as the third argument.
        PropertyDict out = write(p, p.processMetadata(source, false), source);
        EXPECT_EQ(out["{GPS}"]["Latitude"], 33.9) << "a set position is written whatever the policy keeps";
        EXPECT_EQ(out["{IPTC}"], parseJson(R"({"Keywords":["k"]})"));
        // The GPS time stamp is a time, kept with the location group as the GPS dictionary's is.
        EXPECT_EQ(out["{XMP}"], gpsKept ? parseJson(R"({"Xmp.exif.GPSTimeStamp":"t","Xmp.xmp.Rating":"3"})")
                                        : parseJson(R"({"Xmp.xmp.Rating":"3"})"));

        p.write.location.fillsPlaceNames = true;
        MetadataValues v = values();
        // The second name is left empty, and the expected IPTC group has no key for it: three
        // names given, three keys written.
        v.placeNames = MetadataPlaceNames{"Cape Town", std::nullopt, "South Africa", "ZA"};
        out = write(p, p.processMetadata(source, false), source, v);
        EXPECT_EQ(out["{IPTC}"], parseJson(R"({"Keywords":["k"],"City":"Cape Town",
            "Country/PrimaryLocationName":"South Africa","Country/PrimaryLocationCode":"ZA"})"));
    }
}

// A written value replaces its twins: the XMP one (written afresh from it) and Windows' tag.
TEST(MetadataWriting, WrittenValuesReplaceTheirTwins) {
    PropertyDict source = parseJson(R"({"{TIFF}":{"XPTitle":[97,0],"XPAuthor":[97,0],"XPSubject":[97,0],"XPComment":[97,0]},
        "{XMP}":{"Xmp.dc.title":{"x-default":"Old","de":"Alt"},"Xmp.dc.description":"Old","Xmp.dc.creator":["Old"],
                 "Xmp.dc.rights":"Old","Xmp.xmp.Rating":"3"}})");
    MetadataParams p;
    p.keep(true, true, true, true, true);
    p.setMode(MetadataMode::custom);
    p.write.creator = "Ann";
    p.write.copyright = "Ann";
    MetadataValues v = values();
    // Title and description are handed over ready made in the values, with their sources in the
    // settings left at the defaults. They are written all the same.
    v.title = "New";
    v.description = "New";
    PropertyDict out = write(p, source, source, v);
    // The title goes with its translations, not just its default entry, so no old German title
    // remains beside the new one.
    EXPECT_EQ(out["{XMP}"], parseJson(R"({"Xmp.xmp.Rating":"3"})"));
    // The Windows comment is the one tag of the four that stays, even though a description is
    // written.
    EXPECT_EQ(out["{TIFF}"], parseJson(R"({"XPComment":[97,0],"ImageDescription":"New","Artist":"Ann","Copyright":"Ann"})"));
}

TEST(MetadataWriting, CopyrightYearAndTextTags) {
    MetadataParams p = replacing();
    p.write.copyright = "Photo {{year}} {{var:Studio}}";
    MetadataValues v = values();
    // Text tags are resolved beforehand and passed in with the values. The instant given here is a
    // default one, yet the result says 2024, so the year tag is filled from the values' year.
    v.text = NameTemplate::textValues({p.write.copyright}, Instant{}, TimeZone::utc(),
                                      [] { return Variables{{"Studio", "North"}}; });
    PropertyDict out = write(p, makePropertyDict(), makePropertyDict(), v);
    EXPECT_EQ(out["{IPTC}"]["CopyrightNotice"], "Photo 2024 North");
    EXPECT_EQ(out["{TIFF}"]["Copyright"], "Photo 2024 North");
    EXPECT_EQ(out["{PNG}"]["Copyright"], "Photo 2024 North");

    p.write.website = "   ";
    // A website of blanks counts as none, so the key is absent instead of empty. A real one is
    // trimmed and stored at the top level of the dictionary.
    EXPECT_FALSE(write(p, makePropertyDict(), makePropertyDict(), v).contains(std::string(MetadataParams::webStatementKey)));
    p.write.website = " https://example.com ";
    EXPECT_EQ(write(p, makePropertyDict(), makePropertyDict(), v)[std::string(MetadataParams::webStatementKey)],
              "https://example.com");
}

TEST(MetadataWriting, ShiftByOneDay) {
    MetadataParams p;
    // Keeping everything does not prevent a date change, unlike the texts, which this mode
    // ignores.
    p.setEnabled(true);
    p.write.date.mode = MetadataDateParams::Mode::shift;
    p.write.date.shiftDays = 1;
    PropertyDict source = parseJson(R"({"{Exif}":{"DateTimeOriginal":"2024:05:01 10:00:00","OffsetTimeOriginal":"+02:00"}})");
    // One source date fills all the date fields. Ten o'clock on 1 May plus one day keeps its clock
    // time and its +02:00 offset, and each group gets it in its own notation: colons in Exif and
    // TIFF, compact digits in IPTC, ISO form in PNG and XMP.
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

    // A shift of nothing must return the dictionary as it was, without filling the missing fields
    // from the original date.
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
        // The sequence number is added as seconds, so the images get 12:00:00, 12:00:01 and
        // 12:00:02 and keep their order when sorted by date.
        EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:01:01 12:00:0" + std::to_string(i));
        // The date was set without a zone. The old +01:00 belonged to the earlier date and would
        // give the new one a wrong meaning, so it goes.
        EXPECT_FALSE(out["{Exif}"].contains("OffsetTime"));
    }
    // A date that cannot be read changes nothing, and the old offset stays as well.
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
    // A date already in the dictionary wins over the file's date, and no other date field is
    // filled in.
    EXPECT_EQ(write(p, dated, dated, v), dated);
    // What counts is the dictionary written into, not the source: the source has a date, but the
    // policy's result does not, so the file date is used. Noon UTC is 17:30 in Kolkata.
    PropertyDict out = write(p, makePropertyDict(), dated, v);
    EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:03:10 17:30:00");
    EXPECT_EQ(out["{Exif}"]["OffsetTime"], "+05:30");
    // The offset is taken for the moment of the file date, not for the zone in general. Noon UTC
    // that day falls after the change, so it is -02:30 and not the winter offset of -03:30.
    v.timeZone = TimeZone{"America/St_Johns"};   // daylight time (−02:30) began that morning
    EXPECT_EQ(write(p, makePropertyDict(), dated, v)["{Exif}"]["OffsetTime"], "-02:30");
}

struct ApproximateCase {
    const char* name;
    const char* source;   // the source dictionary
};
class ApproximateLocation : public ::testing::TestWithParam<ApproximateCase> {};

// regression: a position kept only in XMP (as editors leave it) was written unrounded.
TEST_P(ApproximateLocation, RoundsTheSourcesOwnPositionWhereverItLives) {
    MetadataParams p;
    // Location and other metadata are kept, so the source's position and its XMP place nodes are
    // both still there when the write step starts.
    p.keep(true, false, false, false, true);
    p.write.location.mode = MetadataLocationParams::Mode::approximate;
    PropertyDict source = parseJson(GetParam().source);
    PropertyDict out = write(p, p.processMetadata(source, false), source);
    // The three rows state the same place in different notations and must end in the same group:
    // two decimals, unsigned numbers and a capital letter for the direction.
    EXPECT_EQ(out["{GPS}"], parseJson(R"({"Latitude":51.51,"LatitudeRef":"N","Longitude":0.13,"LongitudeRef":"W"})"));
    // No exact position stays in the XMP, neither as exif:GPS values nor in location structs.
    const PropertyDict* xmp = nestedDict(out, kPluffPropertyXMPDictionary);
    // The lookup gives a null pointer when the group is missing, and the assertion stops the test
    // before the loop uses it.
    ASSERT_TRUE(xmp);
    for (auto it = xmp->begin(); it != xmp->end(); ++it) {
        // The short fragment matches both GPSLatitude and GPSLongitude, and because it may stand
        // anywhere in the key it also finds them inside location structs.
        EXPECT_EQ(it.key().find("GPSL"), std::string::npos) << it.key();
        EXPECT_EQ(it.key().find("GPSAltitude"), std::string::npos) << it.key();
    }
    EXPECT_EQ((*xmp)["Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City"], "London") << "place names are coarse enough";
}

// The XMP texts hold degrees and minutes, with or without seconds: 51 + 30.441/60 is 51.50735, and
// 30 minutes 26.46 seconds is the same 30.441 minutes. Rounding gives 51.51 and 0.13. The first
// row also has a number stored as text.
INSTANTIATE_TEST_SUITE_P(MetadataWriting, ApproximateLocation, ::testing::Values(
    ApproximateCase{"exif_gps", R"({"{GPS}":{"Latitude":51.50735,"LatitudeRef":"N","Longitude":"0.12776","LongitudeRef":"w"},
        "{XMP}":{"Xmp.exif.GPSLatitude":"51,30.441N","Xmp.exif.GPSLongitude":"0,7.6656W","Xmp.exif.GPSAltitude":"35/1",
                 "Xmp.iptcExt.LocationCreated":"type=\"Bag\"","Xmp.iptcExt.LocationCreated[1]":"type=\"Struct\"",
                 "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City":"London",
                 "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:GPSLatitude":"51,30.441N"}})"},
    ApproximateCase{"xmp_only_minutes", R"({"{XMP}":{"Xmp.exif.GPSLatitude":"51,30.441N","Xmp.exif.GPSLongitude":"0,7.6656W",
        "Xmp.exif.GPSAltitude":"35/1","Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City":"London"}})"},
    ApproximateCase{"xmp_only_seconds", R"({"{XMP}":{"Xmp.exif.GPSLatitude":"51,30,26.46N","Xmp.exif.GPSLongitude":"0,7,39.9w",
        "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City":"London",
        "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:GPSLongitude":"0,7.6656W"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataWriting, ApproximateKeepsTheGpsTimeStampsThePolicyKept) {
    MetadataParams keepAll;
    keepAll.setEnabled(true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::approximate;
    PropertyDict source = parseJson(R"({"{GPS}":{"Latitude":51.50735,"LatitudeRef":"N","Longitude":0.12776,
        "LongitudeRef":"W","DateStamp":"2024:05:01","Altitude":35},
        "{XMP}":{"Xmp.exif.GPSLatitude":"51,30.441N","Xmp.exif.GPSTimeStamp":"x","Xmp.dc.subject":["a"]}})");
    PropertyDict kept = write(keepAll, keepAll.processMetadata(source, false), source);
    // The altitude goes although it was kept by the policy, because it belongs to the exact
    // position. The date stamp says nothing about the place and stays, as does the XMP time stamp
    // below.
    EXPECT_EQ(kept["{GPS}"], parseJson(R"({"DateStamp":"2024:05:01","Latitude":51.51,"LatitudeRef":"N",
                                          "Longitude":0.13,"LongitudeRef":"W"})"));
    EXPECT_EQ(kept["{XMP}"], parseJson(R"({"Xmp.exif.GPSTimeStamp":"x","Xmp.dc.subject":["a"]})"));
}

// regression: with the location removed, "approximate" still wrote the source's position, rounded.
TEST(MetadataWriting, ApproximateWritesNothingWhereTheLocationIsRemoved) {
    PropertyDict source = parseJson(R"({"{GPS}":{"Latitude":51.50735,"LatitudeRef":"N","Longitude":0.12776,"LongitudeRef":"W"},
                                        "{XMP}":{"Xmp.exif.GPSLatitude":"51,30.441N"},"{TIFF}":{"Make":"Acme"}})");
    MetadataParams custom;
    custom.keep(false, true, false, false, true);   // location removed
    MetadataParams replace = replacing();           // nothing of the source kept
    // The loop variable is a copy, so setting the location mode does not change the two settings
    // above.
    for (MetadataParams p : {custom, replace}) {
        p.write.location.mode = MetadataLocationParams::Mode::approximate;
        // The position is still in the source passed as third argument, so the write step has to
        // respect the policy itself; an empty filtered dictionary alone would not stop it.
        PropertyDict out = write(p, p.processMetadata(source, false), source);
        EXPECT_FALSE(nestedDict(out, kCGImagePropertyGPSDictionary)) << toString(p.mode());
        EXPECT_FALSE(nestedDict(out, kPluffPropertyXMPDictionary)) << toString(p.mode());
    }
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
    // A text that is no coordinate leaves the dictionary untouched, and the place names are not
    // written either, since they would then stand beside the old position.
    EXPECT_EQ(write(p, into, into, v), into);
    p.write.location.text = "-33.9, 18.4";
    PropertyDict out = write(p, into, into, v);
    // The sign moves into the direction letter, so -33.9 becomes 33.9 with S. The altitude of the
    // old place is dropped and the date stamp stays.
    EXPECT_EQ(out["{GPS}"], parseJson(R"({"DateStamp":"2024:05:01","Latitude":33.9,"LatitudeRef":"S",
                                          "Longitude":18.4,"LongitudeRef":"E"})"));
    // The old province goes even though the new place has none to put there; otherwise it would be
    // read as part of the new place.
    EXPECT_EQ(out["{IPTC}"], parseJson(R"({"City":"Paris","Country/PrimaryLocationName":"France",
                                           "Country/PrimaryLocationCode":"FR"})"));
}

TEST(MetadataWriting, RedactedResultIsStillSafe) {
    MetadataParams p = replacing();
    p.write.website = "https://example.com";
    p.write.location.mode = MetadataLocationParams::Mode::set;
    p.write.location.text = "1, 2";
    PropertyDict into = parseJson(R"({"{MakerApple}":{"a":1}})");
    // The first flag asks for a redacted result. Maker data present in the dictionary passed in is
    // removed during writing, so the caller does not have to redact again.
    PropertyDict out = p.writingValues(into, into, values(), true, true);
    EXPECT_FALSE(out.contains("{MakerApple}"));
    EXPECT_EQ(out[std::string(kCGImageMetadataShouldExcludeXMP)], true);
    // The new position and the web statement are written on request and outlast the redaction.
    EXPECT_TRUE(out.contains("{GPS}"));
    EXPECT_TRUE(out.contains(std::string(MetadataParams::webStatementKey)));
}

} // namespace
