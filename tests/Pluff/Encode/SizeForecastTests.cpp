/*
 * Checks which encodes have their size forecast, and how close a forecast comes to the real
 * encoded size. The first test asks forecastsSize about size and settings alone, with no pixels;
 * the second builds a picture, forecasts it, encodes it in full and compares the two.
 */
#include "Pluff/Encode/SizeForecast.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pluff {
namespace {

// The defaults describe an optimised, lossy encode, so a case spells out only what sets it apart.
CompressionParams params(CompressionFormat format, CompressionAlgorithm algorithm = CompressionAlgorithm::oxipng,
                         CompressionMode mode = CompressionMode::lossy) {
    CompressionParams compression;
    compression.format = format;
    compression.algorithm = algorithm;
    compression.mode = mode;
    return compression;
}

// Only the slow encoders whose bands come out as their share of the whole are forecast, and only
// for pictures large enough for the bands to save time.
TEST(SizeForecast, OnlySlowEncodesOfLargePicturesAreForecast) {
    // The strip has 8 million pixels, more than the 3 million of the small picture, yet it is only
    // 400 rows high. It shows that height counts too, not just the area.
    const PixelSize camera{6000, 4000}, small{2000, 1500}, strip{20000, 400};
    struct Case {
        std::string name;
        PixelSize size;
        CompressionParams compression;
        bool forecast;
    };
    const std::vector<Case> cases{
        {"webp", camera, params(CompressionFormat::webp), true},
        {"lossless webp", camera, params(CompressionFormat::webp, {}, CompressionMode::lossless), true},
        {"optimised png", camera, params(CompressionFormat::png), true},
        {"zopfli png", camera, params(CompressionFormat::png, CompressionAlgorithm::zopfli), true},
        {"plain png", camera, params(CompressionFormat::png, CompressionAlgorithm::none), false},
        {"palette png", camera, params(CompressionFormat::png, CompressionAlgorithm::pngquant), false},
        {"jpeg", camera, params(CompressionFormat::jpeg), false},
        {"tiff", camera, params(CompressionFormat::tiff), false},
        {"avif", camera, params(CompressionFormat::avif), false},
        {"heic", camera, params(CompressionFormat::heic), false},
        {"jpeg xl", camera, params(CompressionFormat::jpegXL), false},
        {"small webp", small, params(CompressionFormat::webp), false},
        {"low strip", strip, params(CompressionFormat::webp), false},
    };
    for (const Case& c : cases) EXPECT_EQ(forecastsSize(c.size, c.compression), c.forecast) << c.name;
}

// A picture whose thirds differ (grain, a smooth gradient, stripes): the forecast samples all of
// it and lands near the exact size, far sooner; one too small is not forecast.
TEST(SizeForecast, LandsNearTheExactSizeOfAMixedPicture) {
    // Has to come before the first picture is made, since the fixtures below already work through
    // the image library.
    initImageLayer();
    const std::int64_t width = 3072, height = 2048;
    // The rows split at 682 and 1365. Copying to memory fixes the pixels once, so the forecast and
    // the exact encode read the same data without computing the pattern again.
    const Image picture(test::makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
                            if (y < height / 3) {
                                // The grain is worked out from the position instead of drawn at
                                // random, so each run gives the same sizes. It stays within 0 to
                                // 96, which keeps red at or below 176 and green at or below 168.
                                const auto grain = std::uint8_t((x * 7919 + y * 104729 + (x * y) % 251) % 97);
                                return test::Rgba{std::uint8_t(80 + grain), std::uint8_t(120 + grain / 2), 90, 255};
                            }
                            if (y < 2 * height / 3)
                                return test::Rgba{std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height), 160, 255};
                            // Stripes six pixels wide, starting dark: x 0 to 5 is dark, 6 to 11
                            // light.
                            return ((x / 6) % 2) ? test::Rgba{250, 250, 250, 255} : test::Rgba{20, 40, 60, 255};
                        })
                            .vips()
                            .copy_memory());
    const CompressionParams webp = params(CompressionFormat::webp);
    const auto forecast = forecastEncodedSize(picture, webp, {});
    const auto exact = encodeRenderedImage(picture, webp, {});
    ASSERT_TRUE(forecast);
    // Both results are checked before they are dereferenced. The ratio may then be off by 8
    // percent either way: for an exact size of 1,000,000 bytes, a forecast from 920,000 to
    // 1,080,000 passes.
    ASSERT_TRUE(exact);
    EXPECT_NEAR(double(*forecast) / double(exact->size()), 1.0, 0.08)
        << "forecast " << *forecast << " bytes, exact " << exact->size();

    // The cut keeps the full height of 2048 rows and narrows the width from 3072 to 2048, so it is
    // the smaller area, not a lack of rows, that rules out the forecast.
    const Image part(picture.vips().extract_area(0, 0, 2048, 2048));
    EXPECT_FALSE(forecastEncodedSize(part, webp, {}));
}

} // namespace
} // namespace pluff
