/*
 * Pins down how a single edit turns stored rotate or adjustments settings into new ones, and how
 * stored values are shown. The edit functions take a settings value and return the edited one, so
 * these cases need neither widgets nor a settings store. In both sections the enabled state
 * follows from the values left after an edit, so the checks look at it together with those values.
 */
#include "Pluff/Inspector/SectionEdits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pluff {
namespace {

using namespace RotateEdits;

RotateParams rotate(bool enabled, bool automatic, bool straighten, int degrees) {
    RotateParams r;
    r.enabled = enabled;
    r.automatic = automatic;
    r.straighten = straighten;
    r.degrees = degrees;
    return r;
}

// Default settings hold automatic as true while rotation is off, so showing the raw field would
// tick a control that has no effect. The first edit has to clear it, or a turn of 90 would switch
// automatic rotation on as well.
TEST(RotateEdits, FreshSettingsShowEverythingOffAndATurnClearsTheStaleAutomaticSwitch) {
    const RotateParams fresh;
    EXPECT_EQ(shownTurn(fresh), 0);
    EXPECT_FALSE(shownAutoRotate(fresh));
    EXPECT_FALSE(shownStraighten(fresh));
    EXPECT_EQ(withTurn(fresh, 90), rotate(true, false, false, 90));
    EXPECT_EQ(withStraighten(fresh, true), rotate(true, false, true, 0));
}

struct RotateCase {
    const char* name;
    RotateParams before;
    // A std::function, so that one table can mix calls to withAutoRotate and withTurn.
    std::function<RotateParams(RotateParams)> edit;
    RotateParams after;
};

class RotateWrites : public testing::TestWithParam<RotateCase> {};

TEST_P(RotateWrites, KeepEnabledInStepWithTheControls) {
    EXPECT_EQ(GetParam().edit(GetParam().before), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    RotateEdits, RotateWrites,
    testing::Values(
        RotateCase{"auto_off_with_nothing_else_turns_rotation_off", rotate(true, true, false, 0),
                   [](RotateParams r) { return withAutoRotate(r, false); }, rotate(false, false, false, 0)},
        RotateCase{"auto_off_keeps_a_left_turn", rotate(true, true, false, 270),
                   [](RotateParams r) { return withAutoRotate(r, false); }, rotate(true, false, false, 270)},
        RotateCase{"none_keeps_straightening_on", rotate(true, false, true, 90),
                   [](RotateParams r) { return withTurn(r, 0); }, rotate(true, false, true, 0)},
        RotateCase{"auto_on_from_off_drops_a_stored_turn", rotate(false, false, false, 180),
                   [](RotateParams r) { return withAutoRotate(r, true); }, rotate(true, true, false, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RotateEdits, StoredTurnsAreShownNormalised) {
    // A full circle is taken off or added: 450 - 360 = 90, and below -90 + 360 = 270.
    EXPECT_EQ(shownTurn(rotate(true, false, false, 450)), 90);
    EXPECT_EQ(shownTurn(rotate(true, false, false, -90)), 270);
    EXPECT_EQ(shownTurn(rotate(false, false, false, 180)), 0) << "rotation off shows None";
}

TEST(AdjustmentEdits, PercentTextsTruncateAndNeverFail) {
    using AdjustmentEdits::percentText;
    EXPECT_EQ(percentText(0.2), QStringLiteral("20%"));
    // 25.7 percent is cut towards zero, so the negative value gives -25 and not -26.
    EXPECT_EQ(percentText(0.257), QStringLiteral("25%"));
    EXPECT_EQ(percentText(-0.257), QStringLiteral("-25%"));
    EXPECT_EQ(percentText(0.004), QStringLiteral("0%"));
    EXPECT_EQ(percentText(0.01), QStringLiteral("1%"));
    EXPECT_EQ(percentText(2), QStringLiteral("200%"));
    EXPECT_EQ(percentText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("\u2014"));
    EXPECT_EQ(percentText(std::numeric_limits<double>::infinity()), QStringLiteral("\u2014"));
    // Finite, but too large to show: even -1e17 times 100 is -1e19, which does not fit a signed
    // 64-bit integer.
    EXPECT_EQ(percentText(1e300), QStringLiteral("\u2014"));
    EXPECT_EQ(percentText(-1e17), QStringLiteral("\u2014"));
}

TEST(AdjustmentEdits, SettingAValueSwitchesTheSectionByNeutrality) {
    using namespace AdjustmentEdits;
    AdjustmentsParams adjustments = with(AdjustmentsParams(), Value::brightness, 0.2);
    EXPECT_TRUE(adjustments.enabled());
    adjustments = with(adjustments, Value::brightness, 0);
    EXPECT_FALSE(adjustments.enabled());
    adjustments = with(adjustments, Value::sepia, 0.004);
    EXPECT_FALSE(adjustments.enabled()) << "0.004 from neutral counts as neutral";
    // Two values are away from neutral here, so putting contrast back to 1 must not switch the
    // section off.
    adjustments = with(with(adjustments, Value::contrast, 1.5), Value::vibrance, 0.6);
    adjustments = with(adjustments, Value::contrast, 1);
    EXPECT_TRUE(adjustments.enabled()) << "vibrance is still away from neutral";
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(rows()[1].neutral, 1) << "contrast";
}

} // namespace
} // namespace pluff
