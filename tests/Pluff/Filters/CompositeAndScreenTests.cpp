/*
 * Renders small pictures through the composite, blend, texture, photo and screen filters and
 * probes single pixels of the result in linear light. A typical test fills in a parameter struct
 * and passes it to render with an input and, where textures are needed, a library; some go through
 * a filter object instead, to check encoding or which textures it uses. Solid inputs keep the
 * expected values computable by hand. Settings that should have no effect are checked with isSame
 * against the input.
 */
#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/ScreenFilters.h"
#include "Pluff/Filters/TextureFilters.h"

#include "tests/Pluff/Filters/FilterClassTable.h"
#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

using test::Linear;
using test::linearAt;
using test::linearSolid;

// Leaves the mask at its default; a test that needs one fills it in afterwards.
CompositeParams layerAt(double alpha, std::string blend) {
    CompositeParams c;
    c.compositeAlpha = alpha;
    c.compositeFilterName = std::move(blend);
    return c;
}

// Pure red makes the share of the layer easy to read: red rises and green and blue fall as the
// layer covers more of the picture.
ColorCompositeParams redLayer(double alpha, std::string blend) {
    ColorCompositeParams p;
    p.color = {1, 0, 0, 1};
    p.composite = layerAt(alpha, std::move(blend));
    return p;
}

TEST(ColorComposite, SourceOverAtFullOpacityGivesTheColour) {
    Linear out = linearAt(render(linearSolid(4, 4, {0.2, 0.4, 0.6, 1}), redLayer(1, "CISourceOverCompositing"), nullptr), 1, 1);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
    EXPECT_NEAR(out[2], 0, 1e-6);
    EXPECT_NEAR(out[3], 1, 1e-6);
}

TEST(ColorComposite, QuarterOpacityGoesAQuarterOfTheWay) {
    Linear out = linearAt(render(linearSolid(4, 4, {0.2, 0.4, 0.6, 1}), redLayer(0.25, "CISourceOverCompositing"), nullptr), 1, 1);
    // Red moves from 0.2 towards 1 and ends at 0.4. Green and blue move towards 0, so they keep
    // three quarters of their value: 0.3 and 0.45.
    EXPECT_NEAR(out[0], 0.2 + 0.25 * 0.8, 1e-6);
    EXPECT_NEAR(out[1], 0.4 * 0.75, 1e-6);
    EXPECT_NEAR(out[2], 0.6 * 0.75, 1e-6);
}

TEST(ColorComposite, AnUnknownOrEmptyBlendNameGivesTheLayerItself) {
    for (const char* name : {"", "CISparkleBlendMode"}) {
        ColorCompositeParams p = redLayer(1, name);
        // The colour is half transparent so that this case differs from source-over, which would
        // give a red of 0.5 * 1 + 0.5 * 0.2 = 0.6 and an alpha of 1. The red of 1 next to an alpha
        // of 0.5 also shows that the probe returns colour not multiplied by alpha.
        p.color = {1, 0, 0, 0.5};
        Linear out = linearAt(render(linearSolid(4, 4, {0.2, 0.4, 0.6, 1}), p, nullptr), 1, 1);
        EXPECT_NEAR(out[0], 1, 1e-6) << name;
        EXPECT_NEAR(out[1], 0, 1e-6) << name;
        EXPECT_NEAR(out[3], 0.5, 1e-6) << name; // the layer's own alpha, not the image's
    }
}

TEST(ColorComposite, OpacityAboveOneDrawsAsOne) {
    // Without a limit, an opacity of 1.5 would carry green past the layer's 0 to 0.4 * (1 - 1.5) =
    // -0.2.
    Linear out = linearAt(render(linearSolid(4, 4, {0.2, 0.4, 0.6, 1}), redLayer(1.5, "CISourceOverCompositing"), nullptr), 1, 1);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
}

TEST(BlendModes, TheRecipeBlendsAreListed) {
    for (const char* name : {"CISourceOverCompositing", "CIMultiplyBlendMode", "CIScreenBlendMode", "CIOverlayBlendMode",
                             "CISoftLightBlendMode", "CIHardLightBlendMode", "CIColorBlendMode",
                             "CILuminosityBlendMode", "CILightenBlendMode"}) {
        // A name has to be in the list and also resolve to a mode; the two lookups are checked
        // separately so that neither can lose an entry unnoticed.
        EXPECT_NE(std::find(blendFilterNames().begin(), blendFilterNames().end(), name), blendFilterNames().end()) << name;
        EXPECT_TRUE(blendMode(name)) << name;
    }
    EXPECT_FALSE(blendMode(""));
    EXPECT_FALSE(blendMode("CIMultiplyCompositingX"));
}

// The colours are given without multiplying them by alpha.
struct BlendCase {
    const char* name;
    const char* mode;
    Linear backdrop, layer, expected;
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blend, FollowsTheCompositingFormulas) {
    const BlendCase& c = GetParam();
    // Calls blendLayer directly with an opacity of 1, so just the formula of the mode is measured.
    // All four channels are compared, alpha included.
    FilterImage out = blendLayer(linearSolid(2, 2, c.backdrop), linearSolid(2, 2, c.layer), blendMode(c.mode), 1);
    Linear p = linearAt(out, 0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.expected[k], 1e-5) << k;
}

// For multiply, red is 0.5 * 0.5 = 0.25. For screen, green is 1 - (1 - 0.2) * (1 - 0.5) = 0.6. The
// hard light layer lies below one half, so it multiplies by twice its value: 2 * 0.25 * 0.6 = 0.3.
// For source_atop, the half-transparent layer gives 0.5 * 0.8 + 0.5 * 0.2 = 0.5 in red and keeps
// the backdrop's alpha. For addition, alpha stops at 1 although both inputs are opaque. A mid-grey
// layer is neutral for overlay and soft light.
INSTANTIATE_TEST_SUITE_P(
    BlendModes, Blend,
    ::testing::Values(
        BlendCase{"multiply", "CIMultiplyBlendMode", {0.5, 0.2, 1, 1}, {0.5, 0.5, 0.5, 1}, {0.25, 0.1, 0.5, 1}},
        BlendCase{"screen", "CIScreenBlendMode", {0.5, 0.2, 0, 1}, {0.5, 0.5, 0.5, 1}, {0.75, 0.6, 0.5, 1}},
        BlendCase{"overlay_neutral_grey", "CIOverlayBlendMode", {0.1, 0.5, 0.9, 1}, {0.5, 0.5, 0.5, 1}, {0.1, 0.5, 0.9, 1}},
        BlendCase{"soft_light_neutral_grey", "CISoftLightBlendMode", {0.1, 0.5, 0.9, 1}, {0.5, 0.5, 0.5, 1}, {0.1, 0.5, 0.9, 1}},
        BlendCase{"hard_light_dark", "CIHardLightBlendMode", {0.6, 0.6, 0.6, 1}, {0.25, 0.25, 0.25, 1}, {0.3, 0.3, 0.3, 1}},
        BlendCase{"lighten", "CILightenBlendMode", {0.6, 0.1, 0.3, 1}, {0.2, 0.5, 0.3, 1}, {0.6, 0.5, 0.3, 1}},
        BlendCase{"difference", "CIDifferenceBlendMode", {0.6, 0.1, 0.3, 1}, {0.2, 0.5, 0.3, 1}, {0.4, 0.4, 0, 1}},
        // Colour keeps the backdrop's luminosity, luminosity the layer's.
        BlendCase{"color_of_grey_is_grey", "CIColorBlendMode", {0.5, 0.5, 0.5, 1}, {0.3, 0.3, 0.3, 1}, {0.5, 0.5, 0.5, 1}},
        BlendCase{"luminosity", "CILuminosityBlendMode", {0.2, 0.2, 0.2, 1}, {0.7, 0.7, 0.7, 1}, {0.7, 0.7, 0.7, 1}},
        // Over a transparent backdrop the layer shows as it is, whatever the mode.
        BlendCase{"multiply_over_nothing", "CIMultiplyBlendMode", {0, 0, 0, 0}, {0.8, 0.4, 0.2, 1}, {0.8, 0.4, 0.2, 1}},
        BlendCase{"source_in_nothing", "CISourceInCompositing", {0, 0, 0, 0}, {0.8, 0.4, 0.2, 1}, {0, 0, 0, 0}},
        BlendCase{"source_atop", "CISourceAtopCompositing", {0.2, 0.2, 0.2, 1}, {0.8, 0.4, 0.2, 0.5}, {0.5, 0.3, 0.2, 1}},
        BlendCase{"addition", "CIAdditionCompositing", {0.2, 0.2, 0.2, 1}, {0.3, 0.1, 0, 1}, {0.5, 0.3, 0.2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlendModes, ColorTakesTheLayersHueAndSaturation) {
    FilterImage out = blendLayer(linearSolid(1, 1, {0.5, 0.5, 0.5, 1}), linearSolid(1, 1, {1, 0, 0, 1}),
                                 BlendMode::color, 1);
    Linear p = linearAt(out, 0, 0);
    EXPECT_GT(p[0], p[1]);
    EXPECT_NEAR(p[1], p[2], 1e-6);
    // These are the luminosity weights of the non-separable blend modes. The result must keep the
    // grey backdrop's 0.5, although red on its own has only 0.3. A colour of about (1, 0.286,
    // 0.286) meets this: 0.3 + 0.7 * 0.286 = 0.5.
    EXPECT_NEAR(0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2], 0.5, 1e-5);
}

TEST(GradientComposite, CirclesStretchToEllipsesOverTheImage) {
    GradientCompositeParams p;
    // The radius is a fraction of each side, so on 2000 × 1000 pixels it reaches 500 pixels across
    // and 250 down. The probes sit just outside that ellipse (502 and 252) and just inside it (480
    // and 240).
    p.radius1 = 0.25;
    p.color1 = {0, 0, 0, 1};
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage out = render(linearSolid(2000, 1000, {1, 1, 1, 1}), p, nullptr);
    EXPECT_NEAR(linearAt(out, 1000 + 502, 500)[0], 0, 1e-6);
    EXPECT_NEAR(linearAt(out, 1000, 500 + 252)[0], 0, 1e-6);
    // Beyond the outer radius the second colour goes on to the corners.
    EXPECT_NEAR(linearAt(out, 1999, 999)[0], 0, 1e-6);
    EXPECT_GT(linearAt(out, 1000 + 480, 500)[0], 0.02);
    EXPECT_GT(linearAt(out, 1000, 500 + 240)[0], 0.02);
    EXPECT_NEAR(linearAt(out, 1000, 500)[0], 1, 0.005);
}

TEST(GradientComposite, EqualRadiiMakeAStep) {
    // With equal radii the ramp has no width, so the blend between the colours must not divide by
    // their difference. The edge lies 20 pixels from the centre: pixel 50 is inside it, pixel 95
    // well outside.
    FilterImage g = radialGradient({100, 100}, 0.2, 0.2, {1, 0, 0, 1}, {0, 0, 1, 1});
    EXPECT_NEAR(linearAt(g, 50, 50)[0], 1, 1e-6);
    EXPECT_NEAR(linearAt(g, 95, 50)[2], 1, 1e-6);
}

// --- textures and masks

std::shared_ptr<Textures> library() { return test::filterTestTextures(); }

TEST(TextureComposite, ABoundPickerPicksTheSameTextureTwice) {
    auto textures = library();
    TextureCompositeParams p;
    p.textureName = "dust";
    p.textureSearchType = TextureSearchType::tag;
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage input = FilterImage::fromImage(test::testPicture(60, 40));
    // Each call makes a new picker, so a seed starts its sequence afresh. The binding is declared
    // after the picker and therefore ends before it, and the pixels are produced while both are
    // still alive.
    auto renderWithSeed = [&](std::uint64_t seed) {
        SeededTexturePicker picker(seed);
        TexturePickerBinding binding(&picker);
        return render(input, p, textures.get()).toImage();
    };
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) EXPECT_EQ(test::maxDifference(renderWithSeed(seed), renderWithSeed(seed)), 0);
    // The seeds pick both textures at least once.
    int different = 0;
    for (std::uint64_t seed = 1; seed < 9; ++seed)
        different += test::maxDifference(renderWithSeed(seed), renderWithSeed(0)) > 0;
    // Counts how many of the seeds 1 to 8 give another picture than seed 0. A count of 0 would
    // mean that one texture was picked each time, and 8 that seed 0's pick never came up again.
    EXPECT_GT(different, 0);
    EXPECT_LT(different, 8);
}

// Puts an opaque red layer over blue through a mask of one colour. In the result, blue shows where
// the mask hides the layer and red where it lets it through.
FilterImage maskedRed(const test::Rgba& maskColour) {
    auto textures = std::make_shared<Textures>(std::vector<std::shared_ptr<Texture>>{
        test::textureFrom("Plain", "plain", test::solidImage(8, 8, maskColour))});
    ColorCompositeParams p = redLayer(1, "CISourceOverCompositing");
    p.composite.mask.maskTextureName = "Plain";
    p.composite.mask.maskTextureSearchType = TextureSearchType::name;
    return render(linearSolid(6, 6, {0, 0, 1, 1}), p, textures.get());
}

TEST(CompositeMask, BlackHidesTheLayerAndWhiteShowsIt) {
    EXPECT_NEAR(linearAt(maskedRed({0, 0, 0, 255}), 3, 3)[2], 1, 1e-6);
    EXPECT_NEAR(linearAt(maskedRed({255, 255, 255, 255}), 3, 3)[0], 1, 1e-6);
    // The encoded grey 128 / 255 is about 0.5, but in linear light it is only about 0.22.
    // Expecting 0.5 fixes that the mask takes its strength from the encoded value, so converting
    // the mask to linear first would break this.
    Linear half = linearAt(maskedRed({128, 128, 128, 255}), 3, 3);
    EXPECT_NEAR(half[0], 0.5, 0.01); // the grey as it looks
}

TEST(CompositeMask, AMissingMaskTextureLeavesTheLayerUnmasked) {
    ColorCompositeParams p = redLayer(1, "CISourceOverCompositing");
    p.composite.mask.maskTextureName = "Nowhere";
    p.composite.mask.maskTextureSearchType = TextureSearchType::name;
    auto textures = library();
    // Red at full strength: a mask that cannot be found must not hide the layer, nor make the
    // render fail.
    EXPECT_NEAR(linearAt(render(linearSolid(6, 6, {0, 0, 1, 1}), p, textures.get()), 3, 3)[0], 1, 1e-6);
}

// A landscape texture with a red top-left corner, grey elsewhere.
std::shared_ptr<Textures> markedLibrary() {
    return std::make_shared<Textures>(std::vector<std::shared_ptr<Texture>>{test::textureFrom(
        "Marked", "marked", test::makeImage(40, 20, [](std::int64_t x, std::int64_t y) {
            // The red corner marks which way up the texture lies. The rest is grey 128, about 0.22
            // in linear light, so a probe above 0.9 is the corner and one below 0.5 is not.
            return x < 8 && y < 4 ? test::Rgba{255, 0, 0, 255} : test::Rgba{128, 128, 128, 255};
        }))});
}

TEST(TextureComposite, ALandscapeTextureOverAPortraitImageTurnsOnlyWhenAsked) {
    auto textures = markedLibrary();
    TextureCompositeParams p;
    p.textureName = "Marked";
    p.textureSearchType = TextureSearchType::name;
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage portrait = linearSolid(30, 60, {0, 0, 1, 1});

    p.matchOrientation = false;
    FilterImage plain = render(portrait, p, textures.get());
    EXPECT_GT(linearAt(plain, 1, 1)[0], 0.9);
    EXPECT_LT(linearAt(plain, 1, 58)[0], 0.5);

    // The corner moves from the top left to the bottom left, which is a quarter turn
    // counter-clockwise. A turn the other way would put it at the top right and fail the second
    // probe.
    p.matchOrientation = true;
    FilterImage turned = render(portrait, p, textures.get());
    EXPECT_LT(linearAt(turned, 1, 1)[0], 0.5);
    EXPECT_GT(linearAt(turned, 1, 58)[0], 0.9);
}

TEST(TextureComposite, NoTextureDrawsNothing) {
    TextureCompositeParams p;
    p.textureName = "Nowhere";
    p.textureSearchType = TextureSearchType::name;
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage input = linearSolid(6, 6, {0, 0, 1, 1});
    auto textures = library();
    // A name that is not found and a library that is null both count as having no texture, and the
    // layer is then left out even at full opacity.
    EXPECT_TRUE(render(input, p, textures.get()).isSame(input));
    EXPECT_TRUE(render(input, p, nullptr).isSame(input));
}

TEST(TextureFilters, UsesTextureByNameAndByTag) {
    auto textures = library();
    auto dust = textures->texture("Dust");
    auto leak = textures->texture("Leak");
    auto mask = textures->texture("Mask");

    // The two halves differ in how they match: this filter goes by the name "Dust", the one below
    // by the tag "leak".
    OVFilterTextureComposite byName;
    TextureCompositeParams p;
    p.textureName = "Dust";
    p.textureSearchType = TextureSearchType::name;
    byName.setParams(p);
    EXPECT_TRUE(byName.usesTexture(*dust));
    EXPECT_FALSE(byName.usesTexture(*leak));

    OVFilterTextureTile byTag;
    TextureTileParams t;
    t.textureName = "leak";
    t.textureSearchType = TextureSearchType::tag;
    byTag.setParams(t);
    EXPECT_TRUE(byTag.usesTexture(*leak));
    EXPECT_FALSE(byTag.usesTexture(*dust));

    // The name of a texture is no tag, and a search type of none selects nothing.
    t.textureName = "Leak";
    // Only the capital letter has changed since the tag matched above, so matching by tag tells
    // upper and lower case apart.
    byTag.setParams(t);
    EXPECT_FALSE(byTag.usesTexture(*leak));
    t.textureSearchType = TextureSearchType::none;
    t.textureName = "leak";
    byTag.setParams(t);
    EXPECT_FALSE(byTag.usesTexture(*leak));

    // Every composite's mask counts.
    OVFilterNoiseComposite noise;
    // The noise layer names no texture of its own, so the mask is the only thing that can match
    // here.
    NoiseCompositeParams n;
    n.composite.mask.maskTextureName = "mask";
    n.composite.mask.maskTextureSearchType = TextureSearchType::tag;
    noise.setParams(n);
    EXPECT_TRUE(noise.usesTexture(*mask));
    EXPECT_FALSE(noise.usesTexture(*dust));

    OVFilterTextureBorder border;
    border.setParams({"Dust", TextureSearchType::name, false});
    EXPECT_TRUE(border.usesTexture(*dust));
    // With default parameters there is neither a texture nor a mask to match.
    EXPECT_FALSE(OVFilterGradientComposite().usesTexture(*dust));
}

TEST(TextureTile, RepeatsTheTextureAtItsOwnSize) {
    auto textures = library(); // "Mask" is 30 × 30
    TextureTileParams p;
    p.textureName = "Mask";
    p.textureSearchType = TextureSearchType::name;
    p.composite = layerAt(1, "CISourceOverCompositing");
    // The picture is large enough for a second whole tile both ways: the last probe at (29, 29) is
    // compared with (59, 59).
    FilterImage out = render(linearSolid(100, 70, {0, 0, 1, 1}), p, textures.get());
    for (auto [x, y] : {std::pair{3, 3}, {8, 20}, {29, 29}})
        EXPECT_NEAR(linearAt(out, x, y)[0], linearAt(out, x + 30, y + 30)[0], 1e-6);
}

TEST(TextureBorder, LaysTheFrameOverThePictureAndShowsItsMiddle) {
    auto textures = library();
    FilterImage input = linearSolid(90, 60, {0, 0, 1, 1});
    FilterImage out = render(input, TextureBorderParams{"Frame", TextureSearchType::name, false}, textures.get());
    EXPECT_GT(linearAt(out, 1, 1)[0], 0.8);
    // Pure blue in the centre means that the frame is fully transparent there and adds no tint to
    // the picture.
    EXPECT_NEAR(linearAt(out, 45, 30)[2], 1, 1e-6);
    EXPECT_NEAR(linearAt(out, 45, 30)[0], 0, 1e-6);
}

// --- other composites

TEST(NoiseComposite, IsTheSameOnEveryRenderAndMonochrome) {
    NoiseCompositeParams p;
    // An empty blend name gives the layer itself, so the probes below read the bare noise without
    // any of the grey input.
    p.composite = layerAt(1, "");
    FilterImage input = linearSolid(64, 48, {0.3, 0.3, 0.3, 1});
    // Two separate renders, so the noise must come from a fixed seed and not from the time or a
    // running generator.
    Image a = render(input, p, nullptr).toImage(), b = render(input, p, nullptr).toImage();
    EXPECT_EQ(test::maxDifference(a, b), 0);
    FilterImage noise = render(input, p, nullptr);
    Linear px = linearAt(noise, 10, 10);
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    // The mean shows that the noise is centred on mid-grey. The deviation rules out a flat grey,
    // which would pass the other checks.
    EXPECT_NEAR(noise.vips().extract_band(0).avg(), 0.5, 0.05);
    EXPECT_GT(noise.vips().extract_band(0).deviate(), 0.1);
}

TEST(NoiseComposite, GrainGrowsWithTheImageWhenAsked) {
    NoiseCompositeParams p;
    p.composite = layerAt(1, "");
    // Both renders use the same size and settings apart from this flag, so a difference in
    // smoothness comes from it alone.
    p.scalesWithImage = true;
    FilterImage big = render(linearSolid(4000, 40, {0.3, 0.3, 0.3, 1}), p, nullptr);
    // Neighbours of enlarged grain are close; fine grain's are not.
    double step = 0;
    // Adds up the steps between 200 pairs of neighbours in one row: a low sum means coarse grain.
    for (int x = 0; x < 200; ++x) step += std::abs(linearAt(big, x, 20)[0] - linearAt(big, x + 1, 20)[0]);
    p.scalesWithImage = false;
    FilterImage fine = render(linearSolid(4000, 40, {0.3, 0.3, 0.3, 1}), p, nullptr);
    double fineStep = 0;
    for (int x = 0; x < 200; ++x) fineStep += std::abs(linearAt(fine, x, 20)[0] - linearAt(fine, x + 1, 20)[0]);
    EXPECT_LT(step, fineStep / 2);
}

TEST(BlurComposite, NoBlurNameNoLayerAndTheRadiusIsKeptAsStored) {
    BlurCompositeParams p;
    p.radius = 50;
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage input = FilterImage::fromImage(test::testPicture(40, 30));
    // The radius alone does not blur; without a filter name there is no layer, even at full
    // opacity.
    EXPECT_TRUE(render(input, p, nullptr).isSame(input));
    OVFilterBlurComposite filter;
    p.blurFilterName = "CIGaussianBlur";
    // Far larger than any picture. The stored value must come back unchanged, so a limit may only
    // be applied while drawing; the render still has to finish with the input's size and finite
    // pixels.
    p.radius = 1e300;
    filter.setParams(p);
    EXPECT_EQ(filter.encode()["radius"], 1e300);
    FilterImage out = filter.outputImage(input, nullptr);
    EXPECT_EQ(out.size(), input.size());
    EXPECT_TRUE(std::isfinite(out.vips().avg()));
}

TEST(ScaleComposite, EnlargesAboutTheCentre) {
    // Red is a ramp along x, so the brightness of an output pixel tells which input column it came
    // from. The highest value, 40 * 6 = 240, still fits in a byte.
    FilterImage input = FilterImage::fromImage(test::makeImage(41, 41, [](std::int64_t x, std::int64_t) {
        return test::Rgba{std::uint8_t(x * 6), 0, 0, 255};
    }));
    ScaleCompositeParams p;
    p.scale = 2;
    p.composite = layerAt(1, "CISourceOverCompositing");
    FilterImage out = render(input, p, nullptr);
    EXPECT_NEAR(linearAt(out, 20, 20)[0], linearAt(input, 20, 20)[0], 0.01);
    // Output column x shows input column 20 + (x - 20) / 2, so column 40 shows column 30, while
    // the centre column 20 stays in place.
    EXPECT_NEAR(linearAt(out, 40, 20)[0], linearAt(input, 30, 20)[0], 0.02);
}

TEST(PhotoEffects, NoirIsGreyAndTheOthersKeepColour) {
    FilterImage input = FilterImage::fromImage(test::testPicture(32, 24));
    FilterImage noir = photoEffect(input, PhotoEffect::noir);
    for (auto [x, y] : {std::pair{1, 1}, {16, 12}, {30, 20}}) {
        Linear p = linearAt(noir, x, y);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    // Neutral black and white inputs have equal channels, so any difference between the channels
    // comes from the effect.
    Linear process = linearAt(photoEffect(linearSolid(2, 2, {0, 0, 0, 1}), PhotoEffect::process), 0, 0);
    EXPECT_GT(process[2], process[0]); // blue shadows
    Linear instant = linearAt(photoEffect(linearSolid(2, 2, {1, 1, 1, 1}), PhotoEffect::instant), 0, 0);
    EXPECT_LT(instant[0], 1); // lowered, warm whites
    EXPECT_GT(instant[0], instant[2]);
}

// Goes through the filter object and the finished image, where the test above calls the effect
// itself. At full opacity nothing of the coloured input may remain, so the three channels must
// still match exactly after conversion.
TEST(PhotoEffects, NoirFilterGivesEqualBandsAtFullOpacity) {
    OVFilterEffectNoir noir;
    PhotoEffectParams<PhotoEffect::noir> p;
    p.composite = layerAt(1, "CISourceOverCompositing");
    noir.setParams(p);
    test::Pixels px(noir.outputImage(FilterImage::fromImage(test::testPicture(32, 24)), nullptr).toImage());
    for (std::int64_t y = 0; y < px.height(); y += 5)
        for (std::int64_t x = 0; x < px.width(); x += 5) {
            EXPECT_EQ(px.at(x, y)[0], px.at(x, y)[1]);
            EXPECT_EQ(px.at(x, y)[1], px.at(x, y)[2]);
        }
}

// --- screens

TEST(ScreenFilters, ScanLinesDarkenRowsAndIntensityOneDrawsNone) {
    FilterImage input = linearSolid(100, 100, {0.5, 0.5, 0.5, 1});
    // An intensity of 1 leaves the lines as bright as the picture; lower values darken them.
    EXPECT_TRUE(render(input, ScreenScanLinesParams{1, 0.00008}, nullptr).isSame(input));
    FilterImage lines = render(input, ScreenScanLinesParams{0.4, 0.00008}, nullptr);
    double lowest = 1, highest = 0;
    // Looks at ten rows and keeps the extremes, so the test does not depend on which row a line
    // starts in.
    for (int y = 0; y < 10; ++y) {
        lowest = std::min(lowest, linearAt(lines, 50, y)[0]);
        highest = std::max(highest, linearAt(lines, 50, y)[0]);
    }
    EXPECT_LT(lowest, 0.3);
    EXPECT_GT(highest, 0.45);
    EXPECT_EQ(linearAt(lines, 3, 7)[0], linearAt(lines, 90, 7)[0]); // whole rows
}

TEST(ScreenFilters, VignetteDarkensTheEdgesNotTheMiddle) {
    FilterImage input = linearSolid(101, 101, {0.5, 0.5, 0.5, 1});
    FilterImage out = render(input, ScreenVignetteParams{}, nullptr);
    EXPECT_NEAR(linearAt(out, 50, 50)[0], 0.5, 1e-3);
    // The default vignette acts mostly from top to bottom: the middle of the top edge is almost
    // black, while the middle of the left edge keeps more than 0.4 of its 0.5.
    EXPECT_LT(linearAt(out, 50, 0)[0], 0.05);
    EXPECT_GT(linearAt(out, 0, 50)[0], 0.4);
}

TEST(ScreenFilters, CurvatureBendsTheCornersToBlack) {
    FilterImage input = linearSolid(100, 80, {0.5, 0.5, 0.5, 1});
    FilterImage out = render(input, ScreenCurvatureParams{}, nullptr);
    EXPECT_NEAR(linearAt(out, 0, 0)[0], 0, 1e-6);
    // The bent corners are opaque black, not transparent.
    EXPECT_NEAR(linearAt(out, 0, 0)[3], 1, 1e-6);
    EXPECT_NEAR(linearAt(out, 50, 40)[0], 0.5, 1e-4);
}

TEST(ScreenFilters, RGBOffsetShiftsRedAndBlueApart) {
    // A white column on black: red moves left, blue right, green stays.
    FilterImage input = FilterImage::fromImage(test::makeImage(1000, 4, [](std::int64_t x, std::int64_t) {
        return x >= 500 && x < 510 ? test::Rgba{255, 255, 255, 255} : test::Rgba{0, 0, 0, 255};
    }));
    FilterImage out = render(input, ScreenRGBOffsetParams{6}, nullptr); // 5 px
    // The white column covers 500 to 509. Shifted by 5 pixels, red covers 495 to 504 and blue 505
    // to 514, so 496 lies in red alone and 513 in blue alone.
    EXPECT_GT(linearAt(out, 496, 2)[0], 0.9);
    EXPECT_LT(linearAt(out, 496, 2)[2], 0.1);
    EXPECT_GT(linearAt(out, 513, 2)[2], 0.9);
    EXPECT_LT(linearAt(out, 513, 2)[0], 0.1);
    EXPECT_GT(linearAt(out, 505, 2)[1], 0.9);
    // An offset of 1 is the neutral setting, not a shift by one pixel.
    EXPECT_TRUE(render(input, ScreenRGBOffsetParams{1}, nullptr).isSame(input));
    // An enormous offset must still give a picture of the input's size.
    EXPECT_EQ(render(input, ScreenRGBOffsetParams{1e300}, nullptr).size(), input.size());
}

TEST(ScreenFilters, StereoscopicSplitsRedOnlyWhenScaled) {
    FilterImage input = FilterImage::fromImage(test::testPicture(80, 60));
    EXPECT_TRUE(render(input, StereoscopicParams{1, 1}, nullptr).isSame(input));
    FilterImage out = render(input, StereoscopicParams{2, 1}, nullptr);
    // Red is displaced, while green at the same pixel stays exactly equal to the input.
    EXPECT_NE(linearAt(out, 2, 30)[0], linearAt(input, 2, 30)[0]);
    EXPECT_EQ(linearAt(out, 2, 30)[1], linearAt(input, 2, 30)[1]);
}

TEST(ScreenFilters, BlownHighlighterBurnsOutBrightPartsOnly) {
    // The halves meet at column 50, and the probes at 5 and 90 keep well away from that edge, so
    // blur or glow spreading across it does not disturb them.
    FilterImage input = FilterImage::fromImage(test::makeImage(100, 40, [](std::int64_t x, std::int64_t) {
        return x < 50 ? test::Rgba{30, 30, 30, 255} : test::Rgba{235, 225, 215, 255};
    }));
    FilterImage out = render(input, BlownHighlighterParams{}, nullptr);
    EXPECT_NEAR(linearAt(out, 5, 20)[0], linearAt(input, 5, 20)[0], 1e-3);
    // Blue is the lowest channel of the bright half (215), so it has the most room left to rise.
    EXPECT_GT(linearAt(out, 90, 20)[2], linearAt(input, 90, 20)[2] + 0.05);
}

} // namespace
} // namespace pluff
