// Metadata through pluff-cli as a user runs it, on files tagged in the test the way cameras and
// editors tag them (exiv2 for what only a camera writes, exiftool for the rest), read back with
// exiftool in every output format.

#include "Pluff/Params/Presets.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/Actions/CliRun.h"
#include "tests/PluffCore/Metadata/MetadataReadBack.h"
#include "tests/PluffCore/Metadata/TaggedFixtures.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <cstdarg>
#include <map>

namespace pluff {
namespace {

namespace fs = std::filesystem;

const char* const allFormats[] = {"jpeg", "png", "tiff", "webp", "heic", "avif", "jpegXL"};

using test::arg;
using test::ProgramRun;
using test::runProgram;

class MetadataCli : public ::testing::Test {
protected:
    test::ScratchDir home;

    QProcessEnvironment environment() const { return test::scratchHomeEnvironment(home.path()); }

    ProgramRun cli(const QStringList& arguments) const { return runProgram(PLUFF_CLI_PATH, arguments, environment()); }

    // Tags a file as exiftool does for editors and the user.
    void exiftool(const fs::path& file, QStringList arguments) const {
        arguments << "-q" << "-q" << "-overwrite_original" << arg(file);
        const ProgramRun r = runProgram("exiftool", arguments, environment());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::map<fs::path, Json> readTags;

    // Reads the tags of `files` with one exiftool run.
    void readAllTags(const std::vector<fs::path>& files) {
        QStringList arguments{"-j", "-G1", "-a", "-n", "-b"};
        for (const auto& file : files) arguments << arg(file);
        const ProgramRun r = runProgram("exiftool", arguments, environment());
        try {
            for (const Json& one : Json::parse(r.out))
                if (one.contains("SourceFile")) readTags[fs::path(one["SourceFile"].get<std::string>())] = one;
        } catch (const std::exception&) {
        }
    }

    // Every tag exiftool reads, by "Group:Tag" (family 1 groups, numbers as numbers).
    Json tags(const fs::path& file) {
        if (!readTags.contains(file)) readAllTags({file});
        auto it = readTags.find(file);
        if (it != readTags.end()) return it->second;
        ADD_FAILURE() << "exiftool gave no tags for " << file;
        return Json::object();
    }

    // The one image a run wrote into `folder`.
    static fs::path onlyOutput(const fs::path& folder) {
        std::vector<fs::path> files;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        EXPECT_EQ(files.size(), 1u) << folder;
        return files.empty() ? fs::path() : files.front();
    }

    // `input` with `choose` (choose-metadata switches, none for keeping nothing of the source)
    // and the optional edit-metadata arguments, compressed into each of `formats`: the outputs.
    std::vector<std::pair<std::string, fs::path>> outputs(const fs::path& input, const QStringList& choose,
                                                          const QStringList& edit = {},
                                                          const std::vector<const char*>& formats = {
                                                              std::begin(allFormats), std::end(allFormats)}) {
        static int runs = 0;
        const fs::path work = home / ("run" + std::to_string(++runs));
        fs::path recipe = input;
        ProgramRun r = cli(QStringList{"choose-metadata"} << choose << "-o" << arg(work / "chosen") << arg(recipe));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        recipe = onlyOutput(work / "chosen");
        if (!edit.isEmpty()) {
            r = cli(QStringList{"edit-metadata"} << edit << "-o" << arg(work / "edited") << arg(recipe));
            EXPECT_EQ(r.exitCode, 0) << r.err;
            recipe = onlyOutput(work / "edited");
        }
        std::vector<std::pair<std::string, fs::path>> written;
        for (const char* format : formats) {
            const fs::path folder = work / format;
            r = cli({"compress", "--format", format, "-o", arg(folder), arg(recipe)});
            EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
            written.emplace_back(format, onlyOutput(folder));
        }
        std::vector<fs::path> files;
        for (const auto& [format, file] : written) files.push_back(file);
        readAllTags(files);
        return written;
    }

    fs::path plainFile(const fs::path& path, const std::optional<Bytes>& bytes) const {
        EXPECT_TRUE(bytes);
        if (bytes) test::writeFile(path, std::string(bytes->begin(), bytes->end()));
        return path;
    }
    fs::path plainJpeg(const std::string& name) const {
        return plainFile(home / "in" / name, jpegData(test::solidImage(16, 12, {40, 120, 200, 255}), 0.9, false, {}));
    }
    fs::path plainPng(const std::string& name) const {
        return plainFile(home / "in" / name, pngData(test::solidImage(16, 12, {40, 120, 200, 255}), 1, {}));
    }
};

const QStringList keepAll{"--gps", "--camera", "--date-time", "--author", "--other"};

bool has(const Json& tags, const std::string& key) { return tags.contains(key); }

// A tag's value as text, whether exiftool gave a text or a number.
std::string tagText(const Json& tags, const std::string& key) {
    auto it = tags.find(key);
    if (it == tags.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Every tag whose name (after the group) is `name`, in whatever group.
std::vector<std::string> tagsNamed(const Json& tags, const std::string& name) {
    std::vector<std::string> found;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const auto colon = it.key().find(':');
        if (colon != std::string::npos && it.key().substr(colon + 1) == name) found.push_back(it.key());
    }
    return found;
}

// ---- What is kept stays as the camera wrote it ------------------------------------------------

// regression: an unsigned rational numerator of 2^31 or more was read as negative, an empty GPS
// position came out as 0°, 0°, undefined Exif tags were dropped, and a camera's description of
// spaces hid the real IPTC caption.
TEST_F(MetadataCli, KeptValuesStayAsTheCameraWroteThem) {
    const fs::path input = test::writeTaggedJpeg(home / "in" / "camera.jpg", test::Tags{.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Acme";
        e["Exif.Image.ImageDescription"] = "                                ";
        // 51° 30' 21.47483648": the seconds' numerator is above 2^31.
        e["Exif.GPSInfo.GPSLatitude"] = "51/1 30/1 2147483648/100000000";
        e["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        e["Exif.GPSInfo.GPSLongitude"] = "0/1 7/1 3990/100";
        e["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        e["Exif.Photo.SubjectDistance"] = Exiv2::URational(0xFFFFFFFFu, 1);
        test::setBytes(e, "Exif.Photo.SceneType", "\x01");
        test::setBytes(e, "Exif.Photo.FileSource", "\x03");
        test::setBytes(e, "Exif.Photo.CFAPattern", std::string("\x00\x02\x00\x02\x00\x01\x01\x02", 8));
    }});
    {
        // SceneType and FileSource are UNDEFINED in the file, as cameras write them.
        auto file = Exiv2::ImageFactory::open(input.string());
        file->readMetadata();
        for (const char* key : {"Exif.Photo.SceneType", "Exif.Photo.FileSource", "Exif.Photo.CFAPattern"}) {
            auto it = file->exifData().findKey(Exiv2::ExifKey(key));
            std::vector<Exiv2::byte> bytes(std::size_t(it->size()));
            it->copy(bytes.data(), Exiv2::littleEndian);
            Exiv2::DataValue undefined(bytes.data(), long(bytes.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
            file->exifData()[key] = undefined;
        }
        file->writeMetadata();
    }
    const std::string caption(858, 'c');
    exiftool(input, {"-IPTC:Caption-Abstract=" + QString::fromStdString(caption)});

    const double latitude = 51 + 30 / 60.0 + 21.47483648 / 3600;
    for (const auto& [format, output] : outputs(input, keepAll)) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        EXPECT_NEAR(t.value("GPS:GPSLatitude", 0.0), latitude, 1e-7);
        EXPECT_EQ(t.value("GPS:GPSLatitudeRef", ""), "N");
        EXPECT_EQ(t.value("ExifIFD:SubjectDistance", 0.0), 4294967295.0);
        EXPECT_EQ(t.value("ExifIFD:SceneType", 0), 1);
        EXPECT_EQ(t.value("ExifIFD:FileSource", 0), 3);
        EXPECT_TRUE(has(t, "ExifIFD:CFAPattern"));
        EXPECT_EQ(t.value("XMP-dc:Description", ""), caption);
        EXPECT_FALSE(has(t, "IFD0:ImageDescription"));
    }
    // Approximated, the position rounds the right way.
    for (const auto& [format, output] : outputs(input, keepAll, {"--location", "approximate"}, {"jpeg", "webp"})) {
        SCOPED_TRACE(format);
        EXPECT_NEAR(tags(output).value("GPS:GPSLatitude", 0.0), 51.51, 1e-6);
    }
}

// regression: a GPS directory whose receiver had no fix (0/0 values) was written as 0°, 0°.
TEST_F(MetadataCli, AnEmptyGpsPositionIsNoPosition) {
    const fs::path input = test::writeTaggedJpeg(home / "in" / "nofix.jpg", test::Tags{.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Acme";
        e["Exif.GPSInfo.GPSLatitude"] = "0/0 0/0 0/0";
        e["Exif.GPSInfo.GPSLongitude"] = "0/0 0/0 0/0";
        e["Exif.GPSInfo.GPSLatitudeRef"] = "";
        e["Exif.GPSInfo.GPSAltitude"] = "120/1";
    }});
    for (const QStringList& edit : {QStringList{}, QStringList{"--location", "approximate"}})
        for (const auto& [format, output] :
             edit.isEmpty() ? outputs(input, keepAll) : outputs(input, keepAll, edit, {"jpeg", "png", "heic"})) {
            SCOPED_TRACE(format);
            const Json t = tags(output);
            EXPECT_FALSE(has(t, "GPS:GPSLatitude")) << t.dump();
            EXPECT_FALSE(has(t, "GPS:GPSLongitude"));
            EXPECT_FALSE(has(t, "Composite:GPSPosition"));
            if (edit.isEmpty()) EXPECT_EQ(t.value("GPS:GPSAltitude", 0.0), 120.0);
        }
}

// regression: libtiff refused the TIFF a 16-bit grey source gave ("Incorrect count for
// MinSampleValue"): the source's per-sample tags were copied onto the output's other samples.
TEST_F(MetadataCli, PerSampleTagsNeverDescribeAnotherFilesSamples) {
    const fs::path grey = home / "in" / "grey8.tif", input = home / "in" / "grey.tif";
    fs::create_directories(grey.parent_path());
    ASSERT_EQ(runProgram("vips", {"black", arg(grey), "16", "12"}, environment()).exitCode, 0);
    ASSERT_EQ(runProgram("vips", {"cast", arg(grey), arg(input), "ushort"}, environment()).exitCode, 0);
    exiftool(input, {"-IFD0:MinSampleValue=0", "-IFD0:MaxSampleValue=65535", "-IFD0:Artist=Ann Author",
                     "-IFD0:Software=Scanner 2"});
    for (const auto& [format, output] : outputs(input, keepAll, {}, {"tiff", "jpeg"})) {
        SCOPED_TRACE(format);
        static std::string complaints;
        complaints.clear();
        auto collect = [](const char* module, const char* text, va_list args) {
            char line[512];
            std::vsnprintf(line, sizeof line, text, args);
            complaints += std::string(module ? module : "") + ": " + line + "\n";
        };
        const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(collect), oldError = TIFFSetErrorHandler(collect);
        if (std::string(format) == "tiff") {
            TIFF* tiff = TIFFOpen(output.c_str(), "r");
            EXPECT_TRUE(tiff);
            if (tiff) TIFFClose(tiff);
            EXPECT_EQ(complaints, "");
        }
        TIFFSetWarningHandler(oldWarning);
        TIFFSetErrorHandler(oldError);
        const Json t = tags(output);
        EXPECT_EQ(t.value("IFD0:Artist", ""), "Ann Author");
        EXPECT_EQ(t.value("IFD0:Software", ""), "Scanner 2");
        EXPECT_FALSE(has(t, "IFD0:MinSampleValue") && t.value("IFD0:SamplesPerPixel", 1) != 1);
    }
}

// regression: maker notes exiv2 does not decode (Apple's) were dropped with the camera kept, a
// Nikon's SaturationAdj was overwritten by its Saturation text and Canon's second custom
// functions by the first, as exiv2 gives those tags one name.
TEST_F(MetadataCli, MakerNotesStayAsTheCameraWroteThem) {
    const unsigned char appleNote[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M', 0, 1,
                                       0, 1, 0, 9, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0};
    const fs::path apple = test::writeTaggedJpeg(home / "in" / "apple.jpg", test::Tags{.exif = [&](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Apple";
        e["Exif.Image.Model"] = "iPhone 12";
        e["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00";
        Exiv2::DataValue note(appleNote, sizeof appleNote, Exiv2::invalidByteOrder, Exiv2::undefined);
        e.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    }});
    const fs::path nikon = test::writeTaggedJpeg(home / "in" / "nikon.jpg", test::Tags{.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "NIKON CORPORATION";
        e["Exif.Image.Model"] = "NIKON D750";
        e["Exif.Nikon3.Version"] = "48 50 49 48";
        e["Exif.Nikon3.SerialNumber"] = "3001234";
        auto saturationAdj = Exiv2::Value::create(Exiv2::signedShort);
        saturationAdj->read("2");
        e.add(Exiv2::ExifKey(0x0094, "Nikon3"), saturationAdj.get());
        Exiv2::AsciiValue saturation("NORMAL");
        e.add(Exiv2::ExifKey(0x00aa, "Nikon3"), &saturation);
    }});
    const fs::path canon = test::writeTaggedJpeg(home / "in" / "canon.jpg", test::Tags{.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Canon";
        e["Exif.Image.Model"] = "Canon EOS 5D Mark III";
        e["Exif.Canon.LensModel"] = "EF50mm f/1.8";
        auto functions = Exiv2::Value::create(Exiv2::unsignedShort);
        functions->read("8 1 1 0");
        e.add(Exiv2::ExifKey(0x0099, "Canon"), functions.get());
    }});
    for (const auto& [format, output] : outputs(apple, keepAll)) {
        SCOPED_TRACE(format);
        const std::string text = test::readFile(output);
        const test::ReadBack back = test::readBack(Bytes(text.begin(), text.end()));
        auto note = back.exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
        ASSERT_NE(note, back.exif.end());
        Bytes bytes(std::size_t(note->size()));
        note->copy(bytes.data(), Exiv2::bigEndian);
        EXPECT_EQ(bytes, Bytes(std::begin(appleNote), std::end(appleNote)));
        EXPECT_EQ(tagText(tags(output), "Apple:MakerNoteVersion"), "7");
    }
    // An undecoded note may hold anything: it goes when a group it may hold is removed.
    for (const auto& [format, output] : outputs(apple, {"--camera", "--gps", "--author", "--other"}, {}, {"jpeg", "heic"}))
        EXPECT_FALSE(has(tags(output), "Apple:MakerNoteVersion")) << format;
    for (const auto& [format, output] : outputs(nikon, {"--camera"}, {}, {"jpeg", "tiff", "webp", "heic"})) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        EXPECT_EQ(tagText(t, "Nikon:SaturationAdj"), "2");
        EXPECT_EQ(tagText(t, "Nikon:Saturation"), "NORMAL");
        EXPECT_EQ(tagText(t, "Nikon:SerialNumber"), "3001234");
    }
    for (const auto& [format, output] : outputs(canon, {"--camera"}, {}, {"jpeg", "webp", "avif"})) {
        SCOPED_TRACE(format);
        const std::string text = test::readFile(output);
        const test::ReadBack back = test::readBack(Bytes(text.begin(), text.end()));
        auto functions = back.exif.findKey(Exiv2::ExifKey(0x0099, "Canon"));
        ASSERT_NE(functions, back.exif.end());
        EXPECT_EQ(functions->toString(), "8 1 1 0");
        EXPECT_EQ(tags(output).value("Canon:LensModel", ""), "EF50mm f/1.8");
    }
}

// regression: under load, now and then a TIFF came out without its metadata and the run still
// succeeded; vendors' XMP namespaces made exiv2 fail on one thread while another wrote XMP.
TEST_F(MetadataCli, EveryTiffOfABatchKeepsItsMetadata) {
    const fs::path tagged = plainJpeg("photo.jpg");
    exiftool(tagged, {"-XMP-photomech:CountryCode=GB", "-XMP-dc:Creator=Ann", "-IFD0:Artist=Ann"});
    QStringList inputs;
    for (int i = 0; i < 16; ++i) {
        const fs::path input = home / "batch" / ("photo" + std::to_string(i) + ".jpg");
        fs::create_directories(input.parent_path());
        fs::copy_file(tagged, input);
        inputs << arg(input);
    }
    ProgramRun r = cli(QStringList{"choose-metadata"} << keepAll << "-o" << arg(home / "kept") << inputs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QStringList recipes;
    for (const auto& entry : fs::directory_iterator(home / "kept")) recipes << arg(entry.path());
    r = cli(QStringList{"compress", "--format", "tiff", "-o", arg(home / "out")} << recipes);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // All outputs read back at once.
    r = runProgram("exiftool", {"-j", "-G1", "-XMP-photomech:CountryCode", "-IFD0:Artist", arg(home / "out")}, environment());
    const Json all = Json::parse(r.out);
    const int outputs = int(all.size());
    for (const Json& t : all) {
        EXPECT_EQ(t.value("XMP-photomech:CountryCode", ""), "GB") << t.dump();
        EXPECT_EQ(t.value("IFD0:Artist", ""), "Ann") << t.dump();
    }
    EXPECT_EQ(outputs, 16);
}

// ---- What a switch removes leaves nothing behind ---------------------------------------------

// A Canon file as the camera and an editor leave it: positions with the receiver's time stamps,
// owners in IFD0, the Exif IFD and XMP, an IPTC writer, an edit history, a vendor's own XMP
// places and dates, and maker notes with the owner and the time zone city.
fs::path canonEditedFile(const fs::path& path) {
    return test::writeTaggedJpeg(path, test::Tags{.exif = [](Exiv2::ExifData& e) {
        e["Exif.Image.Make"] = "Canon";
        e["Exif.Image.Model"] = "Canon EOS 5D";
        e["Exif.Photo.DateTimeOriginal"] = "2023:07:14 18:30:00";
        e["Exif.Canon.LensModel"] = "EF24-105mm f/4L IS USM";
        e["Exif.Canon.OwnerName"] = "Ann Owner";
        e["Exif.CanonTi.TimeZone"] = std::int32_t(60);
        e["Exif.CanonTi.TimeZoneCity"] = std::int32_t(12);
    },
                                          .xmpBody = R"(<vnd:TimeCreated xmlns:vnd="http://ns.example.com/vendor/1.0/">)"
                                                     R"(2023-07-14T18:30:00</vnd:TimeCreated>)"
                                                     R"(<vnd:Rating xmlns:vnd="http://ns.example.com/vendor/1.0/">3</vnd:Rating>)"});
}

// regression: with the date off the GPS time stamps, edit times and a vendor's dates stayed; with
// the author off the owners and the IPTC writer stayed; the maker notes kept the owner and the
// time zone of switches that were off.
TEST_F(MetadataCli, SwitchedOffGroupsLeaveNothingBehind) {
    const fs::path input = canonEditedFile(home / "in" / "canon.jpg");
    exiftool(input, {"-GPSLatitude=51.5", "-GPSLatitudeRef=N", "-GPSLongitude=0.12", "-GPSLongitudeRef=W",
                     "-GPSDateStamp=2023:07:14", "-GPSTimeStamp=17:30:00", "-IFD0:OwnerName=Ann Owner",
                     "-ExifIFD:OwnerName=Ann Owner", "-XMP-aux:OwnerName=Ann Owner", "-IPTC:Writer-Editor=Wendy Writer",
                     "-XMP-xmpMM:HistoryAction=saved", "-XMP-xmpMM:HistoryWhen=2023:07:15 09:00:00",
                     "-XMP-photomech:CountryCode=GB", "-XMP-dc:Title=Tower"});
    const std::vector<const char*> formats{"jpeg", "png", "tiff", "webp", "heic", "avif", "jpegXL"};
    // Date and author off, location and camera kept, with and without other metadata.
    for (const QStringList& choose : {QStringList{"--gps", "--camera", "--other"}, QStringList{"--gps", "--camera"}}) {
        SCOPED_TRACE(choose.join(" ").toStdString());
        for (const auto& [format, output] : outputs(input, choose, {}, formats)) {
            SCOPED_TRACE(format);
            const Json t = tags(output);
            EXPECT_NEAR(t.value("GPS:GPSLatitude", 0.0), 51.5, 1e-6);
            EXPECT_FALSE(has(t, "GPS:GPSDateStamp"));
            EXPECT_FALSE(has(t, "GPS:GPSTimeStamp"));
            EXPECT_FALSE(has(t, "XMP-xmpMM:HistoryWhen"));
            EXPECT_TRUE(tagsNamed(t, "OwnerName").empty()) << tagsNamed(t, "OwnerName").front();
            EXPECT_FALSE(has(t, "IPTC:Writer-Editor"));
            EXPECT_FALSE(has(t, "XMP-photoshop:CaptionWriter"));
            EXPECT_FALSE(has(t, "Canon:TimeZoneCity"));
            EXPECT_FALSE(has(t, "Canon:TimeZone"));
            EXPECT_EQ(t.value("Canon:LensModel", ""), "EF24-105mm f/4L IS USM");
            EXPECT_FALSE(has(t, "XMP-vnd:TimeCreated"));
            if (choose.contains("--other")) {
                EXPECT_EQ(tagText(t, "XMP-vnd:Rating"), "3");
                EXPECT_EQ(t.value("XMP-photomech:CountryCode", ""), "GB");
                EXPECT_EQ(t.value("XMP-xmpMM:HistoryAction", ""), "saved");
            }
        }
    }
    // Location off, everything else kept: the vendor's place and the time zone city go.
    for (const auto& [format, output] : outputs(input, {"--camera", "--date-time", "--author", "--other"}, {}, {"jpeg", "webp"})) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        EXPECT_FALSE(has(t, "XMP-photomech:CountryCode"));
        EXPECT_FALSE(has(t, "Canon:TimeZoneCity"));
        EXPECT_FALSE(has(t, "GPS:GPSLatitude"));
        EXPECT_EQ(t.value("Canon:OwnerName", ""), "Ann Owner");
        EXPECT_EQ(t.value("XMP-photoshop:CaptionWriter", ""), "Wendy Writer");
    }
    // A date the user sets takes the receiver's time stamps with it.
    for (const auto& [format, output] :
         outputs(input, keepAll, {"--capture-date", "set", "--date", "2020-01-02 03:04:05"}, {"jpeg", "heic"})) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        EXPECT_EQ(t.value("ExifIFD:DateTimeOriginal", ""), "2020:01:02 03:04:05");
        EXPECT_FALSE(has(t, "GPS:GPSTimeStamp"));
        EXPECT_FALSE(has(t, "GPS:GPSDateStamp"));
        EXPECT_NEAR(t.value("GPS:GPSLatitude", 0.0), 51.5, 1e-6);
    }
}

// regression: a PNG's Source chunk (a camera's or scanner's model or serial) stayed with the
// camera off; its Comment was dropped, and its Software and Creation Time reached no other format.
TEST_F(MetadataCli, PngTextChunksFollowTheirGroups) {
    const fs::path input = plainPng("scan.png");
    exiftool(input, {"-PNG:Source=Scanner SN-1234", "-PNG:Comment=Hello there", "-PNG:Software=ScanApp 2",
                     "-PNG:CreationTime=2023:07:14 18:30:00"});
    for (const auto& [format, output] : outputs(input, {"--date-time", "--other"})) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        EXPECT_FALSE(has(t, "PNG:Source"));
        if (std::string(format) == "png") {
            EXPECT_EQ(t.value("PNG:Comment", ""), "Hello there");
            EXPECT_EQ(t.value("PNG:Software", ""), "ScanApp 2");
        } else {
            EXPECT_EQ(t.value("IFD0:Software", ""), "ScanApp 2");
            EXPECT_EQ(t.value("ExifIFD:UserComment", ""), "Hello there");
            EXPECT_EQ(t.value("ExifIFD:DateTimeOriginal", ""), "2023:07:14 18:30:00");
        }
    }
    for (const auto& [format, output] : outputs(input, keepAll, {}, {"png"})) EXPECT_EQ(tags(output).value("PNG:Source", ""), "Scanner SN-1234");
}

// regression: IPTC fields other than title, caption, creator, rights and keywords were lost in
// formats that hold no IPTC.
TEST_F(MetadataCli, IptcFieldsReachXmpWhereThereIsNoIptc) {
    const fs::path input = plainJpeg("news.jpg");
    exiftool(input, {"-IPTC:Headline=Big news", "-IPTC:SpecialInstructions=Embargo", "-IPTC:Writer-Editor=Wendy",
                     "-IPTC:City=Bath", "-IPTC:Sub-location=Abbey", "-IPTC:Province-State=Somerset",
                     "-IPTC:Country-PrimaryLocationName=England", "-IPTC:Country-PrimaryLocationCode=GBR",
                     "-IPTC:Credit=Agency", "-IPTC:Source=Wire", "-IPTC:By-lineTitle=Staff",
                     "-IPTC:SupplementalCategories=Local", "-IPTC:OriginalTransmissionReference=JOB-7",
                     "-IPTC:LanguageIdentifier=en"});
    const std::pair<const char*, const char*> expected[] = {
        {"XMP-photoshop:Headline", "Big news"},   {"XMP-photoshop:Instructions", "Embargo"},
        {"XMP-photoshop:CaptionWriter", "Wendy"}, {"XMP-photoshop:City", "Bath"},
        {"XMP-iptcCore:Location", "Abbey"},       {"XMP-photoshop:State", "Somerset"},
        {"XMP-photoshop:Country", "England"},     {"XMP-iptcCore:CountryCode", "GBR"},
        {"XMP-photoshop:Credit", "Agency"},       {"XMP-photoshop:Source", "Wire"},
        {"XMP-photoshop:AuthorsPosition", "Staff"}, {"XMP-photoshop:SupplementalCategories", "Local"},
        {"XMP-photoshop:TransmissionReference", "JOB-7"}, {"XMP-dc:Language", "en"}};
    for (const auto& [format, output] : outputs(input, keepAll, {}, {"png", "webp", "avif", "heic", "jpegXL"})) {
        SCOPED_TRACE(format);
        const Json t = tags(output);
        for (const auto& [key, value] : expected) EXPECT_EQ(t.contains(key) ? t[key].dump() : "", Json(value).dump()) << key;
    }
}

// ---- Presets write what the Metadata section shows for their mode -------------------------------

// Keep all shows the keywords choice, the capture date and the location: those are written on top
// of everything the source keeps; the title, creator, copyright and keywords it hides are not,
// while custom, which shows them, writes them all.
TEST_F(MetadataCli, APresetWritesTheValuesItsModeShows) {
    const fs::path input = plainJpeg("holiday.jpg");
    exiftool(input, {"-IPTC:Keywords=old", "-XMP-dc:Subject=old", "-IFD0:Artist=Source Artist"});
    auto preset = [](MetadataMode mode) {
        ProcessParams params;
        params.metadata.keep(true, true, true, true, true);
        params.metadata.setMode(mode);
        MetadataWriteParams& w = params.metadata.write;
        w.titleSource = MetadataWriteParams::TitleSource::filename;
        w.creator = "Ann Creator";
        w.copyright = "Ann {{year}}";
        w.keywords = "beach";
        w.keywordsMode = MetadataWriteParams::KeywordsMode::replace;
        w.date.mode = MetadataDateParams::Mode::set;
        w.date.setDate = "2021-06-01 12:00:00";
        w.location.mode = MetadataLocationParams::Mode::set;
        w.location.text = "48.8584, 2.2945";
        return Preset::make(mode == MetadataMode::keepAll ? "Keep" : "Custom", params);
    };
    const Preset keep = preset(MetadataMode::keepAll), custom = preset(MetadataMode::custom);
    fs::create_directories(home / "data" / "Pluff");
    ASSERT_TRUE(Presets::write({keep, custom}, home / "data" / "Pluff" / "presets.json"));
    for (const Preset* p : {&keep, &custom}) {
        SCOPED_TRACE(p->name);
        const fs::path folder = home / ("out-" + p->name);
        const ProgramRun r = cli({"preset", "-p", QString::fromStdString(p->id), "-o", arg(folder), arg(input)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json t = tags(onlyOutput(folder));
        EXPECT_EQ(tagText(t, "ExifIFD:DateTimeOriginal"), "2021:06:01 12:00:00");
        EXPECT_NEAR(t.value("GPS:GPSLatitude", 0.0), 48.8584, 1e-4);
        const bool shown = p == &custom;
        EXPECT_EQ(tagText(t, "IPTC:Keywords"), shown ? "beach" : "old");
        EXPECT_EQ(tagText(t, "XMP-dc:Subject"), shown ? "beach" : "old");
        EXPECT_EQ(tagText(t, "IFD0:Artist"), shown ? "Ann Creator" : "Source Artist");
        EXPECT_EQ(has(t, "IPTC:CopyrightNotice"), shown);
        EXPECT_EQ(has(t, "IPTC:ObjectName"), shown);
    }
}

} // namespace
} // namespace pluff
