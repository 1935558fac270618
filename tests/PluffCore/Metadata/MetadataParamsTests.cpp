/*
 * Checks which metadata of a source image survives the five keep switches, the modes built on them
 * and redaction. Most tests build settings with a helper, run the same rich source dictionary
 * through processMetadata and compare what is left, group by group. Two further sets look at
 * single XMP nodes and at decoded maker notes, where the name of a key decides which switch
 * removes it. The JSON tests cover the form with a mode, the older form with an enabled flag, and
 * the fallbacks between them.
 */
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataParams.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

// The key constants are string views, while the dictionary is indexed here with a std::string, so
// each lookup needs this conversion.
std::string k(std::string_view key) { return std::string(key); }

// A source image with something in every group, maker data and an XMP packet.
PropertyDict richSource() {
    // The same fact is repeated in several groups on purpose: the city is in IPTC and XMP, and
    // serial numbers are in Exif, ExifAux, a maker dictionary and XMP. A switch that misses one of
    // the copies then shows up in a comparison.
    return parseJson(R"({
      "Orientation": 6, "DPIWidth": 72, "DPIHeight": 72, "ProfileName": "sRGB IEC61966-2.1",
      "{TIFF}": {"Orientation": 6, "Make": "Acme", "Model": "X1", "DateTime": "2024:05:01 10:00:00",
                 "Artist": "Ann", "Software": "Tool"},
      "{Exif}": {"DateTimeOriginal": "2024:05:01 10:00:00", "OffsetTimeOriginal": "+02:00", "ColorSpace": 65535,
                 "BodySerialNumber": "SN1", "CameraOwnerName": "Ann", "ExposureTime": 0.01,
                 "MakerNote": "opaque", "SubjectArea": [1, 2, 3]},
      "{ExifAux}": {"SerialNumber": "SN2"},
      "{GPS}": {"Latitude": 51.5, "LatitudeRef": "N", "Longitude": 0.1, "LongitudeRef": "W",
                "Altitude": 20, "DateStamp": "2024:05:01", "TimeStamp": "08:00:00"},
      "{IPTC}": {"City": "London", "Keywords": ["a", "b"], "Byline": ["Ann"], "DateCreated": "20240501"},
      "{MakerCanon}": {"LensModel": "L"},
      "{MakerSony}": {"InternalSerialNumber": "S"},
      "{XMP}": {"Xmp.exif.GPSLatitude": "51,30.0N", "Xmp.exif.GPSTimeStamp": "2024-05-01T08:00:00Z",
                "Xmp.dc.creator": ["Ann"], "Xmp.xmp.CreateDate": "2024-05-01T10:00:00",
                "Xmp.aux.SerialNumber": "SN3", "Xmp.dc.subject": ["a"], "Xmp.tiff.Orientation": "6",
                "Xmp.photoshop.City": "London"}
    })");
}

// The flags go to keep in the order location, camera, date, author, other. The mode is not set
// here but follows from the flags, so despite the helper's name five times true gives keepAll.
MetadataParams custom(bool gps, bool camera, bool dateTime, bool author, bool other) {
    MetadataParams p;
    p.keep(gps, camera, dateTime, author, other);
    return p;
}

TEST(MetadataParams, DefaultIsRemoveAll) {
    MetadataParams p;
    EXPECT_EQ(p.mode(), MetadataMode::removeAll);
    EXPECT_FALSE(p.enabled());
    EXPECT_FALSE(p.writesFields());
    EXPECT_FALSE(p.writesValues());
    EXPECT_EQ(dumpJson(Json(p)), R"({"enabled":false,"gps":false,"camera":false,"dateTime":false,"author":false,"other":false})");
    EXPECT_TRUE(p.processMetadata(richSource(), false).empty());
}

TEST(MetadataParams, ModesAndEquality) {
    MetadataParams all = custom(true, true, true, true, true);
    EXPECT_EQ(all.mode(), MetadataMode::keepAll);
    all.other = false;
    EXPECT_EQ(all.mode(), MetadataMode::custom);

    MetadataParams a = custom(true, true, true, true, true), b = a;
    // Equality compares the effective mode, not how it came about: a has a chosen mode, b reaches
    // the same one through its flags. A written value does count, unless
    // matchesIgnoringWrittenValues is asked.
    a.setMode(MetadataMode::keepAll);   // chosen, but the same effective mode
    EXPECT_EQ(a, b);
    b.write.creator = "x";
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.matchesIgnoringWrittenValues(b));

    MetadataParams room;
    // With removeAll no fields are written, so a value to write needs another mode. The call
    // switches to replace once there is such a value, and leaves the settings alone while there is
    // none.
    room.makeRoomForWrites();
    EXPECT_EQ(room.mode(), MetadataMode::removeAll);
    room.write.creator = "Ann";
    room.makeRoomForWrites();
    EXPECT_EQ(room.mode(), MetadataMode::replace);
    EXPECT_TRUE(room.writesFields());
    EXPECT_TRUE(room.writesValues());
}

TEST(MetadataParams, JsonForms) {
    MetadataParams replace;
    replace.setMode(MetadataMode::replace);
    Json j = replace;
    EXPECT_EQ(j["mode"], "replace");
    EXPECT_EQ(j.get<MetadataParams>().chosenMode(), MetadataMode::replace);

    // The older form has no mode. Switches it does not mention count as on when enabled is true,
    // so this text turns off the camera alone and comes out as custom.
    auto old = parseJson(R"({"enabled":true,"gps":true,"camera":false})").get<MetadataParams>();
    EXPECT_TRUE(old.gps && !old.camera && old.dateTime && old.author && old.other);
    EXPECT_EQ(old.mode(), MetadataMode::custom);
    // The location switch may not be missing from an enabled older form. With enabled false the
    // switches are not needed, and the result equals the defaults.
    EXPECT_THROW(parseJson(R"({"enabled":true,"camera":false})").get<MetadataParams>(), Error);
    EXPECT_EQ(parseJson(R"({"enabled":false,"camera":false})").get<MetadataParams>(), MetadataParams());
    EXPECT_THROW(parseJson(R"({"enabled":"yes"})").get<MetadataParams>(), Error);
    EXPECT_THROW(parseJson(R"({"mode":"custom","gps":1})").get<MetadataParams>(), Error);

    // A mode name that is not known is dropped instead of failing the read, and the switches then
    // decide: location alone is on, which gives custom.
    auto unknown = parseJson(R"({"mode":"sometimes","gps":true})").get<MetadataParams>();
    EXPECT_EQ(unknown.chosenMode(), std::nullopt);
    EXPECT_EQ(unknown.mode(), MetadataMode::custom);

    // One bad value inside write costs the whole write block, which falls back to its defaults,
    // but the surrounding settings still load. The same happens when write is not an object.
    auto badWrite = parseJson(R"({"mode":"replace","write":{"keywords":7}})").get<MetadataParams>();
    EXPECT_EQ(badWrite.write, MetadataWriteParams());
    EXPECT_EQ(parseJson(R"({"mode":"replace","write":[]})").get<MetadataParams>().write, MetadataWriteParams());

    MetadataParams full = custom(true, false, true, false, true);
    full.write.website = "https://example.com";
    Json fullJson = full;
    EXPECT_TRUE(fullJson.contains("write"));
    // The mode is stored when it was chosen with setMode. Here it follows from the switches, so
    // the stored switches are enough to restore it.
    EXPECT_FALSE(fullJson.contains("mode"));
    EXPECT_EQ(fullJson.get<MetadataParams>(), full);
}

TEST(MetadataParams, KeepAllResetsOrientationAndColourSpace) {
    PropertyDict out = custom(true, true, true, true, true).processMetadata(richSource(), false);
    EXPECT_EQ(out["Orientation"], 1);
    EXPECT_EQ(out["{TIFF}"]["Orientation"], 1);
    // Keeping everything still rewrites these tags: orientation goes from 6 to 1 in three places,
    // as a number in the dictionaries and as text in XMP, and the colour space goes from 65535 to
    // 1.
    EXPECT_EQ(out["{Exif}"]["ColorSpace"], 1);
    EXPECT_EQ(out["{XMP}"]["Xmp.tiff.Orientation"], "1");
    EXPECT_EQ(out["{GPS}"], richSource()["{GPS}"]);
    EXPECT_EQ(out["{MakerSony}"], richSource()["{MakerSony}"]);
    // The reset touches an orientation that is there and does not add one to a source without it.
    PropertyDict plain = parseJson(R"({"{TIFF}":{"Make":"Acme"}})");
    EXPECT_FALSE(custom(true, true, true, true, true).processMetadata(plain, false).contains("Orientation"));
}

TEST(MetadataParams, CustomWithNoFlagIsEmpty) {
    MetadataParams p;
    // Custom is chosen explicitly with the five switches off. The result is wholly empty, without
    // even the resolution and profile name that stay as soon as one switch is on.
    p.setMode(MetadataMode::custom);
    EXPECT_TRUE(p.processMetadata(richSource(), false).empty());
}

TEST(MetadataParams, OnlyOther) {
    PropertyDict out = custom(false, false, false, false, true).processMetadata(richSource(), false);
    EXPECT_FALSE(out.contains("{GPS}"));
    EXPECT_FALSE(out["{IPTC}"].contains("City"));
    EXPECT_EQ(out["{IPTC}"]["Keywords"], Json::array({"a", "b"}));
    EXPECT_FALSE(out["{Exif}"].contains("DateTimeOriginal"));
    EXPECT_EQ(out["{Exif}"]["ExposureTime"], 0.01);
    EXPECT_EQ(out["{TIFF}"]["Software"], "Tool");
    // Camera off: every maker dictionary and the maker note go, not only the listed makers.
    EXPECT_FALSE(out.contains("{MakerCanon}"));
    EXPECT_FALSE(out.contains("{MakerSony}"));
    EXPECT_FALSE(out["{Exif}"].contains("MakerNote"));
    EXPECT_FALSE(out.contains("{ExifAux}"));
    // XMP follows the same switches.
    EXPECT_EQ(out["{XMP}"], parseJson(R"({"Xmp.dc.subject":["a"],"Xmp.tiff.Orientation":"1"})"));

    // A group whose last entry is removed goes as well, so no empty dictionary is left behind.
    PropertyDict onlyCity = parseJson(R"({"{IPTC}":{"City":"London"}})");
    EXPECT_FALSE(custom(false, false, false, false, true).processMetadata(onlyCity, false).contains("{IPTC}"));
}

TEST(MetadataParams, OnlyAuthor) {
    PropertyDict out = custom(false, false, false, true, false).processMetadata(richSource(), false);
    // The whole dictionary is compared, so a tag that slips through in any group fails the test.
    // Orientation, resolution and profile name belong to no switch and stay.
    PropertyDict expected = parseJson(R"({
      "Orientation": 1, "DPIWidth": 72, "DPIHeight": 72, "ProfileName": "sRGB IEC61966-2.1",
      "{TIFF}": {"Orientation": 1, "Artist": "Ann"},
      "{IPTC}": {"Byline": ["Ann"]},
      "{XMP}": {"Xmp.dc.creator": ["Ann"], "Xmp.tiff.Orientation": "1"}
    })");
    // The camera owner is listed by the camera too, which is off.
    EXPECT_EQ(out, expected) << out.dump(1);
}

TEST(MetadataParams, DateTimeWithoutLocationKeepsOnlyGpsStamps) {
    PropertyDict out = custom(false, false, true, false, false).processMetadata(richSource(), false);
    EXPECT_EQ(out["{GPS}"], parseJson(R"({"DateStamp":"2024:05:01","TimeStamp":"08:00:00"})"));
    EXPECT_EQ(out["{Exif}"]["DateTimeOriginal"], "2024:05:01 10:00:00");
    EXPECT_FALSE(out["{XMP}"].contains("Xmp.exif.GPSLatitude"));
    EXPECT_TRUE(out["{XMP}"].contains("Xmp.exif.GPSTimeStamp"));
    // Turning other metadata on as well takes the GPS stamps away again, from the dictionary and
    // from XMP. They survive a removed location only when dates are kept and other metadata is
    // not.
    PropertyDict withOther = custom(false, false, true, false, true).processMetadata(richSource(), false);
    EXPECT_FALSE(withOther.contains("{GPS}"));
    EXPECT_FALSE(withOther["{XMP}"].contains("Xmp.exif.GPSTimeStamp"));
    EXPECT_FALSE(withOther["{XMP}"].contains("Xmp.photoshop.City"));
}

// regression: the owner stayed with the author removed when the camera was kept and other
// metadata was not.
TEST(MetadataParams, CameraOwnerGoesWithEitherList) {
    // The owner's name counts as camera and as author data, so it needs both switches. Camera with
    // author keeps it, while camera alone, or camera with other metadata, does not.
    EXPECT_TRUE(custom(false, true, false, true, false).processMetadata(richSource(), false)["{Exif}"].contains("CameraOwnerName"));
    EXPECT_FALSE(custom(false, true, false, false, false).processMetadata(richSource(), false)["{Exif}"].contains("CameraOwnerName"));
    EXPECT_FALSE(custom(false, true, false, false, true).processMetadata(richSource(), false)["{Exif}"].contains("CameraOwnerName"));
    // Camera on keeps maker data of every maker; a maker's note kept as bytes only while nothing
    // it may hold is removed.
    PropertyDict camera = custom(true, true, true, true, false).processMetadata(richSource(), false);
    EXPECT_TRUE(camera.contains("{MakerSony}"));
    EXPECT_TRUE(camera["{Exif}"].contains("MakerNote"));
    EXPECT_FALSE(custom(false, true, false, false, false).processMetadata(richSource(), false)["{Exif}"].contains("MakerNote"));
}

// regression: XMP nodes whose names say a date, a place or an owner stayed with that group off:
// edit times inside the history, vendors' own dates and places, the exifEX and aux owners.
struct XmpNodeCase {
    const char* name;
    const char* key;
    // The first three flags each switch off one group and leave the other four on. The last one
    // switches off other metadata alone, so it tells whether a node can stay by the groups in its
    // own name.
    bool keptWithoutDate, keptWithoutLocation, keptWithoutAuthor, keptByItsGroups;
};
class XmpNodeGroups : public ::testing::TestWithParam<XmpNodeCase> {};
TEST_P(XmpNodeGroups, GoWithTheGroupTheirNameSays) {
    const XmpNodeCase& c = GetParam();
    PropertyDict source = parseJson(R"({"{XMP}": {"Xmp.xmpMM.History": "type=\"Seq\"",
        "Xmp.xmpMM.History[1]": "type=\"Struct\"", "Xmp.xmpMM.History[1]/stEvt:action": "saved"}})");
    // The node under test is added to a small edit history, so a nested key finds its parent nodes
    // there. For the action row this overwrites the value already present.
    source["{XMP}"][c.key] = "value";
    auto kept = [&](const MetadataParams& p) {
        const PropertyDict out = p.processMetadata(source, false);
        // The outer key is tested first because the XMP dictionary may be gone altogether, and a
        // lookup in a const dictionary cannot create it.
        return out.contains("{XMP}") && out["{XMP}"].contains(c.key);
    };
    EXPECT_TRUE(kept(custom(true, true, true, true, true)));
    EXPECT_EQ(kept(custom(true, true, false, true, true)), c.keptWithoutDate);
    EXPECT_EQ(kept(custom(false, true, true, true, true)), c.keptWithoutLocation);
    EXPECT_EQ(kept(custom(true, true, true, false, true)), c.keptWithoutAuthor);
    // With other metadata off a node stays for the groups its name says, all of them kept.
    EXPECT_EQ(kept(custom(true, true, true, true, false)), c.keptByItsGroups);
    // This matters for the two rows whose name ends in owner: with author and other metadata both
    // off the node must be gone. For the remaining rows the second operand is false and the check
    // passes by itself.
    EXPECT_FALSE(kept(custom(true, true, true, false, false)) && std::string(c.name).ends_with("owner"));
}
// The history rows are false in the last column, even the one for a time, because history goes
// with other metadata. A vendor's date outside the history is true there, since its name alone
// places it with the dates.
INSTANTIATE_TEST_SUITE_P(
    MetadataParams, XmpNodeGroups,
    ::testing::Values(XmpNodeCase{"history_when", "Xmp.xmpMM.History[1]/stEvt:when", false, true, true, false},
                      XmpNodeCase{"history_action", "Xmp.xmpMM.History[1]/stEvt:action", true, true, true, false},
                      XmpNodeCase{"vendor_time", "Xmp.photomechanic.TimeCreated", false, true, true, true},
                      XmpNodeCase{"vendor_country", "Xmp.photomechanic.CountryCode", true, false, true, true},
                      XmpNodeCase{"dc_date", "Xmp.dc.date", false, true, true, true},
                      XmpNodeCase{"exifex_owner", "Xmp.exifEX.CameraOwnerName", true, true, false, true},
                      XmpNodeCase{"aux_owner", "Xmp.aux.OwnerName", true, true, false, true},
                      XmpNodeCase{"rating", "Xmp.xmp.Rating", true, true, true, false},
                      // Words inside other words say nothing.
                      XmpNodeCase{"subject_location", "Xmp.exif.SubjectLocation", true, true, true, false},
                      XmpNodeCase{"opacity", "Xmp.photomechanic.Opacity", true, true, true, false},
                      XmpNodeCase{"update", "Xmp.photomechanic.Update", true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// regression: the Canon owner and time zone stayed in the kept maker notes with the author, date
// or location off.
TEST(MetadataParams, KeptMakerNotesLoseWhatOtherSwitchesRemove) {
    // Each maker note entry is a pair of a type name and the value as text. The camera switch
    // stays on in the whole test, so an entry that goes missing was removed by another switch.
    const PropertyDict source = parseJson(R"({"{TIFF}": {"Make": "Canon"}, "{MakerNote}": {
        "Exif.MakerNote.ByteOrder": ["Ascii", "II"], "Exif.Canon.LensModel": ["Ascii", "EF50mm"],
        "Exif.Canon.OwnerName": ["Ascii", "Ann"], "Exif.CanonTi.TimeZoneCity": ["SLong", "12"],
        "Exif.Sony2010e.SonyDateTime": ["Undefined", "1 2 3"]}})");
    auto notes = [&](const MetadataParams& p) { return p.processMetadata(source, false)["{MakerNote}"]; };
    const Json all = notes(custom(true, true, true, true, false));
    EXPECT_EQ(all.size(), 5u);
    const Json noAuthor = notes(custom(true, true, true, false, true));
    EXPECT_FALSE(noAuthor.contains("Exif.Canon.OwnerName"));
    EXPECT_TRUE(noAuthor.contains("Exif.CanonTi.TimeZoneCity"));
    // The time zone city says something about both place and time, so it goes with either switch
    // off. The Sony date goes with the dates alone, and the lens model stays throughout.
    const Json noLocation = notes(custom(false, true, true, true, false));
    EXPECT_FALSE(noLocation.contains("Exif.CanonTi.TimeZoneCity"));
    EXPECT_TRUE(noLocation.contains("Exif.Sony2010e.SonyDateTime"));
    const Json noDate = notes(custom(true, true, false, true, true));
    EXPECT_FALSE(noDate.contains("Exif.CanonTi.TimeZoneCity"));
    EXPECT_FALSE(noDate.contains("Exif.Sony2010e.SonyDateTime"));
    EXPECT_TRUE(noDate.contains("Exif.Canon.LensModel"));
}

TEST(MetadataParams, RedactedKeepAll) {
    PropertyDict source = richSource();
    source["ThumbnailImages"] = Json::array({1});
    PropertyDict out = custom(true, true, true, true, true).processMetadata(source, true);
    // A search from the back limited to position 0 finds the prefix only at the start of the key,
    // so this is a starts-with test.
    for (auto it = out.begin(); it != out.end(); ++it) EXPECT_NE(it.key().rfind("{Maker", 0), 0u) << it.key();
    EXPECT_FALSE(out["{Exif}"].contains("MakerNote"));
    EXPECT_FALSE(out["{Exif}"].contains("SubjectArea"));
    EXPECT_FALSE(out.contains("ThumbnailImages"));
    EXPECT_FALSE(out.contains("{XMP}"));
    EXPECT_EQ(out[k(kCGImageMetadataShouldExcludeXMP)], true);
    EXPECT_EQ(out[k(kCGImageDestinationEmbedThumbnail)], false);
    // Redaction drops maker data, the subject area, thumbnails and XMP even when the switches keep
    // everything, but it does not take the location away. An empty dictionary stays empty and gets
    // no flags added.
    EXPECT_TRUE(out.contains("{GPS}"));
    EXPECT_TRUE(MetadataParams::redactionSafe(makePropertyDict()).empty());
}

} // namespace
