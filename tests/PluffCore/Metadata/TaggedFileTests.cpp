// Metadata from files tagged the way cameras, phones, editors and Windows tag them, through the
// policy and the writer into all seven formats, read back as other programs read them.

#include "PluffCore/Metadata/ImageChunks.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include "tests/PluffCore/Metadata/MetadataReadBack.h"
#include "tests/PluffCore/Metadata/TaggedFixtures.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <libheif/heif.h>

#include <cmath>
#include <map>
#include <set>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::FormatCase;
using test::ReadBack;

using test::cameraTags;
using test::Tags;
using test::writeTaggedJpeg;

// One value for each switch of `keeping`, in the same order. A tag belongs to a single group, so a
// set of groups is enough to work out which tags must survive an export.
enum class Group { location, camera, dateTime, author, other };

// A tag expected in the camera file, by its Exiv2 key, with the switch that governs it.
struct Marker {
    const char* key;
    Group group;
    // Set for tags that carry keywords. They sit in the `other` group, but must also go when that
    // group is kept and the keywords mode is `remove`.
    bool keyword = false;
};

// The tags of `cameraTags` by the group a user expects each in.
const std::vector<Marker>& cameraMarkers() {
    // Each key here has to be present in the file made from `cameraTags`, because the "keep all"
    // case expects to find the whole list. A tag added to the fixture without a row here goes
    // unnoticed by the switch tests.
    static const std::vector<Marker> markers{
        {"Exif.GPSInfo.GPSLatitude", Group::location},
        {"Iptc.Application2.City", Group::location},
        {"Xmp.photoshop.City", Group::location},
        {"Xmp.exif.GPSLongitude", Group::location},
        {"Exif.Image.Make", Group::camera},
        {"Exif.Image.CameraSerialNumber", Group::camera},
        {"Exif.Photo.BodySerialNumber", Group::camera},
        {"Exif.Photo.LensSerialNumber", Group::camera},
        {"Xmp.aux.SerialNumber", Group::camera},
        {"Exif.Photo.DateTimeOriginal", Group::dateTime},
        {"Xmp.photoshop.DateCreated", Group::dateTime},
        {"Exif.Image.Artist", Group::author},
        {"Exif.Image.XPAuthor", Group::author},
        {"Iptc.Application2.Byline", Group::author},
        {"Xmp.dc.creator", Group::author},
        {"Exif.Photo.ExposureTime", Group::other},
        {"Exif.Image.XPTitle", Group::other},
        {"Exif.Image.XPComment", Group::other},
        {"Exif.Image.XPSubject", Group::other},
        {"Exif.Image.XPKeywords", Group::other, true},
        {"Iptc.Application2.Keywords", Group::other, true},
        {"Xmp.dc.subject", Group::other, true},
        {"Xmp.lr.hierarchicalSubject", Group::other, true},
        {"Xmp.pdf.Keywords", Group::other, true},
        {"Xmp.xmp.Rating", Group::other},
        // Structs and arrays of structs go with the group of their property.
        {"Xmp.iptcExt.LocationCreated", Group::location},
        {"Xmp.iptc.CreatorContactInfo", Group::author},
        {"Xmp.xmpMM.History", Group::other},
        {"Xmp.xmpMM.DerivedFrom", Group::other},
        {"Xmp.mwg-rs.Regions", Group::other},
        {"Xmp.dc.title", Group::other},
        // The maker's notes are the camera's.
        {"Exif.Canon.LensModel", Group::camera},
        {"Exif.CanonCs.LensType", Group::camera},
        {"Iptc.Application2.DigitizationDate", Group::dateTime},
        {"Exif.Photo.UserComment", Group::other},
    };
    return markers;
}

// ---- The pipeline of the render-and-encode step ----------------------------------------------

Image outputImage() { return test::solidImage(8, 6, {40, 120, 200, 255}); }

// Runs a source file through the whole export: read its properties, filter them by the keep
// switches, apply the write settings, encode. The write step gets the filtered properties and the
// unfiltered ones side by side. The pixels come from `outputImage` and not from the source, so
// whatever metadata turns up in the result went through the property dictionaries. A failed encode
// gives empty bytes.
Bytes exportedBytes(const FormatCase& format, const fs::path& source, const MetadataParams& params,
                    const MetadataValues& values = {}) {
    const PropertyDict properties = readImageProperties(source);
    // Matched by the name of the format case, so renaming "jpeg" or "tiff" in the list of formats
    // would turn the limit off without a compile error.
    const bool limitsIPTC = std::string(format.name) == "jpeg" || std::string(format.name) == "tiff";
    const PropertyDict metadata =
        params.writingValues(params.processMetadata(properties, false), properties, values, false, limitsIPTC);
    auto bytes = format.encode(outputImage(), metadata);
    if (!bytes) {
        // ASSERT macros need a function returning void, so the failure is recorded here and an
        // empty result handed back.
        ADD_FAILURE() << "the encode failed";
        return {};
    }
    return *bytes;
}

// Empty bytes are not parsed. The caller then sees no tags at all, which would satisfy a check for
// absence, but the failure recorded by `exportedBytes` still fails the test.
ReadBack exported(const FormatCase& format, const fs::path& source, const MetadataParams& params,
                  const MetadataValues& values = {}) {
    const Bytes bytes = exportedBytes(format, source, params, values);
    return bytes.empty() ? ReadBack{} : test::readBack(bytes);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every XMP value written, for searching.
std::string allXmp(const ReadBack& r) {
    std::string everything;
    // The key goes in beside the value, so a search of this text matches property names as well as
    // contents.
    for (const auto& d : r.xmp) everything += d.key() + "=" + d.toString() + "\n";
    return everything;
}

// Five plain booleans in a fixed order, which the compiler can't check: swapping two at a call
// silently tests another switch. Everything else in the parameters stays at its default until the
// test changes it.
MetadataParams keeping(bool gps, bool camera, bool dateTime, bool author, bool other) {
    MetadataParams p;
    p.keep(gps, camera, dateTime, author, other);
    return p;
}

// Returns the keys found and not a yes or no, so comparing two sets reports missing tags and
// surplus tags in one failure message.
std::set<std::string> heldMarkers(const ReadBack& r, const std::vector<Marker>& markers) {
    std::set<std::string> held;
    for (const auto& m : markers)
        if (test::holds(r, m.key)) held.insert(m.key);
    return held;
}

// Wider than the marker list: every EXIF tag of the GPS group counts except the version tag, which
// describes the layout of the block and not a place. In XMP, "GPSL" matches both GPSLatitude and
// GPSLongitude, and altitude is looked for separately.
bool anyPosition(const ReadBack& r) {
    for (const auto& datum : r.exif)
        if (datum.groupName() == "GPSInfo" && datum.tagName() != "GPSVersionID") return true;
    for (const auto& datum : r.xmp)
        if (datum.key().find("GPSL") != std::string::npos || datum.key().find("GPSAltitude") != std::string::npos)
            return true;
    return false;
}

// Each test runs once per output format, with a new fixture object and so its own `ScratchDir`
// every time. Files of the same name in different tests don't meet.
class TaggedFiles : public ::testing::TestWithParam<FormatCase> {
protected:
    test::ScratchDir dir;
};

// regression: serials and the Windows author tag survived with the camera and author groups off;
// one XMP struct dropped the whole packet; maker notes, the user comment and IPTC's digitisation
// date were never kept.
TEST_P(TaggedFiles, EachSwitchKeepsExactlyItsGroup) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    struct Combination {
        const char* name;
        MetadataParams params;
        std::set<Group> kept;
    };
    // The kept groups are written out by hand and not derived from the flags, so flags passed in
    // the wrong order show up as a mismatch. "remove all" uses default-constructed parameters,
    // which also pins down that the defaults keep none of the markers.
    const std::vector<Combination> combinations{
        {"keep all", keeping(true, true, true, true, true), {Group::location, Group::camera, Group::dateTime, Group::author, Group::other}},
        {"remove all", MetadataParams(), {}},
        {"no location", keeping(false, true, true, true, true), {Group::camera, Group::dateTime, Group::author, Group::other}},
        {"no camera", keeping(true, false, true, true, true), {Group::location, Group::dateTime, Group::author, Group::other}},
        {"no date", keeping(true, true, false, true, true), {Group::location, Group::camera, Group::author, Group::other}},
        {"no author", keeping(true, true, true, false, true), {Group::location, Group::camera, Group::dateTime, Group::other}},
        {"no camera, no author", keeping(true, false, true, false, true), {Group::location, Group::dateTime, Group::other}},
        {"no other", keeping(true, true, true, true, false), {Group::location, Group::camera, Group::dateTime, Group::author}},
        {"location only", keeping(true, false, false, false, false), {Group::location}},
        {"camera only", keeping(false, true, false, false, false), {Group::camera}},
        {"date only", keeping(false, false, true, false, false), {Group::dateTime}},
        {"author only", keeping(false, false, false, true, false), {Group::author}},
        {"other only", keeping(false, false, false, false, true), {Group::other}},
    };
    for (const auto& c : combinations) {
        SCOPED_TRACE(c.name);
        std::set<std::string> expected;
        // `rfind(..., 0) != 0` asks whether the key does not start with "Iptc.", since formats
        // without IPTC can't be expected to hold those tags. For "location only" such a format
        // must hold four markers: the EXIF latitude, XMP's city and longitude, and
        // LocationCreated. "Xmp.iptc" keys start with "Xmp." and stay expected everywhere.
        for (const auto& m : cameraMarkers())
            if (c.kept.count(m.group) && (GetParam().carriesIPTC || std::string(m.key).rfind("Iptc.", 0) != 0))
                expected.insert(m.key);
        const ReadBack r = exported(GetParam(), source, c.params);
        EXPECT_EQ(heldMarkers(r, cameraMarkers()), expected);
        // The markers name just one EXIF and one XMP coordinate. This looks for the rest of a
        // position, such as altitude or a reference tag left behind.
        if (!c.kept.count(Group::location)) EXPECT_FALSE(anyPosition(r));
    }
}

// regression: only IPTC keywords were removed; XMP, Lightroom's and Windows' keywords stayed.
TEST_P(TaggedFiles, RemovingKeywordsLeavesNoKeywordAnywhere) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    MetadataParams keepAll = keeping(true, true, true, true, true);
    // All five groups stay on, so a marker that disappears can only have gone because of this
    // mode. That is why the loop below also demands that every marker without the keyword flag is
    // still there, apart from IPTC ones in formats that carry none.
    keepAll.write.keywordsMode = MetadataWriteParams::KeywordsMode::remove;
    const ReadBack r = exported(GetParam(), source, keepAll);
    for (const auto& m : cameraMarkers())
        EXPECT_EQ(test::holds(r, m.key), !m.keyword && (GetParam().carriesIPTC || std::string(m.key).rfind("Iptc.", 0) != 0))
            << m.key;
    // Checking keys can't reveal a keyword that was copied to some tag outside the marker list, so
    // the XMP and IPTC values are also searched for the word itself.
    std::string everything;
    for (const auto& d : r.xmp) everything += d.toString();
    for (const auto& d : r.iptc) everything += d.toString();
    EXPECT_EQ(everything.find("secret"), std::string::npos) << everything;
}

// Turns EXIF's three numbers, degrees, minutes and seconds, into decimal degrees: 51, 30, 36 gives
// 51 + 0.5 + 0.01 = 51.51. The result has no sign, because EXIF keeps the hemisphere in a separate
// reference tag that the caller must check. A missing or oddly sized tag gives NAN, which fails
// any EXPECT_NEAR.
double degreesOf(const ReadBack& r, const char* key) {
    auto it = r.exif.findKey(Exiv2::ExifKey(key));
    if (it == r.exif.end() || it->count() != 3) return NAN;
    return it->toFloat(0) + it->toFloat(1) / 60 + it->toFloat(2) / 3600;
}

// regression: a position kept only in XMP (as editors leave it) went out exact under
// "approximate", altitude and all.
TEST_P(TaggedFiles, ApproximateRoundsAPositionKeptOnlyInXmp) {
    Tags xmpOnly;
    // XMP writes a coordinate as degrees, a comma, decimal minutes and the hemisphere letter. No
    // EXIF is set, so the position has to be taken from this text.
    xmpOnly.xmpBody = R"(<exif:GPSLatitude>51,30.441N</exif:GPSLatitude><exif:GPSLongitude>0,7.6656W</exif:GPSLongitude>)"
                      R"(<exif:GPSAltitude>3500/100</exif:GPSAltitude><photoshop:City>London</photoshop:City>)"
                      R"(<xmp:Rating>4</xmp:Rating>)";
    const fs::path source = writeTaggedJpeg(dir / "edited.jpg", xmpOnly);

    MetadataParams keepAll = keeping(true, true, true, true, true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::approximate;
    ReadBack r = exported(GetParam(), source, keepAll);
    // 30.441 minutes are 0.50735 degrees, so 51.50735 rounds to 51.51; 7.6656 minutes are 0.12776
    // degrees, which rounds to 0.13. The tolerance is far smaller than the rounding step, so the
    // exact position would fail here.
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLatitude"), 51.51, 1e-5);
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLongitude"), 0.13, 1e-5);
    EXPECT_EQ(test::exifText(r, "Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_FALSE(test::holds(r, "Exif.GPSInfo.GPSAltitude"));
    // The rounded position belongs in EXIF alone. An XMP coordinate left in place would still give
    // the exact spot away beside the rounded one.
    for (const auto& datum : r.xmp) EXPECT_EQ(datum.key().find("GPS"), std::string::npos) << datum.key();
    EXPECT_EQ(test::xmpText(r, "Xmp.photoshop.City"), "London") << "a city is coarser than the rounding";

    // With the location removed there is nothing to approximate: no position at all.
    MetadataParams noLocation = keeping(false, true, true, true, true);
    noLocation.write.location.mode = MetadataLocationParams::Mode::approximate;
    r = exported(GetParam(), source, noLocation);
    EXPECT_FALSE(anyPosition(r));
    EXPECT_FALSE(test::holds(r, "Xmp.photoshop.City"));
    // The rating belongs to the `other` group, which is still on. Finding it proves that the XMP
    // packet was written, so the absence checks above did not pass merely because nothing was
    // there.
    EXPECT_EQ(test::xmpText(r, "Xmp.xmp.Rating"), "4");
}

// regression: a set position stood beside the old place's city and country.
TEST_P(TaggedFiles, ASetPositionReplacesTheOldPlace) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    MetadataParams keepAll = keeping(true, true, true, true, true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::set;
    // Signed decimal degrees, latitude first. The minus sign must come out as the reference "S"
    // with a positive number, which is what the next two checks look for.
    keepAll.write.location.text = "-33.9249, 18.4241";
    ReadBack r = exported(GetParam(), source, keepAll);
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLatitude"), 33.9249, 1e-4);
    EXPECT_EQ(test::exifText(r, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    // The location switch is on here, so these old tags would normally be kept. They have to go
    // because they describe the place that the new position replaces. In formats without IPTC the
    // first key is absent anyway.
    for (const char* key : {"Iptc.Application2.City", "Xmp.photoshop.City", "Xmp.exif.GPSLongitude"})
        EXPECT_FALSE(test::holds(r, key)) << key;

    // With this on, place names may be written again, but they are the ones handed in through
    // `MetadataValues` and not those of the source.
    keepAll.write.location.fillsPlaceNames = true;
    MetadataValues values;
    values.placeNames = MetadataPlaceNames{"Cape Town", std::nullopt, "South Africa", "ZA"};
    r = exported(GetParam(), source, keepAll, values);
    if (GetParam().carriesIPTC) EXPECT_EQ(test::iptcText(r, "Iptc.Application2.City"), "Cape Town");
}

// regression: one XMP struct or array of structs made the encode fail and the whole packet went.
TEST_P(TaggedFiles, EditorStructsTravelWithTheirValues) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    const ReadBack r = exported(GetParam(), source, keeping(true, true, true, true, true));
    // Exiv2 addresses nested XMP by path: array items count from 1 and a slash steps into a
    // struct's field. A container has no text of its own, so the History row is recognised by its
    // array type, and its entries are checked by the rows after it.
    const std::pair<const char*, const char*> fields[] = {
        {"Xmp.xmpMM.History", R"(type="Seq")"},
        {"Xmp.xmpMM.History[1]/stEvt:action", "saved"},
        {"Xmp.xmpMM.History[2]/stEvt:action", "converted"},
        {"Xmp.xmpMM.DerivedFrom/stRef:documentID", "xmp.did:1"},
        {"Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City", "London"},
        {"Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:LocationName", R"(lang="x-default" Tower, lang="de" Turm)"},
        {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork", "ann@example.org"},
        {"Xmp.mwg-rs.Regions/mwg-rs:RegionList[1]/mwg-rs:Name", "Ann"},
        {"Xmp.mwg-rs.Regions/mwg-rs:RegionList[1]/mwg-rs:Area/stArea:w", "0.1"},
        {"Xmp.dc.title", R"(lang="x-default" Tower)"},
        {"Xmp.dc.creator", "Ann Author"},
    };
    for (auto [key, text] : fields) EXPECT_EQ(test::xmpText(r, key), text) << key;
    auto creator = r.xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator"));
    ASSERT_NE(creator, r.xmp.end());
    // The text "Ann Author" would read the same from an unordered bag or a plain string. XMP
    // defines the creator as an ordered list, so the type is checked as well.
    EXPECT_EQ(creator->typeId(), Exiv2::xmpSeq);
    // What else the camera file holds, in every format.
    EXPECT_EQ(test::exifText(r, "Exif.Canon.LensModel"), "EF24-105mm f/4L IS USM");
    EXPECT_EQ(test::exifText(r, "Exif.CanonCs.LensType"), "237");
    auto comment = r.exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    ASSERT_NE(comment, r.exif.end());
    // EXIF stores a user comment behind a character-code prefix. Exiv2 exposes the decoded text
    // only through its comment type, so the type must be confirmed before the static cast on the
    // next line relies on it.
    ASSERT_NE(dynamic_cast<const Exiv2::CommentValue*>(&comment->value()), nullptr);
    EXPECT_EQ(static_cast<const Exiv2::CommentValue&>(comment->value()).comment(), "Grüße aus London");
}

// regression: legacy IPTC in Latin-1 without a character-set record went out labelled UTF-8.
TEST_P(TaggedFiles, LegacyIptcTextIsWrittenAsUtf8) {
    Tags legacy;
    // The bytes E9 and FC are é and ü in Latin-1 and don't form valid UTF-8 here. No CharacterSet
    // record is set, so the encoding has to be worked out from the bytes alone.
    legacy.iptc = [](Exiv2::IptcData& i) {
        i["Iptc.Application2.ObjectName"] = "Caf\xe9 Z\xfcrich";
        i["Iptc.Application2.City"] = "Z\xfcrich";
    };
    const fs::path source = writeTaggedJpeg(dir / "legacy.jpg", legacy);
    const ReadBack r = exported(GetParam(), source, keeping(true, true, true, true, true));
    // The object name is expected as the XMP title in every format, including those that carry no
    // IPTC. This is the one check in the test that covers them.
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.title"), "lang=\"x-default\" Caf\u00e9 Z\u00fcrich");
    if (GetParam().carriesIPTC) {
        EXPECT_EQ(test::iptcText(r, "Iptc.Application2.City"), "Z\u00fcrich");
        // ESC % G is the escape sequence that declares UTF-8. It has to be present because the
        // text was converted: without it other programs may read the two bytes of ü as two Latin-1
        // letters.
        EXPECT_EQ(test::iptcText(r, "Iptc.Envelope.CharacterSet"), "\x1b%G");
    }
}

// regression: shifting left XMP's capture date at the old one, and a date kept only in XMP was
// not shifted at all.
TEST_P(TaggedFiles, ShiftingMovesEveryCaptureDate) {
    MetadataParams shift = keeping(true, true, true, true, true);
    shift.write.date.mode = MetadataDateParams::Mode::shift;
    shift.write.date.shiftDays = 1;

    // All three dates start on 14 July and must move together to 15 July, each in its own
    // notation: colons in EXIF, the ISO form with a T in XMP.
    Tags both;
    both.exif = [](Exiv2::ExifData& e) { e["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00"; };
    both.xmpBody = R"(<exif:DateTimeOriginal>2023-07-14T18:30:00</exif:DateTimeOriginal>)"
                   R"(<photoshop:DateCreated>2023-07-14T18:30:00</photoshop:DateCreated>)";
    ReadBack r = exported(GetParam(), writeTaggedJpeg(dir / "both.jpg", both), shift);
    EXPECT_EQ(test::exifText(r, "Exif.Photo.DateTimeOriginal"), "2023:07:15 18:30:00");
    EXPECT_EQ(test::xmpText(r, "Xmp.exif.DateTimeOriginal"), "2023-07-15T18:30:00");
    EXPECT_EQ(test::xmpText(r, "Xmp.photoshop.DateCreated"), "2023-07-15T18:30:00");

    Tags xmpOnly;
    xmpOnly.xmpBody = R"(<exif:DateTimeOriginal>2023-07-14T18:30:00+02:00</exif:DateTimeOriginal>)";
    r = exported(GetParam(), writeTaggedJpeg(dir / "edited.jpg", xmpOnly), shift);
    // The capture date exists just in XMP here, yet EXIF must receive the shifted one too. EXIF's
    // date text has no room for a time zone, so +02:00 goes into its own tag while XMP keeps both
    // in one value.
    EXPECT_EQ(test::exifText(r, "Exif.Photo.DateTimeOriginal"), "2023:07:15 18:30:00");
    EXPECT_EQ(test::exifText(r, "Exif.Photo.OffsetTimeOriginal"), "+02:00");
    EXPECT_EQ(test::xmpText(r, "Xmp.exif.DateTimeOriginal"), "2023-07-15T18:30:00+02:00");
    // Looks for the old day under any XMP key, in case a date was copied to a property not checked
    // by name.
    EXPECT_FALSE(contains(allXmp(r), "2023-07-14")) << allXmp(r);
}

// regression: EXIF's description and copyright replaced the editor's XMP description and rights;
// an Adobe RGB profile name stayed on pixels converted to sRGB.
TEST_P(TaggedFiles, XmpTextsStayUnlessTheUserWritesThem) {
    Tags edited;
    // EXIF and XMP deliberately disagree, so the text read back shows which of the two won.
    edited.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.ImageDescription"] = "Camera words";
        e["Exif.Image.Copyright"] = "Camera rights";
    };
    edited.xmpBody = R"(<dc:description><rdf:Alt><rdf:li xml:lang="x-default">Editor words</rdf:li></rdf:Alt></dc:description>)"
                     R"(<dc:rights><rdf:Alt><rdf:li xml:lang="x-default">Editor rights</rdf:li></rdf:Alt></dc:rights>)"
                     R"(<photoshop:ICCProfile>Adobe RGB (1998)</photoshop:ICCProfile><xmp:Rating>2</xmp:Rating>)";
    const fs::path source = writeTaggedJpeg(dir / "edited.jpg", edited);
    ReadBack r = exported(GetParam(), source, keeping(true, true, true, true, true));
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.description"), R"(lang="x-default" Editor words)");
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.rights"), R"(lang="x-default" Editor rights)");
    EXPECT_FALSE(contains(allXmp(r), "Adobe RGB")) << allXmp(r);
    EXPECT_EQ(test::xmpText(r, "Xmp.xmp.Rating"), "2");

    MetadataParams writing = keeping(true, true, true, true, true);
    writing.setMode(MetadataMode::custom);
    writing.write.copyright = "User rights";
    MetadataValues values;
    values.description = "User words";
    r = exported(GetParam(), source, writing, values);
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.description"), R"(lang="x-default" User words)");
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.rights"), R"(lang="x-default" User rights)");
}

// regression: a PNG's own text chunks (title, author, copyright, description, creation time) were
// never read; tEXt is Latin-1, iTXt UTF-8, zTXt compressed Latin-1.
TEST_P(TaggedFiles, PngTextChunksAreRead) {
    auto plain = pngData(test::solidImage(8, 6, {1, 2, 3, 255}), 1, {});
    // A tEXt chunk is the keyword, a zero byte and then the text up to the end of the chunk, with
    // no closing zero.
    auto text = [](const std::string& keyword, const std::string& value) {
        Bytes data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.insert(data.end(), value.begin(), value.end());
        return EncodedImageIO::pngChunk("tEXt", data);
    };
    auto international = [](const std::string& keyword, const std::string& value) {
        Bytes data(keyword.begin(), keyword.end());
        // In order: the zero that ends the keyword, the compression flag and method (both 0,
        // meaning not compressed), the language "en" with its closing zero, and the closing zero
        // of an empty translated keyword. The text follows directly, so one byte too few or too
        // many would shift it.
        for (char b : {'\0', '\0', '\0', 'e', 'n', '\0', '\0'}) data.push_back(std::uint8_t(b));
        data.insert(data.end(), value.begin(), value.end());
        return EncodedImageIO::pngChunk("iTXt", data);
    };
    auto compressed = [](const std::string& keyword, const std::string& value) {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(6), libdeflate_free_compressor);
        // The buffer is first made as large as the worst case, then cut to the size the compressor
        // returns. Leaving out the cut would put unused bytes after the compressed stream.
        Bytes zlib(libdeflate_zlib_compress_bound(compressor.get(), value.size()));
        zlib.resize(libdeflate_zlib_compress(compressor.get(), value.data(), value.size(), zlib.data(), zlib.size()));
        Bytes data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.push_back(0);   // deflate
        data.insert(data.end(), zlib.begin(), zlib.end());
        return EncodedImageIO::pngChunk("zTXt", data);
    };
    // The 200 repeated letters compress to far fewer bytes than they hold, so the size of the
    // chunk says little about how much room the inflated comment needs.
    const Bytes png = EncodedImageIO::insertingPNGMetadataChunks(
        {text("Title", "Caf\xe9"), text("Author", "Ann Author"), international("Copyright", "\u00a9 Ann"),
         text("Description", "A tower"), text("Creation Time", "2023-07-14T18:30:00"),
         compressed("Comment", "Gr\xfc\xdf" + std::string(200, 'e'))},
        {}, *plain);
    test::writeFile(dir / "drawn.png", std::string(png.begin(), png.end()));
    const PropertyDict properties = readImageProperties(dir / "drawn.png");
    // The whole dictionary is compared, so a surplus key fails as well as a missing one. The
    // keyword "Creation Time" is expected without its space, and the Latin-1 bytes of the title
    // and the comment are expected as proper Unicode.
    EXPECT_EQ(properties.value("{PNG}", Json::object()),
              parseJson(R"({"Title": "Caf\u00e9", "Author": "Ann Author", "Copyright": "\u00a9 Ann",
                            "Description": "A tower", "CreationTime": "2023-07-14T18:30:00",
                            "Comment": "Gr\u00fc\u00df)" + std::string(200, 'e') + R"("})"));

    // Goes on from reading to exporting: the chunk texts must reach the matching XMP properties in
    // each format, as a source with no XMP of its own still has a title and an author.
    const ReadBack r = exported(GetParam(), dir / "drawn.png", keeping(true, true, true, true, true));
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.title"), "lang=\"x-default\" Caf\u00e9");
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.creator"), "Ann Author");
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.rights"), "lang=\"x-default\" \u00a9 Ann");
    EXPECT_EQ(test::xmpText(r, "Xmp.dc.description"), R"(lang="x-default" A tower)");
}

// Creates one instance of every TaggedFiles test per format; `formatCaseName` supplies the last
// part of each test's name.
INSTANTIATE_TEST_SUITE_P(Metadata, TaggedFiles, ::testing::ValuesIn(test::sevenFormats()), test::formatCaseName);

// The character set of legacy IPTC: what the 1:90 record says, else UTF-8 when the bytes are, else
// Latin-1.
TEST(LegacyIptc, TextsAreReadByTheirCharacterSet) {
    test::ScratchDir dir;
    struct Case {
        const char* name;
        // Empty means that no CharacterSet record is written at all, which is different from a
        // record with an empty text.
        std::optional<std::string> charset;
        std::string city;
        std::string expected;
    };
    // FC alone is not valid UTF-8, so it is read as ü. Bytes 93 and 94 are control codes in strict
    // Latin-1 but curly quotes in the Windows variant, which is the reading expected. The last row
    // shows that a record beats guessing: C3 BC would pass as a UTF-8 ü, but under a Latin-1
    // record it must become two letters.
    const Case cases[] = {
        {"no record, Latin-1 bytes", std::nullopt, "Z\xfcrich", "Z\u00fcrich"},
        {"no record, Windows quotes", std::nullopt, "\x93Z\xfcrich\x94", "\u201cZ\u00fcrich\u201d"},
        {"no record, UTF-8 bytes", std::nullopt, "Z\u00fcrich", "Z\u00fcrich"},
        {"UTF-8 record", "\x1b%G", "Z\u00fcrich", "Z\u00fcrich"},
        {"Latin-1 record", "\x1b.A", "Z\xc3\xbcrich", "Z\u00c3\u00bcrich"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tags tags;
        tags.iptc = [&](Exiv2::IptcData& i) {
            if (c.charset) i["Iptc.Envelope.CharacterSet"] = *c.charset;
            i["Iptc.Application2.City"] = c.city;
        };
        const PropertyDict properties = readImageProperties(writeTaggedJpeg(dir / "legacy.jpg", tags));
        EXPECT_EQ(properties["{IPTC}"].value("City", ""), c.expected);
    }
}

// regression: a date without a known offset went into IPTC as "+0000", claiming UTC; IPTC's
// digitisation date and time were never written.
TEST(IptcTimes, AnUnknownOffsetIsNotWritten) {
    test::ScratchDir dir;
    // The source is given no tags, so the dates found in the output can only come from the set
    // date.
    const fs::path source = writeTaggedJpeg(dir / "plain.jpg", Tags{});
    MetadataParams set = keeping(true, true, true, true, true);
    set.write.date.mode = MetadataDateParams::Mode::set;
    set.write.date.setDate = "2024:05:06 07:08:09";
    const FormatCase& jpeg = test::sevenFormats().front();
    // dataset 2:60 (time created) and 2:63 (digitisation time), then the length and the text.
    auto dataSet = [](std::uint8_t number, const std::string& text) {
        // 1C opens a dataset, 02 is the record, then come the number and a two-byte length whose
        // high byte is fixed at zero. Because the length is part of the search, "070809" is looked
        // for with length 6 and can't match the start of "070809+0000", which has length 11.
        // Without it the test would pass on the very output it is meant to catch.
        return std::string{0x1C, 0x02, char(number), 0x00, char(text.size())} + text;
    };
    // The raw file is searched instead of reading it back through Exiv2, whose time value holds
    // the offset as numbers and so can't tell a missing offset from zero.
    Bytes bytes = exportedBytes(jpeg, source, set);
    std::string file(bytes.begin(), bytes.end());
    EXPECT_TRUE(contains(file, dataSet(0x3C, "070809")));
    EXPECT_TRUE(contains(file, dataSet(0x3F, "070809")));
    // 3E is 2:62, the digitisation date, which goes with the time in 2:63.
    EXPECT_TRUE(contains(file, dataSet(0x3E, "20240506")));

    set.write.date.timeZone = "+02:00";
    bytes = exportedBytes(jpeg, source, set);
    file.assign(bytes.begin(), bytes.end());
    // With a known zone the same datasets must carry the offset, written without a colon, so their
    // length grows from 6 to 11.
    EXPECT_TRUE(contains(file, dataSet(0x3C, "070809+0200")));
    EXPECT_TRUE(contains(file, dataSet(0x3F, "070809+0200")));
}

// A source's IPTC time stored without an offset keeps none; one with an offset keeps it.
TEST(IptcTimes, ASourceTimeWithoutOffsetStaysWithout) {
    test::ScratchDir dir;
    auto dataSet = [](std::uint8_t number, const std::string& text) {
        return std::string{0x1C, 0x02, char(number), 0x00, char(text.size())} + text;
    };
    const std::pair<const char*, const char*> cases[] = {{"143000", "143000"}, {"14:30:00+02:00", "143000+0200"}};
    for (auto [stored, written] : cases) {
        SCOPED_TRACE(stored);
        Tags tags;
        tags.iptc = [&](Exiv2::IptcData& i) {
            i["Iptc.Application2.DateCreated"] = "2023-07-14";
            Exiv2::StringValue raw(stored);   // as older programs wrote it, byte for byte
            // Six characters mean a time without an offset. Adding it as a plain string value
            // keeps Exiv2 from parsing it as a time and writing it out again in its own form,
            // offset included. The other case is assigned as usual and does go through that
            // parsing.
            if (std::string(stored).size() == 6) i.add(Exiv2::IptcKey("Iptc.Application2.TimeCreated"), &raw);
            else i["Iptc.Application2.TimeCreated"] = stored;
        };
        const fs::path source = writeTaggedJpeg(dir / "old.jpg", tags);
        for (const FormatCase& format : test::sevenFormats()) {
            // A format without IPTC has no dataset to search for.
            if (!format.carriesIPTC) continue;
            SCOPED_TRACE(format.name);
            const Bytes bytes = exportedBytes(format, source, keeping(true, true, true, true, true));
            EXPECT_TRUE(contains(std::string(bytes.begin(), bytes.end()), dataSet(0x3C, written)));
        }
    }
    // A TIFF source keeps its record in its IPTC tag.
    auto tiff = tiffData(outputImage(), 1, parseJson(R"({"{IPTC}": {"DateCreated": "20230714", "TimeCreated": "143000"}})"));
    ASSERT_TRUE(tiff);
    test::writeFile(dir / "old.tif", std::string(tiff->begin(), tiff->end()));
    // Reading adds the colons but no offset: "143000" becomes "14:30:00" and not "14:30:00+00:00".
    EXPECT_EQ(readImageProperties(dir / "old.tif")["{IPTC}"].value("TimeCreated", ""), "14:30:00");
}

// A phone's HEIC: its Exif block begins with the offset to the TIFF header, here past the "Exif"
// marker phones put first; the XMP is a mime block.
TEST(HeifSources, ExifAndXmpAreReadThroughLibheif) {
    test::ScratchDir dir;
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Apple";
    exif["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00";
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::bigEndian, exif);
    // The first four bytes are a big-endian 6, the length of the "Exif" marker with its two zeros
    // that a reader must skip to reach the TIFF header. The count of 10 has to be given, because
    // the text begins with a zero byte and would otherwise end up empty.
    std::string block = std::string("\0\0\0\6Exif\0\0", 10) + std::string(tiff.begin(), tiff.end());
    const std::string packet = test::xmpPacket(R"(<xmp:Rating>5</xmp:Rating>)");

    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    // Needs a libheif that has an HEVC encoder available; without one the test stops here.
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_image* picture = nullptr;
    ASSERT_EQ(heif_image_create(8, 8, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code, heif_error_Ok);
    heif_image_add_plane(picture, heif_channel_interleaved, 8, 8, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    // A row has 8 pixels of 3 bytes, so 24 bytes are filled. Rows are found through the stride, as
    // libheif may pad them to more than 24.
    for (int y = 0; y < 8; ++y) std::fill(plane + y * stride, plane + y * stride + 24, std::uint8_t(90));
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(context.get(), picture, encoder, nullptr, &handle).code, heif_error_Ok);
    // Metadata is attached to an encoded image, so this has to come after the encode that yields
    // the handle and before the file is written.
    heif_context_add_generic_metadata(context.get(), handle, block.data(), int(block.size()), "Exif", nullptr);
    heif_context_add_XMP_metadata(context.get(), handle, packet.data(), int(packet.size()));
    const fs::path path = dir / "phone.heic";
    ASSERT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
    heif_image_handle_release(handle);
    heif_image_release(picture);
    heif_encoder_release(encoder);

    const PropertyDict properties = readImageProperties(path);
    EXPECT_EQ(properties["{TIFF}"].value("Make", ""), "Apple");
    EXPECT_EQ(properties["{Exif}"].value("DateTimeOriginal", ""), "2023:07:14 18:30:00");
    EXPECT_EQ(properties["{XMP}"].value("Xmp.xmp.Rating", ""), "5");
}

// Damaged JPEG XL containers give nothing and are never read past their end.
TEST(JpegXLSources, DamagedContainersGiveNothing) {
    test::ScratchDir dir;
    // The explicit length of 12 keeps the leading zero bytes, which would otherwise end the string
    // at once. With the signature intact the file is recognised as a container, and its damaged
    // box is what gets tested.
    const std::string jxlSignature("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12);
    // The first box claims almost 4 GB but has three bytes of content. In the second, size 1
    // announces a 64-bit size so large that adding it to the content's position, 28, would wrap
    // round to 12. The third claims 4 bytes, less than its own 8-byte header, so subtracting the
    // header would go below zero. "Exif" stands in a literal of its own because its E would
    // otherwise be read as part of the hex escape.
    const std::pair<const char*, std::string> cases[] = {
        {"box past the end", jxlSignature + std::string("\xFF\xFF\xFF\xF0" "Exif", 8) + "abc"},
        {"large size past the end", jxlSignature + std::string("\0\0\0\x01xml \xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0", 16)},
        {"size below its header", jxlSignature + std::string("\0\0\0\x04" "Exif", 8)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The name has no extension, so the content alone can tell what kind of file this is.
        test::writeFile(dir / "damaged", bytes);
        EXPECT_FALSE(nestedDict(readImageProperties(dir / "damaged"), "{TIFF}"));
    }
}

} // namespace
} // namespace pluff
