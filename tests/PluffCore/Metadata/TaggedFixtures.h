/*
 * Builds a small JPEG whose Exif, IPTC and XMP blocks hold known values. A Tags value carries two
 * callbacks and an XMP body: writeTaggedJpeg saves a plain image, has exiv2 read it, lets the
 * callbacks fill the Exif and IPTC containers, wraps the body into a full packet and writes
 * everything back in one step. cameraTags supplies a filled Tags, with editorStructs at the end of
 * its XMP. Names, places and keywords recur across the three groups, so changing one value here
 * may mean changing its twins.
 */
#pragma once
// Files tagged the way cameras, phones, editors and Windows tag them, made in the test: exiv2 writes
// the tags into a small JPEG. For the metadata tests and the command-line tests alike.

#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace pluff::test {

// The length comes from bytes.size(), so the zero bytes inside UCS-2 text survive. exiv2 clones
// the value, so the local may go out of scope. add() does not look for an existing key: a second
// call with the same key leaves two entries.
inline void setBytes(Exiv2::ExifData& exif, const char* key, const std::string& bytes) {
    Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()), Exiv2::invalidByteOrder,
                           Exiv2::unsignedByte);
    exif.add(Exiv2::ExifKey(key), &value);
}

// Windows' XP tags: UCS-2 little-endian with a terminating zero.
inline std::string ucs2(const std::string& ascii) {
    std::string out;
    // Each char becomes a low byte and a zero high byte, so "Ab" gives 41 00 62 00 before the
    // terminator. This holds for ASCII alone, since a UTF-8 sequence would be split into separate
    // units. The braces matter: with parentheses, c would be taken as a repeat count.
    for (char c : ascii) out += std::string{c, '\0'};
    return out + std::string(2, '\0');
}

// The body goes in unescaped, as child elements of the single rdf:Description. Any prefix it uses
// must be declared here, or the packet is not well-formed XML.
inline std::string xmpPacket(const std::string& body) {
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

// The defaults are callbacks that do nothing, so a test sets just the groups it wants and
// writeTaggedJpeg can call both without checking.
struct Tags {
    std::function<void(Exiv2::ExifData&)> exif = [](Exiv2::ExifData&) {};
    std::function<void(Exiv2::IptcData&)> iptc = [](Exiv2::IptcData&) {};
    std::string xmpBody;   // inside rdf:Description
};

inline std::filesystem::path writeTaggedJpeg(const std::filesystem::path& path, const Tags& tags) {
    // The factors keep the gradient within a byte: at most 15 * 12 = 180 for red and 11 * 16 = 176
    // for green.
    Image image = makeImage(16, 12, [](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(x * 12), std::uint8_t(y * 16), 90, 255};
    });
    auto plain = jpegData(image, 0.9, false, {});
    writeFile(path, std::string(plain->begin(), plain->end()));
    auto file = Exiv2::ImageFactory::open(path.string());
    // Must come before the callbacks run: writeMetadata writes back what the containers hold, so
    // the file's own metadata has to be loaded first.
    file->readMetadata();
    tags.exif(file->exifData());
    tags.iptc(file->iptcData());
    // With an empty body no packet is set. Otherwise the flag makes exiv2 write this text as it
    // stands, instead of serialising it anew from its parsed properties.
    if (!tags.xmpBody.empty()) {
        file->setXmpPacket(xmpPacket(tags.xmpBody));
        file->writeXmpFromPacket(true);
    }
    // Up to here the tags exist in memory alone, and the file on disk is still the plain JPEG.
    file->writeMetadata();
    return path;
}

// Editors' structs and arrays of structs: an edit history, the document it came from, where it
// was taken, the creator's address and the faces tagged in it.
inline const char* editorStructs() {
    // Mixes the ways RDF can spell a struct: fields as attributes (DerivedFrom, the history
    // entries), fields as child elements (the location, the region) and a language alternative
    // nested inside a struct in a bag. The second history entry has no date. The 16 by 12
    // dimensions match the image of writeTaggedJpeg, so the face is centred on pixel position (8,
    // 6).
    return R"(<xmpMM:History><rdf:Seq><rdf:li stEvt:action="saved" stEvt:when="2023-07-15T09:00:00"/>)"
           R"(<rdf:li stEvt:action="converted"/></rdf:Seq></xmpMM:History>)"
           R"(<xmpMM:DerivedFrom stRef:documentID="xmp.did:1" stRef:instanceID="xmp.iid:2"/>)"
           R"(<Iptc4xmpExt:LocationCreated><rdf:Bag><rdf:li rdf:parseType="Resource"><Iptc4xmpExt:City>London</Iptc4xmpExt:City>)"
           R"(<Iptc4xmpExt:LocationName><rdf:Alt><rdf:li xml:lang="x-default">Tower</rdf:li><rdf:li xml:lang="de">Turm</rdf:li>)"
           R"(</rdf:Alt></Iptc4xmpExt:LocationName></rdf:li></rdf:Bag></Iptc4xmpExt:LocationCreated>)"
           R"(<Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiEmailWork="ann@example.org" Iptc4xmpCore:CiAdrCity="Bath"/>)"
           R"(<mwg-rs:Regions rdf:parseType="Resource"><mwg-rs:AppliedToDimensions stDim:w="16" stDim:h="12" stDim:unit="pixel"/>)"
           R"(<mwg-rs:RegionList><rdf:Bag><rdf:li rdf:parseType="Resource"><mwg-rs:Name>Ann</mwg-rs:Name><mwg-rs:Type>Face</mwg-rs:Type>)"
           R"(<mwg-rs:Area stArea:x="0.5" stArea:y="0.5" stArea:w="0.1" stArea:h="0.1" stArea:unit="normalized"/>)"
           R"(</rdf:li></rdf:Bag></mwg-rs:RegionList></mwg-rs:Regions>)";
}

// A camera file as an editor and Windows leave it: every group filled, in Exif (maker notes
// included), IPTC and XMP, with the editors' structs.
inline Tags cameraTags() {
    Tags t;
    // Captures nothing, so the Tags may outlive this function. Indexing creates a missing key, and
    // assigned text is parsed into the tag's own type.
    t.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Canon";
        e["Exif.Image.Model"] = "Canon EOS 5D";
        e["Exif.Image.CameraSerialNumber"] = "CSN-42";
        e["Exif.Photo.BodySerialNumber"] = "BSN-1";
        e["Exif.Photo.LensSerialNumber"] = "LSN-7";
        e["Exif.Image.Artist"] = "Ann Author";
        e["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00";
        e["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        // exiv2 takes the charset prefix as the choice of encoding, not as part of the comment.
        e["Exif.Photo.UserComment"] = "charset=Unicode Grüße aus London";
        // Degrees, minutes and seconds as fractions: 51 + 30/60 + 26.46/3600 is about 51.50735.
        // The fractions carry no sign, so the hemisphere comes from the Ref tag.
        e["Exif.GPSInfo.GPSLatitude"] = "51/1 30/1 2646/100";
        e["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        e["Exif.GPSInfo.GPSLongitude"] = "0/1 7/1 3990/100";
        e["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        // A Canon maker note, which exiv2 builds from its tags: the lens lives only there.
        e["Exif.Canon.LensModel"] = "EF24-105mm f/4L IS USM";
        // The cast selects an unsigned short value; a plain int would be stored as another type.
        e["Exif.CanonCs.LensType"] = std::uint16_t(237);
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
        i["Iptc.Application2.DigitizationDate"] = "2023-07-14";
    };
    // The longitude agrees with the Exif one: 39.90 seconds are 0.665 minutes, hence 0,7.665W. In
    // hierarchicalSubject the keyword is part of a path, places|secret, so comparing whole entries
    // with "secret" would not find it.
    t.xmpBody = R"(<xmp:Rating>4</xmp:Rating><aux:SerialNumber>BSN-1</aux:SerialNumber>)"
                R"(<photoshop:City>London</photoshop:City><photoshop:DateCreated>2023-07-14T18:30:00</photoshop:DateCreated>)"
                R"(<exif:GPSLongitude>0,7.665W</exif:GPSLongitude>)"
                R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Tower</rdf:li></rdf:Alt></dc:title>)"
                R"(<dc:creator><rdf:Seq><rdf:li>Ann Author</rdf:li></rdf:Seq></dc:creator>)"
                R"(<dc:subject><rdf:Bag><rdf:li>secret</rdf:li></rdf:Bag></dc:subject>)"
                R"(<lr:hierarchicalSubject><rdf:Bag><rdf:li>places|secret</rdf:li></rdf:Bag></lr:hierarchicalSubject>)"
                R"(<pdf:Keywords>secret</pdf:Keywords>)" +
                std::string(editorStructs());
    return t;
}

} // namespace pluff::test
