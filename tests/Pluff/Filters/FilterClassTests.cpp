// Every filter class through the same table: defaults, rendering at defaults, intensity 0, and
// JSON. Classes join the table as they are built.

#include "Pluff/Filters/BlurFilters.h"
#include "Pluff/Filters/ColorFilters.h"
#include "Pluff/Filters/CompositeFilters.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"
#include "Pluff/Filters/ScreenFilters.h"

#include "tests/Pluff/Filters/FilterClassTable.h"
#include "tests/Pluff/Filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluff {
namespace {

using test::FilterClassCase;

// The parameter is one row of filterClassCases(): a filter name with two JSON texts, defaults and
// strong. A new row runs through each TEST_P on this fixture, so both texts must be complete: they
// are compared whole with what encode() returns.
class FilterClass : public ::testing::TestWithParam<FilterClassCase> {};

// Parsed JSON is compared, not text, so key order and spacing in the table row do not matter, but
// a key missing on either side fails.
TEST_P(FilterClass, MadeByTheRegistryWithItsDefaults) {
    auto filter = makeFilter(GetParam().name);
    // The next lines dereference the filter, and makeFilter gives null for a name that has no
    // class.
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->name(), GetParam().name);
    EXPECT_EQ(filter->encode(), Json::parse(GetParam().defaults));
}

TEST_P(FilterClass, DefaultsAndStrongSettingsRenderFiniteAtTheInputSize) {
    // Width and height differ, so a filter that swaps them fails the size check.
    FilterImage input = FilterImage::fromImage(test::testPicture(48, 40));
    auto textures = test::filterTestTextures();
    for (const char* settings : {GetParam().defaults, GetParam().strong}) {
        auto filter = decodeFilter(GetParam().name, Json::parse(settings));
        FilterImage output = filter->outputImage(input, textures.get());
        ASSERT_EQ(output.size(), input.size()) << settings;
        // One NaN or infinite sample spoils the average, so this covers the whole image without
        // visiting its pixels.
        EXPECT_TRUE(std::isfinite(output.vips().avg())) << settings;
        EXPECT_TRUE(std::isfinite(output.vips().max())) << settings;
        EXPECT_TRUE(std::isfinite(output.vips().min())) << settings;
    }
}

// Intensity 0 is reached by two routes, scaled(0) with a plain render and scaledOutputImage at 0,
// and both must give back the picture. The strong settings matter because defaults that already do
// nothing, such as a blur radius of 0, would pass without any scaling.
TEST_P(FilterClass, IntensityZeroGivesTheInput) {
    Image picture = test::testPicture(48, 40);
    FilterImage input = FilterImage::fromImage(picture);
    auto textures = test::filterTestTextures();
    for (const char* settings : {GetParam().defaults, GetParam().strong}) {
        auto filter = decodeFilter(GetParam().name, Json::parse(settings));
        auto none = filter->scaled(0);
        // Even at intensity 0 the result has to be a separate object, so that editing one filter
        // cannot change the other.
        ASSERT_NE(none.get(), filter.get());
        // One step of 255 is allowed for rounding on the way to linear light and back to 8 bits.
        EXPECT_LE(test::maxDifference(none->outputImage(input, textures.get()).toImage(), picture), 1) << settings;
        EXPECT_LE(test::maxDifference(filter->scaledOutputImage(input, 0, textures.get()).toImage(), picture), 1)
            << settings;
        // Scaling never touches the filter it was made from.
        EXPECT_EQ(filter->encode(), Json::parse(settings));
    }
}

TEST_P(FilterClass, JsonRoundTrip) {
    Json strong = Json::parse(GetParam().strong);
    auto filter = decodeFilter(GetParam().name, strong);
    // Equality with the whole row shows that no key was dropped, added or altered between decode
    // and encode.
    EXPECT_EQ(filter->encode(), strong);
    auto again = decodeFilter(GetParam().name, filter->encode());
    EXPECT_EQ(again->encode(), strong);
    // Missing keys keep their defaults.
    EXPECT_EQ(decodeFilter(GetParam().name, Json::object())->encode(), Json::parse(GetParam().defaults));
}

TEST_P(FilterClass, WrongTypesFailTheDecode) {
    Json defaults = Json::parse(GetParam().defaults);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // A fresh copy for each key leaves just one wrong value in the object, so the throw must
        // come from the key under test.
        Json bad = defaults;
        // The replacement depends on the kind of value: "seven" would be valid for a string key,
        // so those get a number instead.
        bad[it.key()] = it->is_string() ? Json(7) : Json("seven");
        EXPECT_THROW(decodeFilter(GetParam().name, bad), Error) << it.key();
    }
    EXPECT_THROW(decodeFilter(GetParam().name, Json::array()), Error);
}

// The filter's text becomes the test name suffix. GoogleTest needs suffixes that are unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, FilterClass, ::testing::ValuesIn(test::filterClassCases()),
                         [](const auto& info) { return std::string(textValue(info.param.name)); });

// The expected numbers stand beside the parameter as literals, so changing a parameter's constant
// fails here until its row is changed too.
struct RangeCase {
    const char* name;
    FilterParameter<double> parameter;
    double defaultValue, identity, minimum, maximum;
};

class ParameterRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParameterRange, DefaultIdentityAndRange) {
    const auto& c = GetParam();
    EXPECT_EQ(c.parameter.defaultValue, c.defaultValue);
    EXPECT_EQ(c.parameter.identity, c.identity);
    EXPECT_EQ(c.parameter.minimum, c.minimum);
    EXPECT_EQ(c.parameter.maximum, c.maximum);
    EXPECT_LE(c.parameter.minimum, c.parameter.maximum);
}

// The numbers in a row are default, identity, minimum and maximum. Identity is the value that
// scaling moves toward and need not be the default or 0: gamma starts at 0.75 and has identity 1.
INSTANTIATE_TEST_SUITE_P(
    Filters, ParameterRange,
    ::testing::Values(RangeCase{"unsharp_radius", UnsharpMaskParams::radiusParameter, 2.5, 0, 0, 100},
                      RangeCase{"unsharp_intensity", UnsharpMaskParams::intensityParameter, 0.5, 0, 0, 1},
                      RangeCase{"blur_radius", BlurParams::radiusParameter, 0, 0, 0, 10},
                      RangeCase{"zoom_radius", ZoomBlurParams::radiusParameter, 0, 0, 0, 200},
                      RangeCase{"gamma_power", GammaAdjustParams::powerParameter, 0.75, 1, 0.1, 3},
                      RangeCase{"exposure_ev", ExposureAdjustParams::evParameter, 0.5, 0, -10, 10},
                      RangeCase{"saturation", ColorControlsParams::saturationParameter, 1, 1, 0, 2},
                      RangeCase{"brightness", ColorControlsParams::brightnessParameter, 0, 0, -1, 1},
                      RangeCase{"contrast", ColorControlsParams::contrastParameter, 1, 1, 0, 4},
                      RangeCase{"composite_alpha", CompositeParams::compositeAlphaParameter, 0, 0, 0, 1},
                      RangeCase{"blur_composite_radius", BlurCompositeParams::radiusParameter, 0, 0, 0, 10},
                      RangeCase{"scale_composite", ScaleCompositeParams::scaleParameter, 1, 1, 1, 2},
                      RangeCase{"gradient_radius0", GradientCompositeParams::radius0Parameter, 0, 0, 0, 2},
                      RangeCase{"gradient_radius1", GradientCompositeParams::radius1Parameter, 0, 0, 0, 2},
                      RangeCase{"stereo_scale", StereoscopicParams::scaleParameter, 1, 1, 1, 2},
                      RangeCase{"stereo_intensity", StereoscopicParams::intensityParameter, 1, 0, 0, 1},
                      RangeCase{"screen_curvature", ScreenCurvatureParams::curvatureParameter, 1.5, 1.5, 0.1, 3},
                      RangeCase{"rgb_offset", ScreenRGBOffsetParams::offsetParameter, 1.5, 1, 0.1, 50},
                      RangeCase{"vignette_x", ScreenVignetteParams::vignetteXParameter, 0.1, 0.1, 0, 3},
                      RangeCase{"vignette_y", ScreenVignetteParams::vignetteYParameter, 1, 1, 0, 3},
                      RangeCase{"vignette_curvature", ScreenVignetteParams::curvatureParameter, 1.5, 1.5, 0, 3},
                      RangeCase{"scan_intensity", ScreenScanLinesParams::intensityParameter, 0.4, 1, 0, 6},
                      RangeCase{"scan_scale", ScreenScanLinesParams::scaleParameter, 0.00008, 1, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
