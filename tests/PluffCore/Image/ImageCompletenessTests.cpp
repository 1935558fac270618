// A file still being copied must never be taken for a finished image: every format is checked
// whole and cut off at several points.

#include "PluffCore/Image/ImageCompleteness.h"

#include "PluffCore/Encoding/ImageEncoders.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

Image picture() {
    return test::makeImage(48, 32, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x * 5), std::uint8_t(y * 7), std::uint8_t(x ^ y), 255};
    });
}

std::string asText(const std::optional<Bytes>& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : ""; }

// The classic smallest GIF: one white pixel, with a graphic-control extension.
const std::string tinyGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF\x21\xF9\x04\x01\x00\x00\x00\x00"
                          "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                          43);

struct FormatCase {
    const char* name;
    std::function<std::string()> make;
};

class Completeness : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Completeness, WholeFilesAreCompleteAndCutOnesAreNot) {
    const std::string bytes = GetParam().make();
    ASSERT_GT(bytes.size(), 20u) << "the encoder gave nothing";
    test::ScratchDir dir;
    const fs::path file = dir / "image";
    test::writeFile(file, bytes);
    EXPECT_TRUE(isCompleteImage(file));
    for (std::size_t cut : {bytes.size() / 2, bytes.size() - 1, bytes.size() - 2, std::size_t(20)}) {
        test::writeFile(file, bytes.substr(0, cut));
        EXPECT_FALSE(isCompleteImage(file)) << "cut to " << cut << " of " << bytes.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImageCompleteness, Completeness,
    ::testing::Values(FormatCase{"jpeg", [] { return asText(jpegData(picture(), 0.8, false, {})); }},
                      FormatCase{"progressive_jpeg", [] { return asText(jpegData(picture(), 0.8, true, {})); }},
                      FormatCase{"png", [] { return asText(pngData(picture(), 1, {})); }},
                      FormatCase{"gif", [] { return tinyGif; }},
                      FormatCase{"webp", [] { return asText(webpData(picture(), 0.8, false, {})); }},
                      FormatCase{"tiff", [] { return asText(tiffData(picture(), 1, {})); }},
                      FormatCase{"heif", [] { return asText(heifData(picture(), 0.8, {})); }},
                      FormatCase{"avif", [] { return asText(avifData(picture(), 0.8, 0.5, {})); }},
                      FormatCase{"jpeg_xl", [] { return asText(jpegXLData(picture(), 0.8, {})); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCompleteness, DataAfterAJpegsEndDoesNotMatter) {
    const std::string whole = asText(jpegData(picture(), 0.8, false, {}));
    test::ScratchDir dir;
    test::writeFile(dir / "a.jpg", whole + std::string(64, '\0') + "camera trailer");
    EXPECT_TRUE(isCompleteImage(dir / "a.jpg"));
}

TEST(ImageCompleteness, WhatIsNoImageOrIsNotThereIsNotComplete) {
    test::ScratchDir dir;
    test::writeFile(dir / "notes.jpg", "just some text that no decoder takes");
    EXPECT_FALSE(isCompleteImage(dir / "notes.jpg"));
    EXPECT_FALSE(isCompleteImage(dir / "missing.jpg"));
    EXPECT_FALSE(isCompleteImage(dir.path()));
    test::writeFile(dir / "empty.png", "");
    EXPECT_FALSE(isCompleteImage(dir / "empty.png"));
}

// regression: a JPEG whose scan data holds stuffed 0xFF bytes and restart markers is walked to its
// real end, not to the first 0xFF it meets.
TEST(ImageCompleteness, AJpegIsWalkedThroughItsScansToTheEnd) {
    const std::string whole = asText(jpegData(test::makeImage(256, 256, [](std::int64_t x, std::int64_t y) {
                                                   return test::Rgba{std::uint8_t((x * 131) ^ (y * 71)),
                                                                     std::uint8_t(x * y), std::uint8_t(255 - x), 255};
                                               }),
                                               0.95, true, {}));
    test::ScratchDir dir;
    // Cut just before the end-of-image marker: every scan is there but the image is not whole.
    test::writeFile(dir / "a.jpg", whole.substr(0, whole.size() - 2));
    EXPECT_FALSE(isCompleteImage(dir / "a.jpg"));
    test::writeFile(dir / "a.jpg", whole);
    EXPECT_TRUE(isCompleteImage(dir / "a.jpg"));
}

} // namespace
} // namespace pluff
