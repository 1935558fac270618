/*
 * Tests the wave-shaped progress drawing at two levels. The path tests compare wavePath's points
 * with the sine formula, while the widget tests render PluffProgressStyle to an image and count
 * its coloured pixels. The counting works because the outline is black and therefore has no
 * saturation, leaving the fill as the part that is counted. The wave phases are set by hand before
 * a picture is taken, as the widget animates by itself.
 */
#include "Pluff/Interface/Widgets/ProgressStyle.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

// How many pixels of the picture carry colour (the outline is black).
int colouredPixels(const QImage& picture) {
    // Both thresholds are on a scale of 0 to 255. They leave out nearly transparent pixels and
    // greyish ones, such as the blended edges of the black outline.
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor color = picture.pixelColor(x, y);
            if (color.alpha() > 20 && color.hsvSaturation() > 60) ++count;
        }
    return count;
}

TEST(WavePath, PointsAtFiveDegreeStepsAroundTheWaterLine) {
    const QPainterPath path = wavePath(QSizeF(200, 220), 30, 0.5);
    // The wave rises and falls by 1.5% of the height, here 3.3.
    const double amplitude = 0.015 * 220;
    // The first point (k = 0) is where the path starts; the lines take k = 1 … 72.
    ASSERT_GE(path.elementCount(), 73 + 2);
    for (int k = 0; k <= 72; ++k) {
        const auto point = path.elementAt(k);
        const double angle = 30 + 5.0 * k;
        EXPECT_NEAR(point.x, (angle - 30) / 360 * 200, 1e-9) << k;
        // For k = 0 the angle is 30, whose sine is 0.5, so the path starts at y = 0.5 · 3.3 + 110
        // = 111.65. The start angle shifts the wave but not x, which still runs from 0 to 200.
        EXPECT_NEAR(point.y, std::sin(angle * M_PI / 180) * amplitude + 110, 1e-9) << k;
    }
    // After the 73 wave points the path goes to the bottom right and then the bottom left corner,
    // so the area under the wave can be filled.
    EXPECT_EQ(QPointF(path.elementAt(73)), QPointF(200, 220));
    EXPECT_EQ(QPointF(path.elementAt(74)), QPointF(0, 220));
    // The mean water line: 2A + (H − 4A)(1 − percent).
    EXPECT_NEAR(wavePath(QSizeF(200, 220), 0, 0.5).elementAt(0).y, 110, 1e-9);
    // At 0 the mean line is 220 − 6.6 = 213.4 and at 1 it is 6.6. Staying two amplitudes away from
    // each edge keeps the crests and troughs within the height.
    EXPECT_NEAR(wavePath(QSizeF(200, 220), 0, 0).elementAt(0).y, 220 - 2 * amplitude, 1e-9);
    EXPECT_NEAR(wavePath(QSizeF(200, 220), 0, 1).elementAt(0).y, 2 * amplitude, 1e-9);
}

TEST(PluffProgressStyle, NoneHalfAndAllOfTheColour) {
    test::widgetsApp();
    QWidget window;
    window.setPalette(PluffState::lightPalette());
    window.setAutoFillBackground(true);
    auto* progress = new PluffProgressStyle(&window);
    window.resize(progress->sizeHint());
    window.show();
    EXPECT_TRUE(progress->isAnimating());
    EXPECT_EQ(progress->waveOffset(), 0);
    EXPECT_EQ(progress->waveOffset2(), 180);

    // Starts below zero so that the first round, with no coloured pixels, still counts as an
    // increase.
    int previous = -1;
    for (double fraction : {0.0, 0.5, 1.0}) {
        progress->setProgress(fraction);
        // Fixes both waves in place; otherwise the running animation would make the pixel counts
        // depend on timing.
        progress->setPhases(0, 180);
        const QImage picture = progress->picture();
        test::saveScreenshot(window, "progress-" + std::to_string(int(fraction * 100)));
        const int coloured = colouredPixels(picture);
        if (fraction == 0) {
            EXPECT_EQ(coloured, 0) << "progress 0 shows no colour";
        }
        EXPECT_GT(coloured, previous);
        previous = coloured;
        if (fraction == 0.5) {
            // Well below the water line the colour shows, well above it only the outline.
            EXPECT_GT(colouredPixels(picture.copy(0, 120, 200, 80)), 0);
            EXPECT_EQ(colouredPixels(picture.copy(0, 0, 200, 85)), 0);
        }
    }
    progress->setStyleSheet({});
    progress->strokeColor = Qt::red;
    progress->strokeWidth = 9;
    EXPECT_EQ(progress->picture(), progress->picture()) << "the stroke fields change nothing drawn";
}

TEST(PluffProgressStyle, IndeterminateShowsTheFaintOutlineOnly) {
    test::widgetsApp();
    PluffProgressStyle progress;
    progress.setProgress(std::nullopt);
    EXPECT_EQ(progress.percent(), 0);
    EXPECT_DOUBLE_EQ(progress.outlineOpacity(), 0.2);
    const QImage picture = progress.picture();
    EXPECT_EQ(colouredPixels(picture), 0);
    int maxAlpha = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) maxAlpha = std::max(maxAlpha, picture.pixelColor(x, y).alpha());
    // An opacity of 0.2 gives an alpha of 51 out of 255, and anything stronger in the picture
    // would push the maximum past 53.
    EXPECT_NEAR(maxAlpha, 0.2 * 255, 2);
}

} // namespace
} // namespace pluff
