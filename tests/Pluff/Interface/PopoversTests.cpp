// Where a popover opens for its control on a screen: a table of controls and popovers.

#include "Pluff/Interface/Widgets/Popovers.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct PlacementCase {
    const char* name;
    QRect control;
    QSize popover;
    PopoverAlignment alignment;
    QPoint expected;
};
class PopoverPlacement : public ::testing::TestWithParam<PlacementCase> {};

// A screen of 1600 × 1000 with a 30-pixel panel along its top.
const QRect screen(0, 30, 1600, 970);

TEST_P(PopoverPlacement, StaysInsideTheScreen) {
    const PlacementCase& c = GetParam();
    const QPoint at = popoverPosition(c.popover, c.control, screen, c.alignment, 4);
    EXPECT_EQ(at, c.expected);
    EXPECT_TRUE(screen.contains(QRect(at, c.popover))) << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Popovers, PopoverPlacement,
    ::testing::Values(
        PlacementCase{"room_below_centred", QRect(500, 100, 20, 20), QSize(200, 300), PopoverAlignment::centred, {410, 124}},
        PlacementCase{"room_below_leading", QRect(500, 100, 20, 20), QSize(200, 300), PopoverAlignment::leading, {500, 124}},
        // The ring at the inspector's foot in the screen's bottom-right corner (the activity list).
        PlacementCase{"at_the_foot_opens_upward", QRect(1560, 960, 20, 20), QSize(320, 400), PopoverAlignment::leading,
                      {1280, 556}},
        PlacementCase{"at_the_left_edge", QRect(5, 100, 20, 20), QSize(200, 100), PopoverAlignment::centred, {0, 124}},
        PlacementCase{"under_the_top_panel", QRect(500, 30, 20, 20), QSize(100, 960), PopoverAlignment::centred, {460, 40}},
        // Taller than the room on either side, more of it above: kept inside, as high as it goes.
        PlacementCase{"taller_than_both_rooms", QRect(500, 700, 20, 20), QSize(100, 900), PopoverAlignment::centred,
                      {460, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pluff
