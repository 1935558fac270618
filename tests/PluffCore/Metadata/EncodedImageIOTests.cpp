/*
 * Checks that metadata handed to the encoders as a property dictionary can be read back from the
 * finished bytes, and that unwanted metadata stays out. The parameterised tests filter a fixed
 * source, write preset values into it, encode a tiny image in several formats and parse the result
 * with exiv2. The others call the EncodedImageIO helpers directly, on encoder output or on small
 * hand-built JPEG, PNG, WebP and TIFF byte sequences. Two tests run encoders on eight threads,
 * since exiv2's XMP toolkit is state shared by the whole process.
 */
#include "PluffCore/Base/Error.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Metadata/EncodedImageIO.h"
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/MetadataParams.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include "tests/PluffCore/Metadata/MetadataReadBack.h"
#include "tests/PluffCore/Metadata/TaggedFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pluff;
using test::exifText;
using test::readBack;
using test::ReadBack;
using test::xmpText;

namespace {

// Builds 8 × 6 RGBA pixels that are the same on every call, so files from separate calls can be
// compared byte for byte. The byte index i runs from 0 to 188, so red wraps past 255 (i = 88 gives
// 264, stored as 8) while blue falls from 255 to 67. With alpha on, the opacity is simply i: the
// first pixel is fully transparent and none is opaque, so an encoder can't treat the image as
// solid.
Image testImage(bool alpha) {
    std::vector<std::uint8_t> pixels(8 * 6 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(i * 3);
        pixels[i + 1] = 120;
        pixels[i + 2] = std::uint8_t(255 - i);
        pixels[i + 3] = alpha ? std::uint8_t(i % 255) : 255;
    }
    return Image::fromPixels(pixels, PixelSize{8, 6});
}

// Stands for a camera file that states its facts more than once. The position is in {GPS} and
// again in {XMP} (48.8584 degrees is 48 degrees 51.504 minutes), and the 4000 pixel width is in
// {Exif} and {XMP}. A filter that cleans only one of the places is therefore caught. The width
// also differs from the 8 pixels of the test image, so a copied size can't pass for a real one.
PropertyDict sourceProperties() {
    return parseJson(R"({
      "{TIFF}": {"Make": "Acme", "Model": "X1"},
      "{Exif}": {"DateTimeOriginal": "2020:01:01 00:00:00", "BodySerialNumber": "SN1", "PixelXDimension": 4000,
                 "PixelYDimension": 3000, "ExposureTime": 0.01, "FNumber": 2.8, "ISOSpeedRatings": [200]},
      "{GPS}": {"Latitude": 48.8584, "LatitudeRef": "N", "Longitude": 2.2945, "LongitudeRef": "E", "Altitude": 35},
      "{IPTC}": {"Keywords": ["tower"], "City": "Paris"},
      "ThumbnailImages": [{"Width": 160}],
      "{XMP}": {"Xmp.exif.GPSLatitude": "48,51.504N", "Xmp.exif.GPSLongitude": "2,17.67E",
                "Xmp.dc.subject": ["tower"], "Xmp.exif.PixelXDimension": "4000"}
    })");
}

// What the export step hands an encoder: the source filtered and the preset's values written.
PropertyDict exported(const MetadataParams& params) {
    MetadataValues values;
    // A fixed year makes "© {{year}} Ann" come out as "© 2024 Ann" whenever the tests run.
    values.year = 2024;
    PropertyDict source = sourceProperties();
    // The source goes in twice: filtered, as the dictionary to write into, and whole, as the
    // reference for the values.
    return params.writingValues(params.processMetadata(source, false), source, values, false, false);
}

// Keeps everything from the source and also writes each value the tests look for, so written
// values have to replace kept ones: the position moves from Paris to 51.5074, -0.1278 and the date
// from 2020 to 2024.
MetadataParams writingEverything() {
    MetadataParams p;
    p.keep(true, true, true, true, true);
    p.setMode(MetadataMode::custom);
    p.write.creator = "Ann Émile";
    p.write.copyright = "© {{year}} Ann";
    p.write.website = "https://example.com/ann";
    p.write.date.mode = MetadataDateParams::Mode::set;
    p.write.date.setDate = "2024:05:06 07:08:09";
    p.write.date.timeZone = "+02:00";
    p.write.location.mode = MetadataLocationParams::Mode::set;
    p.write.location.text = "51.5074, -0.1278";
    return p;
}

// Differs from keeping everything only in the first argument, the one for location. No values are
// written, so a position in the output could only come from the source.
MetadataParams withoutLocation() {
    MetadataParams p;
    p.keep(false, true, true, true, true);
    return p;
}

// The parameter is one format case: its encode function turns an image and a dictionary into
// optional bytes, and statesPixelSize says whether that format's Exif must give the pixel width.
class EncodedMetadata : public ::testing::TestWithParam<test::FormatCase> {};

TEST_P(EncodedMetadata, WrittenValuesReadBack) {
    auto bytes = GetParam().encode(testImage(false), exported(writingEverything()));
    ASSERT_TRUE(bytes);
    ReadBack r = readBack(*bytes);
    EXPECT_EQ(exifText(r, "Exif.Image.Artist"), "Ann Émile");
    EXPECT_EQ(exifText(r, "Exif.Image.Copyright"), "© 2024 Ann");
    EXPECT_EQ(exifText(r, "Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:09");
    EXPECT_EQ(exifText(r, "Exif.Photo.OffsetTimeOriginal"), "+02:00");
    EXPECT_EQ(exifText(r, "Exif.GPSInfo.GPSLatitudeRef"), "N");
    // Exif stores the size of an angle without a sign, so the negative longitude -0.1278 shows
    // only as the reference W.
    EXPECT_EQ(exifText(r, "Exif.GPSInfo.GPSLongitudeRef"), "W");
    auto lat = r.exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"));
    ASSERT_NE(lat, r.exif.end());
    // The latitude is three rationals: degrees, minutes and seconds. 51.5074 is 51 degrees, 30
    // minutes and 26.64 seconds, and adding 30/60 and 26.64/3600 gives the decimal back. The
    // tolerance of 1e-5 degrees, about 0.036 seconds, leaves room for rounding in the stored
    // fractions.
    EXPECT_NEAR(lat->toFloat(0) + lat->toFloat(1) / 60 + lat->toFloat(2) / 3600, 51.5074, 1e-5);
    EXPECT_EQ(xmpText(r, "Xmp.xmpRights.WebStatement"), "https://example.com/ann");
    // The set date and the time zone are separate preset fields. Exif keeps them in two tags,
    // while XMP joins them into one ISO 8601 value.
    EXPECT_EQ(xmpText(r, "Xmp.xmp.CreateDate"), "2024-05-06T07:08:09+02:00");
    EXPECT_NE(xmpText(r, "Xmp.dc.creator").find("Ann Émile"), std::string::npos);
    // A source thumbnail would show the picture as it was before export. Its tags would sit in
    // exiv2's Thumbnail group, or as a JPEGInterchangeFormat offset in the main image directory,
    // so both places are checked.
    for (const auto& datum : r.exif) EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
    EXPECT_EQ(r.exif.findKey(Exiv2::ExifKey("Exif.Image.JPEGInterchangeFormat")), r.exif.end());
    // The size the file states is its own, never the source's (nor 1 × 1).
    std::string width = exifText(r, "Exif.Photo.PixelXDimension");
    if (GetParam().statesPixelSize) {
        EXPECT_EQ(width, "8");
    } else {
        EXPECT_TRUE(width.empty() || width == "8") << width;
    }
    EXPECT_EQ(xmpText(r, "Xmp.exif.PixelXDimension"), "");
}

TEST_P(EncodedMetadata, LocationOffLeavesNoPosition) {
    auto bytes = GetParam().encode(testImage(true), exported(withoutLocation()));
    ASSERT_TRUE(bytes);
    ReadBack r = readBack(*bytes);
    for (const auto& datum : r.exif) EXPECT_NE(datum.groupName(), "GPSInfo") << datum.key();
    for (const auto& datum : r.xmp) EXPECT_EQ(datum.key().find("GPS"), std::string::npos) << datum.key();
    // Finding the make proves that metadata was written at all. Without this line, a file with no
    // metadata would pass both loops above.
    EXPECT_EQ(exifText(r, "Exif.Image.Make"), "Acme");
}

TEST_P(EncodedMetadata, KeptSourceXmpIsCarriedWithoutWrittenValues) {
    PropertyDict d = parseJson(R"({"{TIFF}": {"Artist": "Ann"},
                                   "{XMP}": {"Xmp.dc.subject": ["tower"], "Xmp.xmp.Rating": "4"}})");
    auto bytes = GetParam().encode(testImage(false), d);
    ASSERT_TRUE(bytes);
    ReadBack r = readBack(*bytes);
    EXPECT_EQ(xmpText(r, "Xmp.dc.subject"), "tower");
    EXPECT_EQ(xmpText(r, "Xmp.xmp.Rating"), "4");
    // The second encode uses the same dictionary with only this flag added, so the flag alone
    // accounts for the rating being gone.
    d[std::string(kCGImageMetadataShouldExcludeXMP)] = true;
    r = readBack(*GetParam().encode(testImage(false), d));
    EXPECT_EQ(xmpText(r, "Xmp.xmp.Rating"), "") << "excluded source XMP is not carried";
}

// Runs each TEST_P above once per format case. These appear under "Metadata/EncodedMetadata",
// while the plain TESTs that share the suite name appear under "EncodedMetadata", so a test filter
// has to cover both.
INSTANTIATE_TEST_SUITE_P(Metadata, EncodedMetadata, ::testing::ValuesIn(test::sevenFormats()), test::formatCaseName);

TEST(EncodedMetadata, RedactedImagesCarryNoSourceXmpOrThumbnail) {
    MetadataParams p;
    p.setEnabled(true);
    PropertyDict source = sourceProperties();
    // Passing true here, where exported() passes false, asks for the redacted form. The GPS
    // position in the source XMP must then be gone, although nothing in the params turns location
    // off.
    PropertyDict dict = p.processMetadata(source, true);
    auto bytes = jpegData(testImage(false), 0.8, false, dict);
    ASSERT_TRUE(bytes);
    ReadBack r = readBack(*bytes);
    EXPECT_EQ(xmpText(r, "Xmp.exif.GPSLatitude"), "");
    for (const auto& datum : r.exif) EXPECT_NE(datum.groupName(), "Thumbnail");
    // The flags are instructions, never written as keys.
    auto packet = EncodedImageIO::writtenXMP(dict);
    // No packet at all is also a pass. What matters is that the exclusion flag never turns up as
    // text inside one.
    EXPECT_TRUE(!packet || packet->find("ExcludeXMP") == std::string::npos);
}

TEST(EncodedMetadata, TransparentLosslessWebPFlagsAndOrder) {
    auto bytes = webpData(testImage(true), 1, true, exported(writingEverything()));
    ASSERT_TRUE(bytes);
    auto chunks = EncodedImageIO::webPChunks(*bytes);
    ASSERT_TRUE(chunks);
    std::vector<std::string> types;
    for (const auto& c : *chunks) types.push_back(c.type);
    // The WebP container fixes this order: the extended header first, then the image data, then
    // Exif and XMP. Chunk names are four bytes long, hence the trailing space in "XMP ".
    EXPECT_EQ(types, (std::vector<std::string>{"VP8X", "VP8L", "EXIF", "XMP "}));
    // The first payload byte of VP8X holds the feature flags: 0x10 for alpha, 0x08 for Exif and
    // 0x04 for XMP, which add up to 0x1C. The colour profile bit, 0x20, stays clear because the
    // file has no ICCP chunk. Flags and chunks have to agree, so adding a chunk type means
    // changing both expectations.
    EXPECT_EQ(chunks->front().payload[0], 0x1C);
    EXPECT_EQ(EncodedImageIO::webPCanvasSize(*chunks), (std::pair<std::int64_t, std::int64_t>{8, 6}));
}

TEST(EncodedMetadata, EmptyDictionaryWritesNothing) {
    auto plain = jpegData(testImage(false), 0.8, false, makePropertyDict());
    ASSERT_TRUE(plain);
    // With nothing to write, the very same bytes must come back, not merely an equivalent JPEG.
    EXPECT_EQ(EncodedImageIO::addingMetadata(CompressionFormat::jpeg, *plain, makePropertyDict()), *plain);
    EXPECT_EQ(EncodedImageIO::exifData(makePropertyDict()), std::nullopt);
    EXPECT_EQ(EncodedImageIO::writtenXMP(makePropertyDict()), std::nullopt);
}

TEST(EncodedMetadata, XmpPlaceholdersBecomeProperties) {
    PropertyDict d = makePropertyDict();
    d[std::string(MetadataParams::webStatementKey)] = "https://example.com";
    d[std::string(MetadataParams::xmpDateKey)] = "2024-05-06T07:08:09";
    auto packet = EncodedImageIO::writtenXMP(d);
    ASSERT_TRUE(packet);
    EXPECT_NE(packet->find("WebStatement"), std::string::npos);
    EXPECT_NE(packet->find("photoshop:DateCreated"), std::string::npos);
    EXPECT_NE(packet->find("xmp:CreateDate"), std::string::npos);
    // The placeholder keys start with PluffXMP. They tell the writer which real properties to fill
    // and must not reach the packet under their own names.
    EXPECT_EQ(packet->find("PluffXMP"), std::string::npos);
    d[std::string(MetadataParams::webStatementKey)] = "";
    d[std::string(MetadataParams::xmpDateKey)] = "";
    EXPECT_EQ(EncodedImageIO::writtenXMP(d), std::nullopt);
}

} // namespace

namespace {

// Gives a dictionary whose single entry is the web statement placeholder, so any packet in the
// output must come from that written value.
PropertyDict webStatementOnly(std::string website) {
    PropertyDict d = makePropertyDict();
    d[std::string(MetadataParams::webStatementKey)] = std::move(website);
    return d;
}

Bytes smallJPEG() {
    // Start, a JFIF segment, two XMP segments, a quantisation table, then the scan.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
    for (const char* packet : {"<old1/>", "<old2/>"}) {
        // The identifier at the start of the payload is what marks an APP1 segment as XMP. Exif
        // uses the same 0xE1 marker, so without it these segments would not count as old packets.
        Bytes payload(EncodedImageIO::jpegXMPIdentifier.begin(), EncodedImageIO::jpegXMPIdentifier.end());
        payload.insert(payload.end(), packet, packet + std::strlen(packet));
        auto segment = EncodedImageIO::jpegApplicationSegment(0xE1, {}, payload);
        out.insert(out.end(), segment->begin(), segment->end());
    }
    // Segment lengths count their own two bytes: the table's length of 4 covers two bytes of data,
    // and the scan header's length of 2 means it is empty. One byte of scan data and the end
    // marker follow. That is enough for code that walks segments, though no decoder could draw it.
    for (std::uint8_t b : {0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9}) out.push_back(b);
    return out;
}

TEST(WrittenXmpInJpeg, TwoOldSegmentsBecomeOneNew) {
    const Bytes out = EncodedImageIO::addingWrittenXMP(webStatementOnly("https://example.com"), smallJPEG());
    auto segment = EncodedImageIO::jpegSegment(0xE1, EncodedImageIO::jpegXMPIdentifier, out);
    ASSERT_TRUE(segment);
    const std::string text(segment->begin(), segment->end());
    EXPECT_NE(text.find("https://example.com"), std::string::npos);
    // The search covers the whole file and the prefix fits both old packets, so a leftover second
    // one is caught even though jpegSegment returns a single segment.
    EXPECT_EQ(std::string(out.begin(), out.end()).find("<old"), std::string::npos);
    // Bytes 0 and 1 are the start marker, so bytes 2 and 3 are the marker of the first segment.
    // The new packet has to go in after the JFIF segment, not before it.
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xE0) << "JFIF stays first";
}

TEST(WrittenXmpInJpeg, InputComesBackWhenNothingFits) {
    const Bytes file = smallJPEG();
    // A JPEG segment states its length in two bytes, so it holds at most 65533 bytes of data. An
    // address of over 70000 characters can't fit, and the file then comes back whole, old packets
    // included, rather than half edited.
    EXPECT_EQ(EncodedImageIO::addingWrittenXMP(webStatementOnly("https://example.com/" + std::string(70000, 'a')), file),
              file)
        << "a packet too long for one segment";
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EQ(EncodedImageIO::addingWrittenXMP(webStatementOnly("https://example.com"), gif), gif);
    PropertyDict empty = webStatementOnly("");
    empty[std::string(MetadataParams::xmpDateKey)] = "";
    EXPECT_EQ(EncodedImageIO::addingWrittenXMP(empty, file), file);
    PropertyDict noPlaceholder = makePropertyDict();
    noPlaceholder["{TIFF}"] = {{"Artist", "Ann"}};
    EXPECT_EQ(EncodedImageIO::addingWrittenXMP(noPlaceholder, file), file) << "only written values add a packet";
}

TEST(WrittenXmpInJpeg, DateLandsTwice) {
    PropertyDict d = makePropertyDict();
    d[std::string(MetadataParams::xmpDateKey)] = "2024-05-06T07:08:09";
    auto packet = EncodedImageIO::writtenXMP(d);
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0);
    EXPECT_EQ(xmp["Xmp.photoshop.DateCreated"].toString(), "2024-05-06T07:08:09");
    EXPECT_EQ(xmp["Xmp.xmp.CreateDate"].toString(), "2024-05-06T07:08:09");
    // Uses findKey because operator[] on exiv2's XmpData adds a missing key, which would make the
    // property exist just by asking for it.
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.xmpRights.WebStatement")), xmp.end());
}

TEST(PngCreationTime, NeedsTheWrittenDatePlaceholder) {
    Bytes file(std::begin(EncodedImageIO::pngSignature), std::end(EncodedImageIO::pngSignature));
    // The 13 header bytes describe a 1 × 1 image with 8 bits per channel and RGBA colour. There is
    // no image data chunk, so adding the creation time must work from the chunk structure alone.
    EncodedImageIO::appendPNGChunk(file, "IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    EncodedImageIO::appendPNGChunk(file, "IEND", {});
    PropertyDict d = makePropertyDict();
    d["{PNG}"] = {{"CreationTime", "2024-05-02T10:00:00"}};
    // A creation time in {PNG} alone may simply have come from the source. It is written only once
    // the date placeholder shows that a date was set for this export.
    EXPECT_EQ(EncodedImageIO::addingPNGCreationTime(d, file), file);
    d[std::string(MetadataParams::xmpDateKey)] = "2024-05-02T10:00:00";
    const Bytes dated = EncodedImageIO::addingPNGCreationTime(d, file);
    // The explicit length is 13 for the keyword, 1 for the zero byte and 19 for the date. Without
    // it the string would stop at the zero byte. The literal is split because "\0" followed
    // directly by "20" would be read as one octal escape.
    EXPECT_NE(std::string(dated.begin(), dated.end()).find(std::string("Creation Time\0" "2024-05-02T10:00:00", 33)),
              std::string::npos);
}

TEST(WebPMetadata, FilesWithoutImageDataComeBack) {
    // A well-formed container with only a colour profile: 14 is 4 bytes for "WEBP", 8 for the
    // chunk header, 1 of data and 1 of padding to an even length. It is turned down for its
    // missing image chunk, not for broken sizes.
    const Bytes noImage{'R', 'I', 'F', 'F', 14, 0, 0, 0, 'W', 'E', 'B', 'P', 'I', 'C', 'C', 'P', 1, 0, 0, 0, 9, 0};
    EXPECT_EQ(EncodedImageIO::applyingWebPMetadata(webStatementOnly("https://example.com"), noImage), noImage);
    const Bytes notWebP{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    EXPECT_EQ(EncodedImageIO::applyingWebPMetadata(webStatementOnly("https://example.com"), notWebP), notWebP);
}

TEST(JpegXLExif, PayloadStartsWithTheOffset) {
    PropertyDict d = makePropertyDict();
    d["{TIFF}"] = {{"Artist", "Ann"}};
    auto payload = EncodedImageIO::jpegXLExif(d, EncodedImageIO::PixelSize64{8, 6});
    ASSERT_TRUE(payload);
    // JPEG XL puts a four-byte offset to the TIFF header in front of the Exif data. Zero means the
    // header follows at once, so byte 4 is the first letter of the "II" byte order mark.
    EXPECT_EQ(Bytes(payload->begin(), payload->begin() + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ((*payload)[4], 'I');
    EXPECT_EQ(EncodedImageIO::jpegXLExif(makePropertyDict()), std::nullopt);
    // After the six-byte prefix comes a bare TIFF header whose directory offset, 8, points just
    // past the end, so there is no directory to read.
    EXPECT_TRUE(EncodedImageIO::jpegXLExifPayload(Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}).empty())
        << "eight bytes of Exif after the prefix are too few";
}

} // namespace

namespace {

TEST(EncodedMetadata, ValuesOfTheWrongKindAreLeftOut) {
    // Each group mixes up kinds in its own way: text where a dictionary belongs, a nested object
    // as a value, a number far beyond any integer type, an impossible time, an unknown XMP
    // namespace and a null placeholder. One bad entry may cost only itself.
    PropertyDict d = parseJson(R"({
      "{Exif}": "not a dictionary",
      "{TIFF}": {"Artist": {"nested": 1}, "Make": ["Acme"], "XResolution": "abc", "Orientation": 1e300},
      "{GPS}": {"Latitude": "north", "Longitude": [1, 2], "Altitude": -5, "TimeStamp": "25:99"},
      "{IPTC}": {"Keywords": [{"x": 1}, 5, "ok"], "DateCreated": "yesterday"},
      "{XMP}": {"Xmp.dc.subject": {"a": "b"}, "Xmp.nosuch.Thing": "x", "not a key": 3},
      "PluffXMPWebStatement": 42, "PluffXMPDateCreated": null
    })");
    auto bytes = jpegData(testImage(false), 0.8, false, d);
    ASSERT_TRUE(bytes);
    ReadBack r = readBack(*bytes);
    // A list holding a single text is still usable, so ["Acme"] is written as plain "Acme" while
    // its unusable neighbours are dropped.
    EXPECT_EQ(exifText(r, "Exif.Image.Make"), "Acme");
    EXPECT_EQ(exifText(r, "Exif.GPSInfo.GPSLatitude"), "");
    EXPECT_TRUE(EncodedImageIO::applyingWebPMetadata(d, *webpData(testImage(false), 0.8, false, {})).size() > 0);
}

// regression: one property the XMP toolkit refused cost the whole packet, written values included.
TEST(EncodedMetadata, APropertyThatCannotBeWrittenIsLeftOutAlone) {
    // In exiv2's text form, type="Bag" declares an empty array and type="Struct" an empty
    // structure. A field under Rating clashes with its being a bag, so that property has to go,
    // while the field under DerivedFrom is valid and must survive along with its parent.
    PropertyDict d = parseJson(R"({
      "{XMP}": {"Xmp.dc.title": "Tower", "Xmp.xmp.Rating": "type=\"Bag\"", "Xmp.xmp.Rating/xmp:Field": "x",
                "Xmp.xmpMM.DerivedFrom": "type=\"Struct\"", "Xmp.xmpMM.DerivedFrom/stRef:documentID": "xmp.did:1"},
      "PluffXMPWebStatement": "https://example.org"
    })");
    auto packet = EncodedImageIO::writtenXMP(d);
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0);
    // Wraps the decoded packet so that the read-back helpers work on it. The two empty members are
    // not looked at here.
    ReadBack r{{}, {}, xmp};
    EXPECT_EQ(xmpText(r, "Xmp.dc.title"), "lang=\"x-default\" Tower");
    EXPECT_EQ(xmpText(r, "Xmp.xmpMM.DerivedFrom/stRef:documentID"), "xmp.did:1");
    EXPECT_EQ(xmpText(r, "Xmp.xmpRights.WebStatement"), "https://example.org");
    EXPECT_FALSE(test::holds(r, "Xmp.xmp.Rating"));
}

// A maker note too large for JPEG's one Exif segment never costs the Exif: its large tags are
// left out and the rest stays.
TEST(EncodedMetadata, AMakerNoteTooLargeForJpegCostsOnlyItsLargeTags) {
    std::string values;
    // Makes 20000 numbers separated by single spaces. Stored as four-byte Longs they take 80000
    // bytes, more than the 65535 a JPEG segment can state as its length.
    for (int i = 0; i < 20000; ++i) values += i ? " 7" : "7";
    PropertyDict d = makePropertyDict();
    // exiv2 chooses the maker note format by the make, so the Exif.Canon tags can be read back
    // only if Make says Canon.
    d["{TIFF}"] = parseJson(R"({"Make": "Canon", "Model": "Canon EOS 5D"})");
    d["{MakerNote}"] = Json::object();
    d["{MakerNote}"]["Exif.Canon.LensModel"] = Json::array({"Ascii", "EF50mm f/1.8"});
    d["{MakerNote}"]["Exif.Canon.0x00aa"] = Json::array({"Long", values});
    ReadBack jpeg = readBack(*jpegData(testImage(false), 0.8, false, d));
    EXPECT_EQ(exifText(jpeg, "Exif.Image.Model"), "Canon EOS 5D");
    EXPECT_EQ(exifText(jpeg, "Exif.Canon.LensModel"), "EF50mm f/1.8");
    EXPECT_FALSE(test::holds(jpeg, "Exif.Canon.0x00aa"));
}

// Encoders run side by side; exiv2's XMP toolkit must not be entered by two threads at once.
TEST(EncodedMetadata, ConcurrentWritesGiveEqualFiles) {
    const PropertyDict d = exported(writingEverything());
    // Made before any thread starts, as the result of an undisturbed write. The comparison relies
    // on equal input giving equal bytes.
    const Bytes expected = *jpegData(testImage(false), 0.8, false, d);
    std::vector<Bytes> results(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop moves on while the threads run. Each thread
    // writes only to its own slot of a vector that is already full size, so the results need no
    // lock. A failed encode becomes empty bytes and so differs from the expected file.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) results[i] = jpegData(testImage(false), 0.8, false, d).value_or(Bytes{});
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

// regression: a TIFF came out without its metadata now and then under load. exiv2 keeps the
// namespaces it learns from packets (a vendor's, here) and drops and registers each again with its
// XMP toolkit whenever it writes a packet, so a packet read or written on another thread meanwhile
// failed, and the TIFF was returned bare.
TEST(EncodedMetadata, ConcurrentTiffsWithVendorNamespacesKeepTheirMetadata) {
    test::ScratchDir folder;
    test::Tags tags;
    // The vendor namespace is declared inside the packet, so exiv2 learns it by reading the file.
    // The creator is the property looked for in each TIFF afterwards.
    tags.xmpBody = R"(<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>)"
                   R"(<vnd:Flag xmlns:vnd="http://example.org/vendor/1.0/">1</vnd:Flag>)";
    const auto source = test::writeTaggedJpeg(folder / "vendor.jpg", tags);
    MetadataParams keepAll;
    keepAll.setEnabled(true);
    std::atomic<int> failed{0};
    std::vector<std::vector<Bytes>> outputs(8);
    std::vector<std::thread> threads;
    // Each thread appends to its own inner vector, and the outer one never changes size, so only
    // the failure count has to be atomic.
    for (auto& written : outputs)
        threads.emplace_back([&] {
            for (int k = 0; k < 40; ++k) {
                // Reading inside the loop matters: it makes one thread parse the vendor packet
                // while others write theirs. Reading once before the threads start would leave
                // only writes competing.
                const PropertyDict properties = readImageProperties(source);
                try {
                    auto tiff = tiffData(testImage(false), 1, keepAll.processMetadata(properties, false));
                    written.push_back(tiff.value_or(Bytes{}));
                } catch (const Error&) {
                    ++failed;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    // Read back on this thread alone: the reading here does not take the writer's lock.
    int bare = 0;
    // Looks at all 320 files, 8 threads with 40 each. A missing output counts as bare, just like a
    // TIFF that lost its creator.
    for (const auto& written : outputs)
        for (const Bytes& tiff : written)
            if (tiff.empty() || !test::holds(readBack(tiff), "Xmp.dc.creator")) ++bare;
    EXPECT_EQ(bare, 0);
}

// A TIFF is rewritten whole with its metadata: when that fails, the output fails rather than
// stand without it.
TEST(EncodedMetadata, ATiffWhoseMetadataCannotBeWrittenFails) {
    const PropertyDict d = parseJson(R"({"{TIFF}": {"Artist": "Ann"}})");
    // The header is valid and points to offset 8, but the directory there claims 65535 entries and
    // the data ends right after the count. The bytes look like a TIFF at first and fail only when
    // the directory is read.
    const Bytes notATiff{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_THROW(EncodedImageIO::addingMetadata(CompressionFormat::tiff, notATiff, d), Error);
    // Nothing to write leaves any bytes as they are.
    EXPECT_EQ(EncodedImageIO::addingMetadata(CompressionFormat::tiff, notATiff, PropertyDict::object()), notATiff);
}

} // namespace
