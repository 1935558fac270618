/*
 * Tests thumbnails in two stages: first the size calculation alone, then real files written to the
 * output directory and decoded by makeThumbnail. The JPEG fixture carries an orientation tag, so a
 * correct result needs the turn applied to both the pixels and the dimensions. Truncated and
 * absent files must raise Error.
 */
#include "PluffCore/Base/Error.h"
#include "PluffCore/Resize/Thumbnail.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;
using namespace pluff::test;

namespace {

struct SizeCase {
    const char* name;
    PixelSize in;
    PixelSize out;
};

class ThumbnailSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSize, KeepsTheAspectWithinTheLongSide) {
    EXPECT_EQ(thumbnailSize(GetParam().in, gridThumbnailPixelSize), GetParam().out);
}

// Landscape scales by 256 / 4000, so 3000 becomes 192. For the thin strip, 3 × 0.0256 is about
// 0.08 and is raised to one pixel.
INSTANTIATE_TEST_SUITE_P(Thumbnail, ThumbnailSize, ::testing::Values(
    SizeCase{"landscape", {4000, 3000}, {256, 192}},
    SizeCase{"portrait", {3000, 4000}, {192, 256}},
    SizeCase{"small_is_not_enlarged", {100, 50}, {100, 50}},
    SizeCase{"exactly_the_limit", {256, 10}, {256, 10}},
    SizeCase{"thin_keeps_one_pixel", {10000, 3}, {256, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr Rgba red{230, 20, 20, 255}, blue{30, 40, 220, 255};

// A JPEG whose stored pixels are red on the left and blue on the right, tagged orientation 6
// (shown turned a quarter clockwise: red on top).
std::filesystem::path orientedFixture(int width, int height) {
    Image stored = makeImage(width, height, [=](std::int64_t x, std::int64_t) { return x < width / 2 ? red : blue; });
    // libvips images can share their header, so metadata is set on a copy.
    vips::VImage tagged = stored.vips().copy();
    tagged.set(VIPS_META_ORIENTATION, 6);
    const auto path = outputDir() / "oriented.jpg";
    tagged.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 95));
    return path;
}

TEST(Thumbnail, IsUprightAndAtMost256PixelsLong) {
    const Image thumbnail = makeThumbnail(orientedFixture(600, 400));
    // Upright, the 600×400 picture is 400×600; scaling by 256 / 600 gives 170.7, rounded to 171.
    // The samples below sit far from the colour boundary near row 128, and the tolerance of 24
    // absorbs JPEG loss.
    EXPECT_EQ(thumbnail.size(), (PixelSize{171, 256}));
    Pixels pixels(thumbnail);
    EXPECT_TRUE(near(pixels.at(85, 20), red, 24));
    EXPECT_TRUE(near(pixels.at(85, 235), blue, 24));
}

TEST(Thumbnail, DamagedOrMissingFilesFail) {
    const auto damaged = outputDir() / "damaged.jpg";
    std::string bytes = readFile(orientedFixture(600, 400));
    // Keeping the first third cuts the image data short; a partly decoded picture must not be
    // returned as a success.
    writeFile(damaged, bytes.substr(0, bytes.size() / 3));
    EXPECT_THROW(makeThumbnail(damaged), Error);
    EXPECT_THROW(makeThumbnail(outputDir() / "missing.jpg"), Error);
}

} // namespace
