/*
 * Checks how a texture is fitted to a picture of another shape. The first tests class sizes as
 * landscape, portrait or square and ask whether a quarter turn is due; the later ones fit small
 * textures and probe single pixels of the result. Because one corner of the marked texture is red,
 * the probes show the direction of the turn as well as whether it happened.
 */
#include "Pluff/Filters/TextureFitting.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct TurnCase {
    const char* name;
    PixelSize image;
    PixelSize texture;
    bool turns;
};

class QuarterTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(QuarterTurn, OnlyWhenOneIsLandscapeAndTheOtherPortrait) {
    EXPECT_EQ(textureNeedsQuarterTurn(GetParam().image, GetParam().texture), GetParam().turns);
}

// A turn is due only when the two classes are opposite: {800, 1200} is portrait and {2000, 1000}
// is landscape. A square on either side rules it out, and {1000, 1005} counts as square.
INSTANTIATE_TEST_SUITE_P(TextureFitting, QuarterTurn,
                         ::testing::Values(TurnCase{"landscape_over_portrait", {800, 1200}, {2000, 1000}, true},
                                           TurnCase{"portrait_over_landscape", {1200, 800}, {1000, 2000}, true},
                                           TurnCase{"two_landscapes", {1200, 800}, {2000, 1000}, false},
                                           TurnCase{"two_portraits", {800, 1200}, {1000, 2000}, false},
                                           TurnCase{"nearly_square_texture", {800, 1200}, {1000, 1005}, false},
                                           TurnCase{"square_image", {1000, 1000}, {2000, 1000}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sides that differ by 0.5 percent still count as square; at 1.1 percent the longer side decides
// the class.
TEST(TextureFitting, ToleranceMakesNearlySquareSquare) {
    EXPECT_EQ(aspectClass({1000, 1005}), AspectClass::square);
    EXPECT_EQ(aspectClass({1000, 1011}), AspectClass::portrait);
    EXPECT_EQ(aspectClass({1011, 1000}), AspectClass::landscape);
}

TEST(TextureFitting, StretchesExactlyOntoTheImage) {
    Image texture = test::solidImage(100, 50, {200, 100, 50, 255});
    FilterImage fitted = fittedTexture(texture, {300, 300}, false);
    EXPECT_EQ(fitted.size(), (PixelSize{300, 300}));
    test::Pixels px(fitted.toImage());
    EXPECT_TRUE(test::near(px.at(0, 0), {200, 100, 50, 255}, 1));
    EXPECT_TRUE(test::near(px.at(299, 299), {200, 100, 50, 255}, 1));
}

// A landscape texture with a red mark in its top-left corner, the rest grey.
Image markedTexture(std::int64_t width, std::int64_t height) {
    // Integer division sets the mark's size, so a side below 10 pixels would leave no mark at all.
    return test::makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        return x < width / 10 && y < height / 10 ? test::Rgba{255, 0, 0, 255} : test::Rgba{128, 128, 128, 255};
    });
}

TEST(TextureFitting, TurnedTextureMovesItsTopLeftMarkToTheBottomLeft) {
    FilterImage fitted = fittedTexture(markedTexture(200, 100), {80, 120}, true);
    ASSERT_EQ(fitted.size(), (PixelSize{80, 120}));
    test::Pixels px(fitted.toImage());
    EXPECT_TRUE(test::near(px.at(2, 117), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(test::near(px.at(2, 2), {128, 128, 128, 255}, 2));
    EXPECT_TRUE(test::near(px.at(77, 117), {128, 128, 128, 255}, 2));
}

// The shapes are still opposite here, so it is the false flag alone that prevents the turn. The
// mark scales by 0.4 and 1.2 to 8 by 12 pixels and stays at the top left.
TEST(TextureFitting, WithoutMatchingTheTextureIsOnlyStretched) {
    FilterImage fitted = fittedTexture(markedTexture(200, 100), {80, 120}, false);
    test::Pixels px(fitted.toImage());
    EXPECT_TRUE(test::near(px.at(2, 2), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(test::near(px.at(2, 117), {128, 128, 128, 255}, 2));
}

} // namespace
} // namespace pluff
