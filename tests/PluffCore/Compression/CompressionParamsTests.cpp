/*
 * Checks how the compression settings travel to JSON and back, which texts and labels they give,
 * and which output sizes are turned down before encoding. Settings go out through Json and
 * dumpJson and come back through parseJson and get, and an Error is expected wherever a value
 * can't make that trip. The larger suites are tables whose rows carry their own test name, so a
 * failure names its row. The labels also depend on a table of localized strings shared by the
 * whole process, so a test that fills it has to empty it again.
 */
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Base/Localized.h"
#include "PluffCore/Compression/OutputFormats.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

// Written as escaped bytes, so the expected label doesn't depend on the encoding the compiler
// assumes for the source.
constexpr const char* poo = "\xF0\x9F\x92\xA9";

// The whole text is compared, so the order of the keys and the way numbers are printed count as
// much as the default values. Adding, renaming or moving a field fails here.
TEST(CompressionParams, DefaultJsonIsExact) {
    EXPECT_EQ(dumpJson(Json(CompressionParams())),
              R"({"enabled":true,"format":"jpeg","mode":"lossy","algorithm":"oxipng","quality":0.5,)"
              R"("progressiveJPEG":true,"compressionStrength":0.75})");
}

TEST(CompressionParams, JsonRoundTripKeepsEveryField) {
    // Each field gets a value other than its default, so one that fell back to the default on the
    // way would show. The trip goes through text, so 0.83 and 0.2 must also survive being printed
    // and parsed.
    CompressionParams p;
    p.enabled = false;
    p.format = CompressionFormat::jpegXL;
    p.mode = CompressionMode::lossless;
    p.algorithm = CompressionAlgorithm::pngquant;
    p.quality = 0.83;
    p.progressiveJPEG = false;
    p.compressionStrength = 0.2;
    EXPECT_EQ(parseJson(dumpJson(Json(p))).get<CompressionParams>(), p);
}

class MissingKey : public ::testing::TestWithParam<const char*> {};
TEST_P(MissingKey, FailsTheWholeValue) {
    // Starts from a complete value and takes out one key, so nothing else can be the cause of the
    // Error. A missing key isn't filled in with its default.
    Json j = CompressionParams();
    j.erase(GetParam());
    EXPECT_THROW(j.get<CompressionParams>(), Error);
}
// The keys double as test names, which works because they contain letters only. A new field has to
// be added to this list by hand.
INSTANTIATE_TEST_SUITE_P(CompressionParams, MissingKey,
    ::testing::Values("enabled", "format", "mode", "algorithm", "quality", "progressiveJPEG", "compressionStrength"),
    [](const auto& info) { return std::string(info.param); });

struct BadValueCase {
    const char* name;
    const char* key;
    // Held as Json so that one table can carry wrong types, such as a number for a format, as well
    // as wrong texts.
    Json value;
};
class BadValue : public ::testing::TestWithParam<BadValueCase> {};
TEST_P(BadValue, DoesNotDecode) {
    Json j = CompressionParams();
    // Replaces a key that is already there, so the set of keys stays complete and only the value
    // can make decoding fail.
    j[GetParam().key] = GetParam().value;
    EXPECT_THROW(j.get<CompressionParams>(), Error);
}
// "jpg" is the file extension of the format whose raw text is "jpeg", and "JPEG" is its title;
// neither is accepted in place of the raw text. The number 1 doesn't pass for true either.
INSTANTIATE_TEST_SUITE_P(CompressionParams, BadValue,
    ::testing::Values(BadValueCase{"format_jpg", "format", "jpg"}, BadValueCase{"format_upper_case", "format", "JPEG"},
                      BadValueCase{"format_number", "format", 1}, BadValueCase{"mode_unknown", "mode", "lossier"},
                      BadValueCase{"algorithm_unknown", "algorithm", "optipng"},
                      BadValueCase{"quality_text", "quality", "high"}, BadValueCase{"enabled_number", "enabled", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressionParams, NonFiniteQualityCannotBeWritten) {
    CompressionParams p;
    p.quality = std::numeric_limits<double>::quiet_NaN();
    // JSON has no way to write NaN. Both the conversion and the dump are inside the macro, so an
    // Error from either one satisfies the test.
    EXPECT_THROW(dumpJson(Json(p)), Error);
}

TEST(CompressionFormat, TableOfTexts) {
    struct Row {
        CompressionFormat format;
        const char* raw;
        const char* title;
        const char* extension;
        const char* identifier;
        const char* mime;
        bool quality;
        // Compared with the effort flag of the output format, which goes by another name there.
        bool strength;
    };
    // The rows stand in the order of outputFormats(), because the loop below compares the two by
    // position. A new format needs its row at the same place.
    const Row rows[] = {
        {CompressionFormat::jpeg, "jpeg", "JPEG", "jpg", "public.jpeg", "image/jpeg", true, false},
        {CompressionFormat::png, "png", "PNG", "png", "public.png", "image/png", false, false},
        {CompressionFormat::tiff, "tiff", "TIFF", "tiff", "public.tiff", "image/tiff", false, false},
        {CompressionFormat::heic, "heic", "HEIC", "heic", "public.heic", "image/heic", true, false},
        {CompressionFormat::webp, "webp", "WebP", "webp", "public.webp", "image/webp", true, false},
        {CompressionFormat::avif, "avif", "AVIF", "avif", "public.avif", "image/avif", true, true},
        {CompressionFormat::jpegXL, "jpegXL", "JPEG XL", "jxl", "public.jpeg-xl", "image/jxl", true, false},
    };
    // Has to stop the test on a mismatch: the loop indexes outputFormats() with positions from
    // this table and would read past the end of a shorter list.
    ASSERT_EQ(std::size(rows), outputFormats().size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(outputFormats()[i].format, r.format);
        EXPECT_EQ(rawValue(r.format), r.raw);
        EXPECT_EQ(compressionFormatFromRaw(r.raw), r.format);
        EXPECT_EQ(title(r.format), r.title);
        EXPECT_EQ(fileExtension(r.format), r.extension);
        EXPECT_EQ(typeIdentifier(r.format), r.identifier);
        EXPECT_EQ(mimeType(r.format), r.mime);
        EXPECT_EQ(outputFormat(r.format).quality, r.quality);
        EXPECT_EQ(outputFormat(r.format).effort, r.strength);
    }
    // "jxl" is the extension of JPEG XL, while its raw text is "jpegXL". The lookup knows raw
    // texts only and answers with an empty result instead of throwing.
    EXPECT_FALSE(compressionFormatFromRaw("jxl"));
}

TEST(CompressionFormat, ModeAndAlgorithmTextsInOrder) {
    std::vector<std::string> modes, algorithms;
    for (auto m : allCompressionModes) modes.emplace_back(rawValue(m));
    for (auto a : allCompressionAlgorithms) algorithms.emplace_back(rawValue(a));
    // Comparing whole lists pins the order of the values as well as their texts.
    EXPECT_EQ(modes, (std::vector<std::string>{"lossy", "lossless"}));
    EXPECT_EQ(algorithms, (std::vector<std::string>{"none", "crush", "zopfli", "pngquant", "oxipng"}));
    EXPECT_EQ(compressionAlgorithmFromRaw("oxipng"), CompressionAlgorithm::oxipng);
    EXPECT_FALSE(compressionModeFromRaw("Lossy"));
}

// One number with the three labels it should give. The labels part ways at the ends: 0 is "Low" as
// an effort but not as a quality or strength, and 1 is "Best" as a quality but "Extreme" for the
// other two.
struct LabelCase {
    const char* name;
    double value;
    const char* quality;
    const char* effort;
    const char* strength;
};
class Labels : public ::testing::TestWithParam<LabelCase> {};
// A value on a threshold already belongs to the band above it: 0.1 reads "Low" as a quality, while
// 0.05 doesn't yet.
TEST_P(Labels, BandsAreStrictAtTheirThresholds) {
    CompressionParams p;
    p.quality = GetParam().value;
    // Both fields get the same number, so this test can't tell which of them a label reads. The
    // next test sets them apart.
    p.compressionStrength = GetParam().value;
    EXPECT_EQ(p.qualityText(), GetParam().quality);
    EXPECT_EQ(p.losslessEffortText(), GetParam().effort);
    EXPECT_EQ(p.compressionStrengthText(), GetParam().strength);
}
INSTANTIATE_TEST_SUITE_P(CompressionParams, Labels,
    ::testing::Values(LabelCase{"zero", 0, poo, "Low", poo}, LabelCase{"just_below_tenth", 0.05, poo, "Low", poo},
                      LabelCase{"tenth", 0.1, "Low", "Low", "Low"},
                      LabelCase{"three_tenths", 0.3, "Medium", "Medium", "Medium"},
                      LabelCase{"six_tenths", 0.6, "High", "High", "High"},
                      LabelCase{"nine_tenths", 0.9, "Best", "Extreme", "Extreme"},
                      LabelCase{"one", 1, "Best", "Extreme", "Extreme"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressionParams, StrengthLabelReadsStrengthNotQuality) {
    CompressionParams p;
    // 0 and 0.75 fall in different bands, so a label that read the wrong field would fail
    // whichever way round the mix-up was.
    p.quality = 0;
    p.compressionStrength = 0.75;
    EXPECT_EQ(p.compressionStrengthText(), "High");
    EXPECT_EQ(p.qualityText(), poo);
}

TEST(CompressionParams, LosslessWebPOnlyForWebP) {
    CompressionParams p;
    p.mode = CompressionMode::lossless;
    // Only the format changes here while the mode stays lossless; the lines after the loop keep
    // WebP and change the mode. Together they show that both conditions are needed.
    for (const OutputFormat& f : outputFormats()) {
        p.format = f.format;
        EXPECT_EQ(p.isLosslessWebP(), f.format == CompressionFormat::webp) << f.id;
    }
    p.format = CompressionFormat::webp;
    p.mode = CompressionMode::lossy;
    EXPECT_FALSE(p.isLosslessWebP());
}

} // namespace

namespace {

TEST(CompressionParams, LabelsAreLocalisedButNotThePileOfPoo) {
    // The keys are the English labels. 0.7 as a quality and 0.95 as a strength then use one entry
    // each.
    pluff::setLocalizedStrings({{"High", "Hoch"}, {"Extreme", "Extrem"}});
    CompressionParams p;
    p.quality = 0.7;
    p.compressionStrength = 0.95;
    EXPECT_EQ(p.qualityText(), "Hoch");
    EXPECT_EQ(p.compressionStrengthText(), "Extrem");
    p.quality = 0.01;
    EXPECT_EQ(p.qualityText(), poo);
    // The table outlives the test. Left filled, it would turn "High" and "Extreme" into German for
    // label tests that run later in the same process, for instance when the tests are shuffled or
    // repeated.
    pluff::setLocalizedStrings({});
}

} // namespace

namespace {

// regression: the whole-picture encoders took whatever they were given (JPEG XL 13 GB for 256
// megapixels and more than 23 GB for 900, WebP 3.6 GB before saying 30000 pixels is too wide):
// an output past a format's own limit, or past what its encoder can do in the memory one image
// may take, is refused by its size, before anything is rendered.
struct RefusalCase {
    const char* name;
    pluff::CompressionFormat format;
    double quality;
    pluff::CompressionMode mode;
    std::int64_t width, height;
    const char* says; // empty: not refused
};
class OutputRefusal : public ::testing::TestWithParam<RefusalCase> {};
TEST_P(OutputRefusal, BySizeBeforeRendering) {
    using namespace pluff;
    const RefusalCase& c = GetParam();
    CompressionParams compression;
    compression.format = c.format;
    compression.quality = c.quality;
    compression.mode = c.mode;
    const auto reason = unreadableOutputReason(compression, c.width, c.height);
    if (!*c.says) {
        // The message is only built when the check fails, which is when there is a reason to
        // dereference.
        EXPECT_FALSE(reason) << *reason;
        return;
    }
    // Must stop the test here, because the next line dereferences the reason.
    ASSERT_TRUE(reason);
    // Looks for a part of the message, so a row states only the words that matter to it, such as
    // the limit.
    EXPECT_NE(reason->find(c.says), std::string::npos) << *reason;
}
using pluff::CompressionFormat;
using pluff::CompressionMode;
INSTANTIATE_TEST_SUITE_P(CompressionParams, OutputRefusal, ::testing::Values(
    RefusalCase{"webp_wider_than_its_limit", CompressionFormat::webp, 0.5, CompressionMode::lossy, 16384, 8, "WebP images can’t have a side over 16383 pixels"},
    RefusalCase{"webp_at_its_limit", CompressionFormat::webp, 0.5, CompressionMode::lossy, 16383, 16383, ""},
    RefusalCase{"webp_lossless_at_its_limit", CompressionFormat::webp, 0.5, CompressionMode::lossless, 16383, 16383, "at most 134 megapixels"},
    RefusalCase{"jpegxl_900_megapixels", CompressionFormat::jpegXL, 0.5, CompressionMode::lossy, 30000, 30000, "(900 megapixels), and Pluff encodes JPEG XL images of at most 54 megapixels"},
    RefusalCase{"jpegxl_photo", CompressionFormat::jpegXL, 0.5, CompressionMode::lossy, 8000, 6000, ""},
    RefusalCase{"jpegxl_lossless_photo_too_large", CompressionFormat::jpegXL, 1.0, CompressionMode::lossy, 8000, 6000, "at most 35 megapixels"},
    RefusalCase{"avif_256_megapixels", CompressionFormat::avif, 0.5, CompressionMode::lossy, 16000, 16000, "AVIF images of at most 172 megapixels"},
    RefusalCase{"avif_side", CompressionFormat::avif, 0.5, CompressionMode::lossy, 30000, 30000, "with a side over 16384 pixels"},
    RefusalCase{"heic_photo", CompressionFormat::heic, 0.5, CompressionMode::lossy, 10000, 10000, ""},
    RefusalCase{"jpeg_streams", CompressionFormat::jpeg, 0.5, CompressionMode::lossy, 30000, 30000, ""},
    RefusalCase{"png_streams", CompressionFormat::png, 0.5, CompressionMode::lossy, 30000, 30000, ""},
    // regression: a side past what libjpeg or libpng takes failed as "couldn’t process this image".
    RefusalCase{"jpeg_taller_than_libjpeg_writes", CompressionFormat::jpeg, 0.5, CompressionMode::lossy, 1, 100000, "JPEG images can’t have a side over 65500 pixels"},
    RefusalCase{"jpeg_at_its_limit", CompressionFormat::jpeg, 0.5, CompressionMode::lossy, 65500, 8, ""},
    RefusalCase{"png_wider_than_libpng_reads", CompressionFormat::png, 0.5, CompressionMode::lossy, 1000001, 1, "PNG images with a side over 1000000 pixels can’t be opened by most programs"},
    RefusalCase{"tiff_long_and_thin", CompressionFormat::tiff, 0.5, CompressionMode::lossy, 1, 9000000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressionParams, JpegXLEffortFitsThePicture) {
    EXPECT_EQ(pluff::jpegXLEffort(12'000'000, false), 0) << "the library's default";
    // Larger pictures get a lower effort so that they still fit: 40 million pixels give 3, and 30
    // million with the second argument true already drop to 1.
    EXPECT_EQ(pluff::jpegXLEffort(40'000'000, false), 3);
    EXPECT_EQ(pluff::jpegXLEffort(30'000'000, true), 1);
    // No effort is returned for 900 million pixels, the size that the table above expects to be
    // refused. Callers must tell this empty result from 0, which is a usable answer.
    EXPECT_EQ(pluff::jpegXLEffort(900'000'000, false), std::nullopt);
}

} // namespace
