// Metadata from files tagged the way cameras, phones, editors and Windows tag them, through the
// policy and the writer into all seven formats, read back as other programs read them.

#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include "tests/PluffCore/Metadata/MetadataReadBack.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::FormatCase;
using test::ReadBack;

// ---- Fixtures: exiv2 writes the tags into a small JPEG ----------------------------------------

void setBytes(Exiv2::ExifData& exif, const char* key, const std::string& bytes) {
    Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()),
                           Exiv2::invalidByteOrder, Exiv2::unsignedByte);
    exif.add(Exiv2::ExifKey(key), &value);
}

// Windows' XP tags: UCS-2 little-endian with a terminating zero.
std::string ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out + std::string(2, '\0');
}

std::string xmpPacket(const std::string& body) {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/")"
           R"( xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/")"
           R"( xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:lr="http://ns.adobe.com/lightroom/1.0/")"
           R"( xmlns:aux="http://ns.adobe.com/exif/1.0/aux/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/")"
           R"( xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#")"
           R"( xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#")"
           R"( xmlns:Iptc4xmpCore="http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/")"
           R"( xmlns:Iptc4xmpExt="http://iptc.org/std/Iptc4xmpExt/2008-02-29/")"
           R"( xmlns:mwg-rs="http://www.metadataworkinggroup.com/schemas/regions/")"
           R"( xmlns:stArea="http://ns.adobe.com/xmp/sType/Area#" xmlns:stDim="http://ns.adobe.com/xap/1.0/sType/Dimensions#">)" +
           body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

struct Tags {
    std::function<void(Exiv2::ExifData&)> exif = [](Exiv2::ExifData&) {};
    std::function<void(Exiv2::IptcData&)> iptc = [](Exiv2::IptcData&) {};
    std::string xmpBody;   // inside rdf:Description
};

fs::path writeTaggedJpeg(const fs::path& path, const Tags& tags) {
    Image image = test::makeImage(16, 12, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x * 12), std::uint8_t(y * 16), 90, 255};
    });
    auto plain = jpegData(image, 0.9, false, {});
    test::writeFile(path, std::string(plain->begin(), plain->end()));
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    tags.exif(file->exifData());
    tags.iptc(file->iptcData());
    if (!tags.xmpBody.empty()) {
        file->setXmpPacket(xmpPacket(tags.xmpBody));
        file->writeXmpFromPacket(true);
    }
    file->writeMetadata();
    return path;
}

// A camera file as an editor and Windows leave it: every group filled, in Exif, IPTC and XMP.
Tags cameraTags() {
    Tags t;
    t.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Acme";
        e["Exif.Image.Model"] = "X1";
        e["Exif.Image.CameraSerialNumber"] = "CSN-42";
        e["Exif.Photo.BodySerialNumber"] = "BSN-1";
        e["Exif.Photo.LensSerialNumber"] = "LSN-7";
        e["Exif.Image.Artist"] = "Ann Author";
        e["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00";
        e["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        e["Exif.GPSInfo.GPSLatitude"] = "51/1 30/1 2646/100";
        e["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        e["Exif.GPSInfo.GPSLongitude"] = "0/1 7/1 3990/100";
        e["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        setBytes(e, "Exif.Image.XPAuthor", ucs2("Ann Author"));
        setBytes(e, "Exif.Image.XPTitle", ucs2("Tower"));
        setBytes(e, "Exif.Image.XPComment", ucs2("Nice"));
        setBytes(e, "Exif.Image.XPKeywords", ucs2("tower;secret"));
        setBytes(e, "Exif.Image.XPSubject", ucs2("Subject"));
    };
    t.iptc = [](Exiv2::IptcData& i) {
        i["Iptc.Envelope.CharacterSet"] = "\x1b%G";
        i["Iptc.Application2.Keywords"] = "secret";
        i["Iptc.Application2.City"] = "London";
        i["Iptc.Application2.Byline"] = "Ann Author";
    };
    t.xmpBody = R"(<xmp:Rating>4</xmp:Rating><aux:SerialNumber>BSN-1</aux:SerialNumber>)"
                R"(<photoshop:City>London</photoshop:City><photoshop:DateCreated>2023-07-14T18:30:00</photoshop:DateCreated>)"
                R"(<exif:GPSLongitude>0,7.665W</exif:GPSLongitude>)"
                R"(<dc:creator><rdf:Seq><rdf:li>Ann Author</rdf:li></rdf:Seq></dc:creator>)"
                R"(<dc:subject><rdf:Bag><rdf:li>secret</rdf:li></rdf:Bag></dc:subject>)"
                R"(<lr:hierarchicalSubject><rdf:Bag><rdf:li>places|secret</rdf:li></rdf:Bag></lr:hierarchicalSubject>)"
                R"(<pdf:Keywords>secret</pdf:Keywords>)";
    return t;
}

enum class Group { location, camera, dateTime, author, other };

struct Marker {
    const char* key;
    Group group;
    bool keyword = false;
};

// The tags of `cameraTags` by the group a user expects each in.
const std::vector<Marker>& cameraMarkers() {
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
    };
    return markers;
}

// ---- The pipeline of the render-and-encode step ----------------------------------------------

Image outputImage() { return test::solidImage(8, 6, {40, 120, 200, 255}); }

ReadBack exported(const FormatCase& format, const fs::path& source, const MetadataParams& params,
                  const MetadataValues& values = {}) {
    const PropertyDict properties = readImageProperties(source);
    const bool limitsIPTC = std::string(format.name) == "jpeg" || std::string(format.name) == "tiff";
    const PropertyDict metadata =
        params.writingValues(params.processMetadata(properties, false), properties, values, false, limitsIPTC);
    auto bytes = format.encode(outputImage(), metadata);
    if (!bytes) {
        ADD_FAILURE() << "the encode failed";
        return {};
    }
    return test::readBack(*bytes);
}

MetadataParams keeping(bool gps, bool camera, bool dateTime, bool author, bool other) {
    MetadataParams p;
    p.keep(gps, camera, dateTime, author, other);
    return p;
}

std::set<std::string> heldMarkers(const ReadBack& r, const std::vector<Marker>& markers) {
    std::set<std::string> held;
    for (const auto& m : markers)
        if (test::holds(r, m.key)) held.insert(m.key);
    return held;
}

bool anyPosition(const ReadBack& r) {
    for (const auto& datum : r.exif)
        if (datum.groupName() == "GPSInfo" && datum.tagName() != "GPSVersionID") return true;
    for (const auto& datum : r.xmp)
        if (datum.key().find("GPSL") != std::string::npos || datum.key().find("GPSAltitude") != std::string::npos)
            return true;
    return false;
}

class TaggedFiles : public ::testing::TestWithParam<FormatCase> {
protected:
    test::ScratchDir dir;
};

// regression: serials and the Windows author tag survived with the camera and author groups off.
TEST_P(TaggedFiles, EachSwitchKeepsExactlyItsGroup) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    struct Combination {
        const char* name;
        MetadataParams params;
        std::set<Group> kept;
    };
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
        for (const auto& m : cameraMarkers())
            if (c.kept.count(m.group) && (GetParam().carriesIPTC || std::string(m.key).rfind("Iptc.", 0) != 0))
                expected.insert(m.key);
        const ReadBack r = exported(GetParam(), source, c.params);
        EXPECT_EQ(heldMarkers(r, cameraMarkers()), expected);
        if (!c.kept.count(Group::location)) EXPECT_FALSE(anyPosition(r));
    }
}

// regression: only IPTC keywords were removed; XMP, Lightroom's and Windows' keywords stayed.
TEST_P(TaggedFiles, RemovingKeywordsLeavesNoKeywordAnywhere) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    MetadataParams keepAll = keeping(true, true, true, true, true);
    keepAll.write.keywordsMode = MetadataWriteParams::KeywordsMode::remove;
    const ReadBack r = exported(GetParam(), source, keepAll);
    for (const auto& m : cameraMarkers())
        EXPECT_EQ(test::holds(r, m.key), !m.keyword && (GetParam().carriesIPTC || std::string(m.key).rfind("Iptc.", 0) != 0))
            << m.key;
    std::string everything;
    for (const auto& d : r.xmp) everything += d.toString();
    for (const auto& d : r.iptc) everything += d.toString();
    EXPECT_EQ(everything.find("secret"), std::string::npos) << everything;
}

double degreesOf(const ReadBack& r, const char* key) {
    auto it = r.exif.findKey(Exiv2::ExifKey(key));
    if (it == r.exif.end() || it->count() != 3) return NAN;
    return it->toFloat(0) + it->toFloat(1) / 60 + it->toFloat(2) / 3600;
}

// regression: a position kept only in XMP (as editors leave it) went out exact under
// "approximate", altitude and all.
TEST_P(TaggedFiles, ApproximateRoundsAPositionKeptOnlyInXmp) {
    Tags xmpOnly;
    xmpOnly.xmpBody = R"(<exif:GPSLatitude>51,30.441N</exif:GPSLatitude><exif:GPSLongitude>0,7.6656W</exif:GPSLongitude>)"
                      R"(<exif:GPSAltitude>3500/100</exif:GPSAltitude><photoshop:City>London</photoshop:City>)"
                      R"(<xmp:Rating>4</xmp:Rating>)";
    const fs::path source = writeTaggedJpeg(dir / "edited.jpg", xmpOnly);

    MetadataParams keepAll = keeping(true, true, true, true, true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::approximate;
    ReadBack r = exported(GetParam(), source, keepAll);
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLatitude"), 51.51, 1e-5);
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLongitude"), 0.13, 1e-5);
    EXPECT_EQ(test::exifText(r, "Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_FALSE(test::holds(r, "Exif.GPSInfo.GPSAltitude"));
    for (const auto& datum : r.xmp) EXPECT_EQ(datum.key().find("GPS"), std::string::npos) << datum.key();
    EXPECT_EQ(test::xmpText(r, "Xmp.photoshop.City"), "London") << "a city is coarser than the rounding";

    // With the location removed there is nothing to approximate: no position at all.
    MetadataParams noLocation = keeping(false, true, true, true, true);
    noLocation.write.location.mode = MetadataLocationParams::Mode::approximate;
    r = exported(GetParam(), source, noLocation);
    EXPECT_FALSE(anyPosition(r));
    EXPECT_FALSE(test::holds(r, "Xmp.photoshop.City"));
    EXPECT_EQ(test::xmpText(r, "Xmp.xmp.Rating"), "4");
}

// regression: a set position stood beside the old place's city and country.
TEST_P(TaggedFiles, ASetPositionReplacesTheOldPlace) {
    const fs::path source = writeTaggedJpeg(dir / "camera.jpg", cameraTags());
    MetadataParams keepAll = keeping(true, true, true, true, true);
    keepAll.write.location.mode = MetadataLocationParams::Mode::set;
    keepAll.write.location.text = "-33.9249, 18.4241";
    ReadBack r = exported(GetParam(), source, keepAll);
    EXPECT_NEAR(degreesOf(r, "Exif.GPSInfo.GPSLatitude"), 33.9249, 1e-4);
    EXPECT_EQ(test::exifText(r, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    for (const char* key : {"Iptc.Application2.City", "Xmp.photoshop.City", "Xmp.exif.GPSLongitude"})
        EXPECT_FALSE(test::holds(r, key)) << key;

    keepAll.write.location.fillsPlaceNames = true;
    MetadataValues values;
    values.placeNames = MetadataPlaceNames{"Cape Town", std::nullopt, "South Africa", "ZA"};
    r = exported(GetParam(), source, keepAll, values);
    if (GetParam().carriesIPTC) EXPECT_EQ(test::iptcText(r, "Iptc.Application2.City"), "Cape Town");
}

INSTANTIATE_TEST_SUITE_P(Metadata, TaggedFiles, ::testing::ValuesIn(test::sevenFormats()), test::formatCaseName);

} // namespace
} // namespace pluff
