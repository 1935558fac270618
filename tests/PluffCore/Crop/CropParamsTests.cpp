/*
 * Checks how crop settings are read from stored JSON, written back, and turned into the flags that
 * say whether and how a crop applies. The table-driven tests feed JSON text through parseJson and
 * compare the result with a CropParams built from the defaults plus the changes a case names.
 * Reading is lenient about placement and unknown keys but throws Error when another field has the
 * wrong type. The remaining tests fix the written key order and the derived flags.
 */
#include "PluffCore/Crop/CropParams.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

// Enabled by default because a disabled crop is never active, which would hide what the ratio
// does.
CropParams params(const char* ratio, bool enabled = true) {
    CropParams p;
    p.enabled = enabled;
    p.ratio = ratio;
    return p;
}

// When fails is true, expected is not looked at, so those rows leave it empty.
struct DecodeCase {
    const char* name;
    const char* json;
    bool fails;
    CropParams expected;
};
class CropDecode : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(CropDecode, ReadsStoredSettings) {
    const auto& c = GetParam();
    if (c.fails) {
        EXPECT_THROW(parseJson(c.json).get<CropParams>(), Error);
        return;
    }
    EXPECT_EQ(parseJson(c.json).get<CropParams>(), c.expected);
}

// Changes its own copy, so a row states just its difference from the defaults. The function
// pointer accepts lambdas without captures.
CropParams with(CropParams p, void (*change)(CropParams&)) {
    change(p);
    return p;
}

// The "original" row shows the conversion: enabled turns false and ratio becomes "custom", yet the
// stored customWidth 7 survives.
INSTANTIATE_TEST_SUITE_P(Crop, CropDecode,
    ::testing::Values(
        DecodeCase{"empty_object_is_default", "{}", false, CropParams()},
        DecodeCase{"original_becomes_disabled_custom", R"({"enabled":true,"ratio":"original","customWidth":7})", false,
                   with(CropParams(), [](CropParams& p) { p.customWidth = 7; })},
        DecodeCase{"unknown_placement_is_smart", R"({"enabled":true,"placement":"middle"})", false,
                   with(CropParams(), [](CropParams& p) { p.enabled = true; })},
        DecodeCase{"wrong_typed_placement_is_smart", R"({"placement":3})", false, CropParams()},
        DecodeCase{"known_placement", R"({"placement":"bottom","ratio":"4:5"})", false,
                   with(CropParams(), [](CropParams& p) { p.placement = CropPlacement::bottom; p.ratio = "4:5"; })},
        DecodeCase{"unknown_keys_ignored", R"({"version":9,"allowUpscale":true})", false,
                   with(CropParams(), [](CropParams& p) { p.allowUpscale = true; })},
        DecodeCase{"enabled_as_text_fails", R"({"enabled":"true"})", true, {}},
        DecodeCase{"ratio_as_number_fails", R"({"ratio":1})", true, {}},
        DecodeCase{"fractional_width_fails", R"({"customWidth":3.5})", true, {}},
        DecodeCase{"boolean_height_fails", R"({"customHeight":true})", true, {}},
        DecodeCase{"huge_width_fails", R"({"customWidth":99999999999})", true, {}},
        DecodeCase{"not_an_object_fails", "[]", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropParams, DefaultsWriteAllEightKeys) {
    EXPECT_EQ(dumpJson(Json(CropParams())),
              R"({"enabled":false,"ratio":"custom","customWidth":3,"customHeight":2,"placement":"smart",)"
              R"("matchOrientation":true,"resizeToPreset":true,"allowUpscale":false})");
}

TEST(CropParams, RoundTripKeepsEveryField) {
    // Each value differs from its default, so a field dropped in writing or reading would break
    // the equality.
    CropParams p{true, "instagram.story", 16, 10, CropPlacement::right, false, false, true};
    EXPECT_EQ(Json(p).get<CropParams>(), p);
    for (auto placement : allCropPlacements) {
        EXPECT_EQ(cropPlacement(textValue(placement)), placement);
    }
    EXPECT_EQ(cropPlacement("Smart"), std::nullopt);
}

TEST(CropParams, DerivedFlags) {
    // A custom ratio with a zero side has no shape, so it stays inactive although enabled.
    auto custom0 = params("custom");
    custom0.customWidth = 0;
    EXPECT_FALSE(custom0.isActive());
    EXPECT_FALSE(params("original").isActive());
    EXPECT_FALSE(params("4:5", false).isActive());

    auto free = params("free");
    EXPECT_TRUE(free.isFree());
    EXPECT_TRUE(free.isActive());
    EXPECT_FALSE(free.usesSmartPlacement());
    EXPECT_FALSE(free.setsOutputSize());

    auto square = params("instagram.square");
    EXPECT_TRUE(square.usesSmartPlacement());
    EXPECT_TRUE(square.setsOutputSize());
    square.placement = CropPlacement::top;
    EXPECT_FALSE(square.usesSmartPlacement());
    square.resizeToPreset = false;
    EXPECT_FALSE(square.setsOutputSize());
    // A generic ratio has no pixel size to scale to, even with resizeToPreset left at its default
    // of true.
    EXPECT_FALSE(params("16:9").setsOutputSize());
}

} // namespace
