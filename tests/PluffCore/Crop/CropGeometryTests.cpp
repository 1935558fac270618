// Crop geometry: aspects of the settings, pixel rectangles, output sizes and the placement of
// crop rectangles, as one table of named results compared within floating-point tolerance.
#include "PluffCore/Crop/CropParams.h"
#include "PluffCore/Crop/SmartCrop.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pluff;

namespace {

using Values = std::vector<double>;

// Rectangles, sizes and optional numbers are flattened to plain lists, so that one table and one
// comparison serve them all.
Values of(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
Values of(const Size& s) { return {s.width, s.height}; }
// No value becomes an empty list, which a row expects by writing {}.
Values of(std::optional<double> v) { return v ? Values{*v} : Values{}; }

// The change runs last, so it can override what was set before it, including enabled and the
// ratio. It is a plain function pointer, so the lambdas passed in can't capture anything.
CropParams crop(const char* ratio, void (*change)(CropParams&) = nullptr) {
    CropParams p;
    p.enabled = true;
    p.ratio = ratio;
    if (change) change(p);
    return p;
}

CropAnalysis subjects(std::vector<CropSubject> list) { return CropAnalysis(std::move(list)); }
CropSubject face(Rect r, double confidence) { return {CropSubject::Kind::face, r, confidence}; }
CropSubject person(Rect r, double confidence) { return {CropSubject::Kind::person, r, confidence}; }

struct GeometryCase {
    const char* name;
    // Called in the test body and not while the table is built, so a failure is reported under the
    // name of its row.
    std::function<Values()> compute;
    Values expected; // empty: no value
};
class CropGeometry : public ::testing::TestWithParam<GeometryCase> {};
TEST_P(CropGeometry, GivesTheExpectedValues) {
    const auto& c = GetParam();
    Values got = c.compute();
    // Stops on a difference in length, since the loop indexes both lists. This is also the check
    // for rows that expect no value.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << "component " << i;
}

// Constants at namespace scope, so the lambdas in the table can use them without capturing.
const Size landscape{4000, 3000};
const Size square{3000, 3000};

// A ratio is turned to match the image: 4:5 is 0.8 and becomes 1 / 0.8 = 1.25 on a landscape
// picture. A square picture has no orientation to match and leaves 0.8 alone, as do the social
// presets.
INSTANTIATE_TEST_SUITE_P(Crop, CropGeometry, ::testing::Values(
    // aspect(for:)
    GeometryCase{"aspect_turns_to_landscape", [] { return of(crop("4:5").aspect(landscape)); }, {1.25}},
    GeometryCase{"aspect_kept_without_match", [] {
        // With matching off, 4:5 stays 0.8 even on a landscape image.
        return of(crop("4:5", [](CropParams& p) { p.matchOrientation = false; }).aspect(landscape)); }, {0.8}},
    GeometryCase{"aspect_social_never_turns", [] { return of(crop("instagram.portrait").aspect(landscape)); }, {0.8}},
    GeometryCase{"aspect_square_ratio", [] { return of(crop("1:1").aspect(landscape)); }, {1}},
    GeometryCase{"aspect_square_image_keeps_ratio", [] { return of(crop("4:5").aspect(square)); }, {0.8}},
    GeometryCase{"aspect_custom", [] {
        // 2:3 is turned just like a built-in ratio, giving 3 / 2 = 1.5.
        return of(crop("custom", [](CropParams& p) { p.customWidth = 2; p.customHeight = 3; }).aspect(landscape)); },
        {1.5}},
    GeometryCase{"aspect_custom_zero_term", [] {
        // A zero term gives no aspect at all, not zero or infinity.
        return of(crop("custom", [](CropParams& p) { p.customHeight = 0; }).aspect(landscape)); }, {}},
    GeometryCase{"aspect_free_is_image", [] { return of(crop("free").aspect(landscape)); }, {4.0 / 3.0}},
    GeometryCase{"aspect_free_empty_image", [] { return of(crop("free").aspect({0, 0})); }, {}},
    GeometryCase{"aspect_unknown_ratio", [] { return of(crop("5:7").aspect(landscape)); }, {}},
    GeometryCase{"aspect_disabled", [] { return of(crop("1:1", [](CropParams& p) { p.enabled = false; }).aspect(landscape)); }, {}},
    // pixelRect(normalized:imageSize:)
    GeometryCase{"pixel_rect_rounds_halves_away", [] { return of(CropParams::pixelRect({0.25, 0.25, 0.5, 0.5}, {3, 3})); },
        {1, 1, 2, 2}},
    GeometryCase{"pixel_rect_pushed_inside", [] { return of(CropParams::pixelRect({0.9, 0, 0.5, 1}, {100, 100})); },
        {50, 0, 50, 100}},
    GeometryCase{"pixel_rect_at_least_one_pixel", [] {
        // 0.0001 of 100 pixels would round to nothing, so the size is raised to one pixel.
        return of(CropParams::pixelRect({0.5, 0.5, 0.0001, 0.0001}, {100, 100})); }, {50, 50, 1, 1}},
    GeometryCase{"pixel_rect_floors_image_size", [] { return of(CropParams::pixelRect({0, 0, 1, 1}, {1000.7, 999.9})); },
        {0, 0, 1000, 999}},
    GeometryCase{"pixel_rect_standardises", [] { return of(CropParams::pixelRect({0.5, 0.5, -0.5, -0.25}, {100, 100})); },
        {0, 25, 50, 25}},
    // outputSize(imageSize:cropRect:)
    GeometryCase{"output_preset_size", [] { return of(crop("instagram.square").outputSize(landscape)); }, {1080, 1080}},
    GeometryCase{"output_small_crop_not_enlarged", [] {
        // The rectangle covers 0.2 × 4000 = 800 by 800 pixels, less than the preset's 1080, so it
        // keeps its own size.
        return of(crop("instagram.square").outputSize(landscape, Rect(0, 0, 0.2, 800.0 / 3000))); }, {800, 800}},
    GeometryCase{"output_small_crop_upscaled", [] {
        // The same 800 pixel crop, now allowed to grow to the preset.
        return of(crop("instagram.square", [](CropParams& p) { p.allowUpscale = true; })
                      .outputSize(landscape, Rect(0, 0, 0.2, 800.0 / 3000))); }, {1080, 1080}},
    GeometryCase{"output_crop_own_size", [] {
        // Without the preset size, the result is the largest square in 4000 × 3000.
        return of(crop("instagram.square", [](CropParams& p) { p.resizeToPreset = false; }).outputSize(landscape)); },
        {3000, 3000}},
    GeometryCase{"output_off_ignores_rect", [] {
        // A crop that is off ignores the rectangle too, so the size is that of the whole image.
        return of(crop("1:1", [](CropParams& p) { p.enabled = false; }).outputSize(landscape, Rect(0, 0, 0.5, 0.5))); },
        {4000, 3000}},
    GeometryCase{"output_generic_centred", [] { return of(crop("16:9").outputSize(landscape)); }, {4000, 2250}},
    // SmartCrop placements
    GeometryCase{"placement_top", [] { return of(SmartCrop::cropRect(square, 16.0 / 9, std::nullopt, CropPlacement::top)); },
        {0, 0, 1, 0.5625}},
    GeometryCase{"placement_bottom", [] {
        // The crop is 9 / 16 = 0.5625 high, which leaves 1 - 0.5625 = 0.4375 above it.
        return of(SmartCrop::cropRect(square, 16.0 / 9, std::nullopt, CropPlacement::bottom)); }, {0, 0.4375, 1, 0.5625}},
    GeometryCase{"placement_center", [] {
        // Half of the free 0.4375 goes above the crop.
        return of(SmartCrop::cropRect(square, 16.0 / 9, std::nullopt, CropPlacement::center)); }, {0, 0.21875, 1, 0.5625}},
    GeometryCase{"placement_left", [] { return of(SmartCrop::cropRect(landscape, 1, std::nullopt, CropPlacement::left)); },
        {0, 0, 0.75, 1}},
    GeometryCase{"placement_right", [] { return of(SmartCrop::cropRect(landscape, 1, std::nullopt, CropPlacement::right)); },
        {0.25, 0, 0.75, 1}},
    GeometryCase{"smart_without_analysis_is_centred", [] {
        return of(SmartCrop::cropRect(square, 16.0 / 9, std::nullopt, CropPlacement::smart)); }, {0, 0.21875, 1, 0.5625}},
    GeometryCase{"smart_without_focus_is_centred", [] {
        // An analysis without subjects has no focus and must act just like no analysis.
        return of(SmartCrop::cropRect(square, 16.0 / 9, CropAnalysis(), CropPlacement::smart)); }, {0, 0.21875, 1, 0.5625}},
    GeometryCase{"smart_focus_fits", [] {
        // The face is centred at 0.2, so a crop 0.5 wide around it would start at -0.05; it is
        // moved to 0 and keeps its width.
        return of(SmartCrop::cropRect({1000, 1000}, 0.5, subjects({face({0.1, 0.2, 0.2, 0.2}, 1)}), CropPlacement::smart)); },
        {0, 0, 0.5, 1}},
    GeometryCase{"smart_two_faces_follow_the_top_one", [] {
        // Both faces together span 0.8, too wide for a crop of 0.5, so the crop follows the first
        // in rank. That is the second face: 0.04 × 0.5 = 0.02 beats 0.01 × 0.9 = 0.009. Centred on
        // it at 0.8, the crop would start at 0.55 and is moved back to 0.5.
        return of(SmartCrop::cropRect({1000, 1000}, 0.5,
                                      subjects({face({0.1, 0.1, 0.1, 0.1}, 0.9), face({0.7, 0.1, 0.2, 0.2}, 0.5)}),
                                      CropPlacement::smart)); },
        {0.5, 0, 0.5, 1}},
    GeometryCase{"smart_tall_person_keeps_the_top", [] {
        // A person 0.8 tall can't fit in a crop 0.5 high. The crop starts at the top of the
        // person, 0.1, where centring would have started it at 0.25 and cut that part off.
        return of(SmartCrop::cropRect({1000, 1000}, 2, subjects({person({0.4, 0.1, 0.2, 0.8}, 0.9)}), CropPlacement::smart)); },
        {0, 0.1, 1, 0.5}},
    // SmartCrop helpers
    GeometryCase{"rect_moved_inside", [] { return of(SmartCrop::rect({1.2, 0.5}, {0.9, 0.1})); }, {0, 0, 1, 0.5}},
    GeometryCase{"largest_size_bad_aspect", [] { return of(SmartCrop::largestSize(0, square)); }, {1, 1}},
    GeometryCase{"clamped_keeps_shape", [] { return of(SmartCrop::clamped({0.5, 0.5, 2, 1})); }, {0, 0.5, 1, 0.5}},
    GeometryCase{"refit_to_wider_aspect", [] {
        // The width and the centre stay while the height halves to 0.25, so the top moves to 0.5 -
        // 0.125 = 0.375.
        return of(SmartCrop::refit({{0.25, 0.25, 0.5, 0.5}, 1}, 2, {1000, 1000})); }, {0.25, 0.375, 0.5, 0.25}},
    GeometryCase{"refit_keeps_five_percent", [] {
        // The size is raised to 0.05 around the old centre: 0.5005 - 0.025 = 0.4755.
        return of(SmartCrop::refit({{0.5, 0.5, 0.001, 0.001}, 1}, 1, {1000, 1000})); }, {0.4755, 0.4755, 0.05, 0.05}},
    GeometryCase{"resized_toward_top_left", [] {
        // The dragged point is 0.2 away across and 0.1 down; the larger distance sets the size.
        // The corner at 0.5, 0.5 stays put, so the rectangle starts at 0.3.
        return of(SmartCrop::resized({0.5, 0.5}, {0.3, 0.4}, 1, {1000, 1000}, 0.05)); }, {0.3, 0.3, 0.2, 0.2}},
    GeometryCase{"resized_limited_by_room", [] {
        // The point asks for a width of 1, but only 0.5 is left between the fixed corner and the
        // edge.
        return of(SmartCrop::resized({0.5, 0.5}, {1.5, 0.6}, 1, {1000, 1000}, 0.05)); }, {0.5, 0.5, 0.5, 0.5}},
    GeometryCase{"resized_at_least_minimum", [] {
        // A drag of 0.01 is raised to the minimum given as the last argument.
        return of(SmartCrop::resized({0.5, 0.5}, {0.51, 0.51}, 1, {1000, 1000}, 0.05)); }, {0.5, 0.5, 0.05, 0.05}},
    GeometryCase{"resized_bad_aspect_is_whole", [] {
        return of(SmartCrop::resized({0.5, 0.5}, {0.6, 0.6}, -1, {1000, 1000}, 0.05)); }, {0, 0, 1, 1}},
    // CropOverride.rotated(by:)
    GeometryCase{"rotated_90", [] {
        // The new left edge is 1 - 0.2 - 0.4 = 0.4 and the new top is the old left, 0.1. Width and
        // height swap, so the aspect turns from 2 to 1 / 2.
        auto o = CropOverride{{0.1, 0.2, 0.3, 0.4}, 2}.rotated(90);
        auto v = of(o.rect); v.push_back(o.aspect); return v; }, {0.4, 0.1, 0.4, 0.3, 0.5}},
    GeometryCase{"rotated_450_as_90", [] {
        auto o = CropOverride{{0.1, 0.2, 0.3, 0.4}, 2}.rotated(450);
        auto v = of(o.rect); v.push_back(o.aspect); return v; }, {0.4, 0.1, 0.4, 0.3, 0.5}},
    GeometryCase{"rotated_45_as_90", [] {
        // An angle between quarter turns is taken to a whole one; 45 goes up to 90.
        auto o = CropOverride{{0.1, 0.2, 0.3, 0.4}, 2}.rotated(45);
        auto v = of(o.rect); v.push_back(o.aspect); return v; }, {0.4, 0.1, 0.4, 0.3, 0.5}},
    GeometryCase{"rotated_180", [] {
        // Both edges are mirrored, 1 - 0.1 - 0.3 = 0.6 and 1 - 0.2 - 0.4 = 0.4, and the aspect
        // stays because the sides don't swap.
        auto o = CropOverride{{0.1, 0.2, 0.3, 0.4}, 2}.rotated(180);
        auto v = of(o.rect); v.push_back(o.aspect); return v; }, {0.6, 0.4, 0.3, 0.4, 2}},
    GeometryCase{"rotated_minus_90_as_270", [] {
        // The opposite of the 90 degree case: the left edge is the old top, 0.2, and the top is 1
        // - 0.1 - 0.3 = 0.6.
        auto o = CropOverride{{0.1, 0.2, 0.3, 0.4}, 2}.rotated(-90);
        auto v = of(o.rect); v.push_back(o.aspect); return v; }, {0.2, 0.6, 0.4, 0.3, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmartCrop, FourQuarterTurnsGiveTheOverrideBack) {
    CropOverride o{{0.1, 0.2, 0.3, 0.4}, 1.5};
    CropOverride turned = o.rotated(90).rotated(90).rotated(90).rotated(90);
    // Compared with a tolerance because the turns subtract from 1 and may round. No turn at all,
    // checked last, has to be exact.
    EXPECT_NEAR(turned.rect.origin.x, 0.1, 1e-12);
    EXPECT_NEAR(turned.rect.origin.y, 0.2, 1e-12);
    EXPECT_NEAR(turned.aspect, 1.5, 1e-12);
    EXPECT_EQ(o.rotated(0), o);
}

TEST(SmartCrop, FocusFitsWithinTolerance) {
    const Size image{1000, 1000};
    EXPECT_TRUE(SmartCrop::focusFits(image, 0.5, std::nullopt));
    // The crop is 0.5 wide. A face 0.00005 wider still counts as fitting and one 0.0002 wider
    // doesn't, so the tolerance lies between the two.
    EXPECT_TRUE(SmartCrop::focusFits(image, 0.5, subjects({face({0.1, 0.1, 0.50005, 0.2}, 1)})));
    EXPECT_FALSE(SmartCrop::focusFits(image, 0.5, subjects({face({0.1, 0.1, 0.5002, 0.2}, 1)})));
}

// Property: every placement on every aspect lies inside the image and has the asked aspect.
TEST(SmartCrop, PlacementsStayInsideWithTheirAspect) {
    // The face is 0.9 tall and close to the right edge, so smart placement meets crops too low to
    // hold it as well as crops that must stop at the edge.
    const auto analysis = subjects({face({0.85, 0.02, 0.1, 0.9}, 0.7), person({0, 0, 0.2, 0.2}, 1)});
    for (Size image : {Size{4000, 3000}, Size{1000, 3000}, Size{500, 500}}) {
        for (double aspect : {0.3, 0.8, 1.0, 16.0 / 9, 4.0}) {
            for (auto placement : allCropPlacements) {
                Rect r = SmartCrop::cropRect(image, aspect, analysis, placement);
                EXPECT_GE(r.minX(), 0);
                EXPECT_GE(r.minY(), 0);
                // The far edge is a sum of origin and size and may round just past 1; the near
                // edges get no such slack.
                EXPECT_LE(r.maxX(), 1 + 1e-12);
                EXPECT_LE(r.maxY(), 1 + 1e-12);
                // Rectangles are fractions of the image, so the aspect appears only after scaling
                // by its sides: 0.75 × 1 of 4000 × 3000 is a square.
                EXPECT_NEAR(r.width() * image.width / (r.height() * image.height), aspect, 1e-9);
            }
        }
    }
}

} // namespace
