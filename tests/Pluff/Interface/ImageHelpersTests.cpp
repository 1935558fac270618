/*
 * Checks the image helpers for turning, straightening, raw pixels, alpha bounds and drawn symbols,
 * without any window. The turning tests share one grey picture with a red strip on top, so the
 * strip's place reveals the direction and the frame size reveals the angle. Where nothing needs to
 * change, the helpers must return the very same image, which is tested by its cache key. The rest
 * covers colour spaces, bad sizes and use from a worker thread.
 */
#include "Pluff/Interface/Widgets/ImageHelpers.h"

#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace pluff {
namespace {

// 400 × 300, opaque: a red strip along the top edge over a mid grey.
QImage marked() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    painter.fillRect(0, 0, 400, 20, Qt::red);
    return image;
}

// Thresholds instead of exact values, so a slightly changed red still counts while the grey of 128
// does not.
bool isRed(const QColor& color) { return color.red() > 200 && color.green() < 60 && color.blue() < 60; }

// degrees is the input, and turned is the clockwise quarter turn it should amount to, from 0 to
// 270.
struct TurnCase { const char* name; int degrees; int turned; };
class Rotation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Rotation, TurnsByQuarterTurns) {
    const QImage image = marked();
    const QImage result = rotated(image, GetParam().degrees);
    switch (GetParam().turned) {
    case 0:
        // Copies of a QImage share their data and cache key until one is modified, so equal keys
        // mean that no new picture was made.
        EXPECT_EQ(result.cacheKey(), image.cacheKey()) << "the very same image";
        break;
    case 90:
        ASSERT_EQ(result.size(), QSize(300, 400));
        // After a quarter turn the 20-pixel strip covers x 280 to 299 of the 300-pixel width, so
        // 295 lies inside it and 5 lies on the opposite side.
        EXPECT_TRUE(isRed(result.pixelColor(295, 200))) << "the top edge is now on the right";
        EXPECT_FALSE(isRed(result.pixelColor(5, 200)));
        break;
    case 180:
        ASSERT_EQ(result.size(), QSize(400, 300));
        EXPECT_TRUE(isRed(result.pixelColor(200, 295)));
        break;
    case 270:
        ASSERT_EQ(result.size(), QSize(300, 400));
        EXPECT_TRUE(isRed(result.pixelColor(5, 200))) << "the top edge is now on the left";
        break;
    }
}

// Halves round away from zero: 45 / 90 = 0.5 becomes one turn, and -45 / 90 = -0.5 becomes minus
// one, which is the same as 270.
INSTANTIATE_TEST_SUITE_P(ImageHelpers, Rotation,
                         ::testing::Values(TurnCase{"zero", 0, 0}, TurnCase{"full_turn", 360, 0},
                                           TurnCase{"full_turn_back", -360, 0}, TurnCase{"quarter", 90, 90},
                                           TurnCase{"half", 180, 180}, TurnCase{"half_quarter_rounds_up", 45, 90},
                                           TurnCase{"negative_half_quarter", -45, 270}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which angle a straightened picture was turned by: the frame size tells it apart.
TEST(ImageHelpers, StraighteningRoundsClampsAndKeepsNoEmptyCorner) {
    const QImage image = marked();
    // Angles are rounded to tenths, so 0.04 becomes 0 and the input comes back. NaN and infinity
    // are treated the same way.
    EXPECT_EQ(straightened(image, 0.04).cacheKey(), image.cacheKey());
    EXPECT_EQ(straightened(image, 0).cacheKey(), image.cacheKey());
    EXPECT_EQ(straightened(image, std::nan("")).cacheKey(), image.cacheKey());
    EXPECT_EQ(straightened(image, std::numeric_limits<double>::infinity()).cacheKey(), image.cacheKey());

    const QImage tenth = straightened(image, 0.05);
    EXPECT_EQ(tenth.size(), straightened(image, 0.1).size()) << "0.05 rounds to 0.1";
    // Even a tenth of a degree must cut the frame a little, which proves that 0.05 was not dropped
    // as zero.
    EXPECT_LT(tenth.width(), 400);
    EXPECT_EQ(straightened(image, 60).size(), straightened(image, 45).size()) << "clamped to 45";
    // Guards the clamping check above: if the size did not depend on the angle, that check would
    // pass for no reason.
    EXPECT_NE(straightened(image, 30).size(), straightened(image, 45).size());

    for (double angle : {0.1, 3.0, -7.5, 45.0}) {
        SCOPED_TRACE(angle);
        const QImage result = straightened(image, angle);
        EXPECT_LT(result.width(), 400);
        // Width and height are whole pixels, so the ratio can only come close to 4:3.
        EXPECT_NEAR(double(result.width()) / result.height(), 4.0 / 3.0, 0.02) << "the input's proportions";
        // The corners are where a turned picture would first leave its frame uncovered; an alpha
        // of at least 250 leaves room for slight blending at the edge.
        for (QPoint corner : {QPoint(0, 0), QPoint(result.width() - 1, 0), QPoint(0, result.height() - 1),
                              QPoint(result.width() - 1, result.height() - 1)})
            EXPECT_GE(result.pixelColor(corner).alpha(), 250) << "no empty corner at " << corner.x() << "," << corner.y();
    }
}

TEST(ImageHelpers, TurnsGiveSRGBForGreyAndKeepAnRGBSpace) {
    // A grey image without a colour space has none to pass on, so the results are expected in
    // sRGB.
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(90);
    EXPECT_EQ(rotated(grey, 90).colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(straightened(grey, 5).colorSpace(), QColorSpace(QColorSpace::SRgb));

    QImage wide(40, 30, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    // Display P3 differs from the sRGB used above, so a helper that simply stamped sRGB on its
    // result would fail here.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(rotated(wide, 90).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(straightened(wide, -5).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(ImageHelpers, RawPixelsNeedEnoughBytesAndASaneSize) {
    // Exactly enough for 2 × 2 pixels at 4 bytes each; one byte less is refused below.
    QByteArray bytes(16, char(0));
    for (int pixel = 0; pixel < 4; ++pixel) bytes[pixel * 4] = char(200); // red, fourth byte 0
    const auto image = makeImage(bytes, 2, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixelColor(1, 1), QColor(200, 0, 0)) << "the fourth byte is not opacity";
    EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));

    // regression: fewer bytes than the size asks for read past the buffer.
    EXPECT_FALSE(makeImage(bytes.left(15), 2, 2));
    EXPECT_FALSE(makeImage(bytes, 0, 2));
    EXPECT_FALSE(makeImage(bytes, 2, -1));
    // The byte count would be (2^62 - 1) × 4 × 4 = 2^66 - 16, which wraps to -16 in 64 bits. A
    // plain comparison with the buffer length would then let it through.
    EXPECT_FALSE(makeImage(bytes, std::numeric_limits<long long>::max() / 2, 4)) << "an overflowing size";
    // No overflow here, but 2^20 × 2^20 × 4 bytes is 2^42, far more than the 16 supplied.
    EXPECT_FALSE(makeImage(bytes, 1 << 20, 1 << 20));
}

TEST(ImageHelpers, AlphaBoundsHoldEveryPixelAboveTheLevel) {
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_TRUE(alphaBounds(image).isEmpty());
    // The format is premultiplied, so no colour channel may exceed its alpha; the values written
    // here keep to that.
    image.setPixel(4, 15, qRgba(0, 0, 0, 1));
    image.setPixel(21, 3, qRgba(9, 9, 9, 9));
    image.setPixel(12, 8, qRgba(200, 0, 0, 200));
    // With the default level an alpha of 1 already counts. The three pixels span x 4 to 21 and y 3
    // to 15, with both ends included.
    EXPECT_EQ(alphaBounds(image), QRect(QPoint(4, 3), QPoint(21, 15)));
    // The level itself is excluded: at 1 the pixel at (4, 15) drops out, leaving x 12 to 21 and y
    // 3 to 8. At 200 nothing is left.
    EXPECT_EQ(alphaBounds(image, 1), QRect(QPoint(12, 3), QPoint(21, 8)));
    EXPECT_EQ(alphaBounds(image, 200), QRect());
    // The pixels are never filled, which does not matter because this format has no alpha to look
    // at.
    EXPECT_EQ(alphaBounds(QImage(7, 5, QImage::Format_RGB32)), QRect(0, 0, 7, 5)) << "opaque throughout";
    EXPECT_TRUE(alphaBounds(QImage()).isEmpty());
}

TEST(ImageHelpers, PlaceholderAndClockAreDrawnAndSafeOffTheMainThread) {
    QImage placeholder, clock;
    std::thread worker([&] {
        placeholder = filterPreviewPlaceholderImage();
        clock = clockSymbolImage();
    });
    // Joining first makes both images complete and visible to this thread before they are read.
    worker.join();
    EXPECT_EQ(placeholder.size(), QSize(960, 640));
    EXPECT_EQ(clock.size(), QSize(512, 512));
    EXPECT_EQ(clock.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(clock.pixelColor(256, 256).alpha(), 255);
    // Saved for looking at; the test does not depend on these files.
    clock.save(QString::fromStdString((test::outputDir() / "clock.png").string()));
    straightened(placeholder, 8).save(QString::fromStdString((test::outputDir() / "placeholder-straightened.png").string()));
}

} // namespace
} // namespace pluff
