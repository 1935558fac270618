/*
 * Pins down how a colour grade behaves as a plain value: its defaults, its JSON form, and what
 * clamping, curve normalisation, the identity check and scaling do to it. The table-driven tests
 * describe a grade as an edit applied to a default one, so a row names just the fields that matter
 * and whole grades are then compared. Reading and limiting are separate steps: decoding keeps
 * stored numbers however far out of range they are, and clamped() brings them into range
 * afterwards.
 */
#include "Pluff/Filters/ColorGradeParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace pluff;

namespace {

using Params = ColorGradeParameters;
using Point = Params::Point;
using Edit = std::function<void(Params&)>;

// NaN compares unequal to itself, so a NaN result has to be checked with std::isnan and not with
// EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Starts from a default grade, so an edit that does nothing stands for the neutral one.
Params edited(const Edit& edit) {
    Params p;
    edit(p);
    return p;
}

// Five evenly spaced points on y = x. Besides being the default, this is what normalizedCurve
// falls back to when too few usable points remain.
const std::vector<Point> neutralCurve{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};

TEST(ColorGradeParameters, NeutralIsTheDefaultValue) {
    const Params& n = Params::neutral();
    EXPECT_EQ(n, Params{});
    EXPECT_EQ(n.curve, neutralCurve);
    EXPECT_TRUE(n.bands.isNeutral());
    EXPECT_EQ(n.shadows, (Params::Tone{210, 0}));
    EXPECT_EQ(n.highlights, (Params::Tone{40, 0}));
    EXPECT_EQ(n.balance, 0);
    EXPECT_EQ(n.saturation, 1);
    EXPECT_EQ(n.highlightDesaturation, 0);
    EXPECT_TRUE(n.isIdentity());
}

TEST(ColorGradeParameters, BandsInOrderWithTheirCentres) {
    // The centres are not evenly spaced (60 degrees from yellow to green, 30 from blue to purple),
    // so they cannot be worked out from the index. The loop below takes its length from allBands,
    // so this table needs a row for each band, in the same order.
    const std::vector<std::pair<const char*, double>> expected{{"red", 0},     {"orange", 30}, {"yellow", 60},
                                                               {"green", 120}, {"aqua", 180},  {"blue", 240},
                                                               {"purple", 270}, {"magenta", 300}};
    for (std::size_t i = 0; i < Params::allBands.size(); ++i) {
        EXPECT_STREQ(Params::rawValue(Params::allBands[i]), expected[i].first);
        EXPECT_EQ(Params::centerHue(Params::allBands[i]), expected[i].second);
    }
    // Writes through the index and reads through the named member, which shows that both reach the
    // same storage.
    Params::Bands bands;
    bands[Params::Band::aqua].lightness = 0.5;
    EXPECT_EQ(bands.aqua.lightness, 0.5);
    EXPECT_FALSE(bands.isNeutral());
}

TEST(ColorGradeParameters, WritesEveryKeyOfTheNeutralGrade) {
    const Json j = Params::neutral();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The vectors compare element by element, so the order in which the keys are written is
    // checked as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"curve", "bands", "shadows", "highlights", "balance", "saturation",
                                              "highlightDesaturation"}));
    EXPECT_EQ(j["curve"].size(), 5u);
    EXPECT_EQ(dumpJson(j["curve"][1]), R"({"x":0.25,"y":0.25})");
    EXPECT_EQ(j["bands"].size(), 8u);
    EXPECT_EQ(dumpJson(j["bands"]["magenta"]), R"({"hue":0.0,"saturation":0.0,"lightness":0.0})");
    EXPECT_EQ(dumpJson(j["shadows"]), R"({"hue":210.0,"amount":0.0})");
}

TEST(ColorGradeParameters, JsonRoundTripKeepsEveryField) {
    Params p;
    p.curve = {{0, 0.1}, {0.3, 0.2}, {1, 0.95}};
    // Gives each band its own numbers, so that two bands swapped on the way would show. The first
    // gets {1, 0.1, -0.05}, the second {2, 0.2, -0.1}, and so on.
    double v = 1;
    for (auto band : Params::allBands) {
        p.bands[band] = {v, v / 10, -v / 20};
        v += 1;
    }
    p.shadows = {200, 0.3};
    p.highlights = {45, 0.4};
    p.balance = -0.2;
    p.saturation = 1.3;
    p.highlightDesaturation = 0.6;
    EXPECT_EQ(Json(p).get<Params>(), p);
    // The line above stays within Json values; this one also goes through text, so number
    // formatting and parsing must lose nothing either.
    EXPECT_EQ(parseJson(dumpJson(Json(p))).get<Params>(), p);
}

TEST(ColorGradeParameters, WritingANonFiniteNumberFails) {
    Params p;
    p.balance = nan;
    // A try block instead of EXPECT_THROW, because the kind of the error is checked too. FAIL
    // covers the case where nothing is thrown.
    try {
        Json j = p;
        FAIL() << "wrote " << dumpJson(j);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "encodingFailed");
    }
}

struct DecodeCase {
    const char* name;
    const char* json;
    std::optional<Edit> expected; // none: decoding fails
};
class DecodeGrade : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeGrade, ReadsWhatIsStored) {
    const auto& c = GetParam();
    if (!c.expected) {
        // Parsing and conversion both stand inside the check, so an error from either one
        // satisfies it.
        EXPECT_THROW(parseJson(c.json).get<Params>(), Error);
        return;
    }
    EXPECT_EQ(parseJson(c.json).get<Params>(), edited(*c.expected));
}
// The rules differ by level. A top-level key that is absent or null takes its default, and so does
// a single field of a band. A tone needs both hue and amount, and a null amount counts as missing.
// A curve point needs its y. An empty curve stays empty and is not replaced by the neutral one.
INSTANTIATE_TEST_SUITE_P(ColorGradeParameters, DecodeGrade,
    ::testing::Values(
        DecodeCase{"empty_is_neutral", "{}", Edit([](Params&) {})},
        DecodeCase{"nulls_are_neutral",
                   R"({"curve":null,"bands":null,"shadows":null,"highlights":null,"balance":null,"saturation":null,"highlightDesaturation":null})",
                   Edit([](Params&) {})},
        DecodeCase{"unknown_keys_ignored", R"({"other":[1,2],"balance":0.5})", Edit([](Params& p) { p.balance = 0.5; })},
        DecodeCase{"shadows_without_amount", R"({"shadows":{"hue":10}})", std::nullopt},
        DecodeCase{"highlights_without_hue", R"({"highlights":{"amount":0.5}})", std::nullopt},
        DecodeCase{"shadows_amount_null", R"({"shadows":{"hue":10,"amount":null}})", std::nullopt},
        DecodeCase{"band_without_lightness", R"({"bands":{"red":{"hue":5,"saturation":0.5}}})",
                   Edit([](Params& p) { p.bands.red = {5, 0.5, 0}; })},
        DecodeCase{"band_null_and_field_null", R"({"bands":{"red":null,"blue":{"hue":null,"saturation":0.25}}})",
                   Edit([](Params& p) { p.bands.blue.saturation = 0.25; })},
        DecodeCase{"empty_curve_stays_empty", R"({"curve":[]})", Edit([](Params& p) { p.curve.clear(); })},
        DecodeCase{"curve_point_without_y", R"({"curve":[{"x":0}]})", std::nullopt},
        DecodeCase{"curve_not_an_array", R"({"curve":{"x":0,"y":0}})", std::nullopt},
        DecodeCase{"out_of_range_kept", R"({"saturation":7,"curve":[{"x":2,"y":-1}],"shadows":{"hue":-30,"amount":3}})",
                   Edit([](Params& p) {
                       // Nothing is limited while reading. It takes clamped() to turn this
                       // saturation of 7 into 2 and the hue of -30 into 330.
                       p.saturation = 7;
                       p.curve = {{2, -1}};
                       p.shadows = {-30, 3};
                   })},
        DecodeCase{"integers_read_as_numbers", R"({"balance":1})", Edit([](Params& p) { p.balance = 1; })},
        DecodeCase{"text_is_wrong_type", R"({"balance":"0.5"})", std::nullopt},
        DecodeCase{"boolean_is_wrong_type", R"({"saturation":true})", std::nullopt},
        DecodeCase{"band_not_an_object", R"({"bands":{"red":1}})", std::nullopt},
        DecodeCase{"not_an_object", "[]", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sides are edits of the default grade, so a field that clamping returns to its default does
// not appear in out.
struct ClampCase {
    const char* name;
    Edit in;
    Edit out;
};
class ClampGrade : public ::testing::TestWithParam<ClampCase> {};
TEST_P(ClampGrade, BringsValuesIntoRange) {
    EXPECT_EQ(edited(GetParam().in).clamped(), edited(GetParam().out));
}
// Tone hues wrap by whole turns: 725 - 720 = 5, -30 + 360 = 330, and 360 becomes 0. Band hues are
// shifts and stop at the limit instead, so 90 becomes 60. A NaN or infinite value goes back to the
// neutral one and not to the nearest limit: an infinite highlightDesaturation ends at 0, and a
// highlight hue of -inf at 40. In "amounts" the shadow amount of -1 becomes 0, its default, so
// only the highlight amount is listed.
INSTANTIATE_TEST_SUITE_P(ColorGradeParameters, ClampGrade,
    ::testing::Values(
        ClampCase{"neutral_unchanged", [](Params&) {}, [](Params&) {}},
        ClampCase{"shadow_hue_negative_wraps", [](Params& p) { p.shadows.hue = -30; }, [](Params& p) { p.shadows.hue = 330; }},
        ClampCase{"shadow_hue_over_two_turns", [](Params& p) { p.shadows.hue = 725; }, [](Params& p) { p.shadows.hue = 5; }},
        ClampCase{"shadow_hue_nan_is_neutral", [](Params& p) { p.shadows.hue = nan; }, [](Params&) {}},
        ClampCase{"highlight_hue_infinite_is_neutral", [](Params& p) { p.highlights.hue = -inf; }, [](Params&) {}},
        ClampCase{"hue_360_is_0", [](Params& p) { p.highlights.hue = 360; }, [](Params& p) { p.highlights.hue = 0; }},
        ClampCase{"band_hue", [](Params& p) { p.bands.green.hue = 90; }, [](Params& p) { p.bands.green.hue = 60; }},
        ClampCase{"band_saturation", [](Params& p) { p.bands.aqua.saturation = 2.5; }, [](Params& p) { p.bands.aqua.saturation = 1; }},
        ClampCase{"band_lightness_nan", [](Params& p) { p.bands.red.lightness = nan; }, [](Params&) {}},
        ClampCase{"saturation_high", [](Params& p) { p.saturation = 2.5; }, [](Params& p) { p.saturation = 2; }},
        ClampCase{"saturation_nan_is_one", [](Params& p) { p.saturation = nan; }, [](Params&) {}},
        ClampCase{"amounts", [](Params& p) { p.shadows.amount = -1, p.highlights.amount = 4; },
                  [](Params& p) { p.highlights.amount = 1; }},
        ClampCase{"balance_and_fade", [](Params& p) { p.balance = -3, p.highlightDesaturation = inf; },
                  [](Params& p) { p.balance = -1; }},
        ClampCase{"curve_normalised", [](Params& p) { p.curve = {{0.7, 0.2}, {0.3, 0.9}}; },
                  [](Params& p) { p.curve = {{0, 0.9}, {1, 0.2}}; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct CurveCase {
    const char* name;
    std::vector<Point> in;
    std::vector<Point> out;
};
class NormalizeCurve : public ::testing::TestWithParam<CurveCase> {};
TEST_P(NormalizeCurve, SortsClampsAndPinsTheEnds) {
    EXPECT_EQ(Params::normalizedCurve(GetParam().in), GetParam().out);
}
// Points with a non-finite coordinate are dropped, the rest are limited to 0..1 and sorted by x,
// and the end points are then moved to x = 0 and x = 1 with their y kept. In
// "equal_x_keep_their_order" sorting gives (0.2, 0), (0.5, 0.1), (0.5, 0.9), and pinning turns
// that into (0, 0), (0.5, 0.1), (1, 0.9). The sort must be stable, or the two middle points could
// change places. More than eight points are cut to the first seven and the last.
INSTANTIATE_TEST_SUITE_P(ColorGradeParameters, NormalizeCurve,
    ::testing::Values(
        CurveCase{"sorted_then_pinned", {{0.7, 0.2}, {0.3, 0.9}}, {{0, 0.9}, {1, 0.2}}},
        CurveCase{"single_point_is_neutral", {{0.5, 0.7}}, neutralCurve},
        CurveCase{"empty_is_neutral", {}, neutralCurve},
        CurveCase{"all_non_finite_is_neutral", {{nan, 0}, {0, inf}, {0.5, nan}}, neutralCurve},
        CurveCase{"non_finite_dropped", {{0, 0}, {nan, 0.5}, {1, 1}}, {{0, 0}, {1, 1}}},
        CurveCase{"clamped_to_unit_square", {{-1, -2}, {0.5, 3}, {4, 0.5}}, {{0, 0}, {0.5, 1}, {1, 0.5}}},
        CurveCase{"equal_x_keep_their_order", {{0.5, 0.1}, {0.5, 0.9}, {0.2, 0}}, {{0, 0}, {0.5, 0.1}, {1, 0.9}}},
        CurveCase{"ten_keep_first_seven_and_last",
                  {{0.0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 1}},
                  {{0.0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {1.0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdentityCase {
    const char* name;
    Edit edit;
    bool identity;
};
class GradeIdentity : public ::testing::TestWithParam<IdentityCase> {};
TEST_P(GradeIdentity, DecidesWhetherToCompile) { EXPECT_EQ(edited(GetParam().edit).isIdentity(), GetParam().identity); }
// Balance and tone hues have no effect while both amounts are 0, so they leave a grade an
// identity. The curve's tolerance excludes its limit: a y that is 0.9e-9 away from x passes, 1e-9
// does not. A NaN in the curve must count as a change.
INSTANTIATE_TEST_SUITE_P(ColorGradeParameters, GradeIdentity,
    ::testing::Values(
        IdentityCase{"neutral", [](Params&) {}, true},
        IdentityCase{"empty_curve", [](Params& p) { p.curve.clear(); }, true},
        IdentityCase{"only_balance", [](Params& p) { p.balance = 0.8; }, true},
        IdentityCase{"only_tone_hues", [](Params& p) { p.shadows.hue = 10, p.highlights.hue = 99; }, true},
        IdentityCase{"curve_within_tolerance", [](Params& p) { p.curve = {{0, 0.9e-9}}; }, true},
        IdentityCase{"curve_off_by_tolerance", [](Params& p) { p.curve = {{0, 1e-9}}; }, false},
        IdentityCase{"curve_nan", [](Params& p) { p.curve = {{0.5, nan}}; }, false},
        IdentityCase{"band", [](Params& p) { p.bands.purple.hue = 1; }, false},
        IdentityCase{"shadow_amount", [](Params& p) { p.shadows.amount = 0.01; }, false},
        IdentityCase{"saturation", [](Params& p) { p.saturation = 0.99; }, false},
        IdentityCase{"fade", [](Params& p) { p.highlightDesaturation = 0.1; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorGradeParameters, ScalingMovesTowardsNeutral) {
    Params p;
    // A curve point keeps its x while its y moves along the distance to x: at one half, 0.25 + 0.5
    // * (0.45 - 0.25) = 0.35. Saturation moves about 1 in the same way: 1 + 0.5 * 0.6 = 1.3. Tone
    // hues and balance are not scaled.
    p.curve = {{0, 0.1}, {0.25, 0.45}, {1, 1}};
    p.saturation = 1.6;
    p.bands.blue = {20, 0.5, -0.4};
    p.shadows = {200, 0.8};
    p.highlights = {30, 0.6};
    p.balance = 0.4;
    p.highlightDesaturation = 0.5;

    const Params half = p.scaled(0.5);
    EXPECT_DOUBLE_EQ(half.saturation, 1.3);
    EXPECT_EQ(half.curve[1].x, 0.25);
    EXPECT_DOUBLE_EQ(half.curve[1].y, 0.35);
    EXPECT_DOUBLE_EQ(half.curve[0].y, 0.05);
    EXPECT_EQ(half.bands.blue, (Params::HueAdjustment{10, 0.25, -0.2}));
    EXPECT_EQ(half.shadows, (Params::Tone{200, 0.4}));
    EXPECT_EQ(half.highlights, (Params::Tone{30, 0.3}));
    EXPECT_EQ(half.balance, 0.4);
    EXPECT_EQ(half.highlightDesaturation, 0.25);

    // The shadow hue of 200 and the balance of 0.4 survive a factor of 0, yet the result is an
    // identity because both amounts are then 0.
    EXPECT_TRUE(p.scaled(0).isIdentity());
    EXPECT_DOUBLE_EQ(p.scaled(2).saturation, 2.2);          // not clamped: exaggerates
    EXPECT_DOUBLE_EQ(p.scaled(-1).shadows.amount, -0.8);    // inverts
}

// A factor of 1 must hand the values back as they are. The points here are out of order and one y
// is 2, so any sorting or limiting on the way would change the curve.
TEST(ColorGradeParameters, ScalingByOneKeepsEvenAnUnnormalisedCurve) {
    Params p;
    p.curve = {{0.9, 0.1}, {0.2, 2}};
    p.saturation = nan;
    const Params same = p.scaled(1);
    EXPECT_EQ(same.curve, p.curve);
    EXPECT_TRUE(std::isnan(same.saturation));
}

} // namespace
