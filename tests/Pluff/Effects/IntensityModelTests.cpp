/*
 * Checks how a list of points maps an input to an output, through the free function intensityValue
 * and through IntensityModel, which have to agree. The other tests follow the model's point list
 * as it is set, added to, dragged and removed from, and check first and last flags, ids and the
 * changed signal. A snapshot taken from the model must keep its points while the model moves on.
 * The last test takes curves to JSON and back.
 */
#include "Pluff/Effects/IntensityModel.h"

#include <gtest/gtest.h>

#include <string>

namespace pluff {
namespace {

struct CurveCase {
    const char* name;
    IntensityCurve curve;
    double in;
    double out;
};

class CurveValue : public ::testing::TestWithParam<CurveCase> {};

// Each case is evaluated twice, since the model has its own value path beside the free function
// and the two must not drift apart.
TEST_P(CurveValue, MapsTheOverallIntensity) {
    const CurveCase& c = GetParam();
    EXPECT_NEAR(intensityValue(c.curve, c.in), c.out, 1e-12);
    IntensityModel model;
    model.setPoints(c.curve);
    EXPECT_NEAR(model.value(c.in), c.out, 1e-12);
}

// Two straight pieces with a knee. At 0.3, halfway to 0.6, the value is half of 0.1, so 0.05; at
// 0.8, halfway from 0.6 to 1, it is 0.1 + 0.45 = 0.55.
const IntensityCurve bent{{0, 0}, {0.6, 0.1}, {1, 1}};
// The stored order is not by x. At 0.5 the neighbours by x are 0.3 and 0.7, so the value is midway
// between 0.2 and 0.9, 0.55; using the first stored pair, 0 to 0.7, would give about 0.64.
const IntensityCurve dragged{{0, 0}, {0.7, 0.9}, {0.3, 0.2}, {1, 1}};

// With fewer than two points the input comes back untouched, even 1.7 or -0.2. From two points on,
// an input beyond the ends takes the y of the nearer end, and a y of 1.4 is cut to 1.
INSTANTIATE_TEST_SUITE_P(IntensityModel, CurveValue, ::testing::Values(
    CurveCase{"default_at_0", defaultIntensityCurve(), 0, 0},
    CurveCase{"default_at_quarter", defaultIntensityCurve(), 0.25, 0.25},
    CurveCase{"default_at_1", defaultIntensityCurve(), 1, 1},
    CurveCase{"bent_below_knee", bent, 0.3, 0.05},
    CurveCase{"bent_at_knee", bent, 0.6, 0.1},
    CurveCase{"bent_above_knee", bent, 0.8, 0.55},
    CurveCase{"out_of_order_after_a_drag", dragged, 0.5, 0.55},
    CurveCase{"empty_keeps_high_input", {}, 1.7, 1.7},
    CurveCase{"empty_keeps_negative_input", {}, -0.2, -0.2},
    CurveCase{"one_point_keeps_high_input", {{0.5, 0.5}}, 1.7, 1.7},
    CurveCase{"one_point_keeps_negative_input", {{0.5, 0.5}}, -0.2, -0.2},
    CurveCase{"points_above_1_start", {{0, 0.2}, {1, 1.4}}, 0, 0.2},
    CurveCase{"points_above_1_clamped", {{0, 0.2}, {1, 1.4}}, 1, 1},
    // regression: inputs outside the x range gave 0 and switched the step off.
    CurveCase{"below_the_first_x_holds_its_y", {{0.2, 0.1}, {0.8, 0.9}}, 0, 0.1},
    CurveCase{"above_the_last_x_holds_its_y", {{0.2, 0.1}, {0.8, 0.9}}, 1, 0.9},
    CurveCase{"last_point_removed", {{0, 0}, {0.5, 0.4}}, 0.8, 0.4},
    CurveCase{"below_range_clamped", {{0, 0}, {0.5, 0.4}}, -0.1, 0},
    CurveCase{"above_range_of_the_default", defaultIntensityCurve(), 1.5, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntensityModel, SetPointsFlagsTheEndsAndMakesNewPoints) {
    IntensityModel model;
    model.setPoints({{0.5, 0.5}});
    ASSERT_EQ(model.intensityPoints().size(), 1u);
    EXPECT_TRUE(model.intensityPoints()[0]->isFirst());
    EXPECT_TRUE(model.intensityPoints()[0]->isLast());

    model.setPoints(bent);
    // Keeps the old points alive, so that their ids can still be compared after the list is
    // replaced.
    const auto before = model.intensityPoints();
    EXPECT_TRUE(before.front()->isFirst() && !before.front()->isLast());
    EXPECT_TRUE(!before[1]->isFirst() && !before[1]->isLast());
    EXPECT_TRUE(before.back()->isLast() && !before.back()->isFirst());
    // Setting the same coordinates again still builds new points with new ids, so a point held
    // across setPoints is no longer the one in the list.
    model.setPoints(model.points());
    EXPECT_NE(model.intensityPoints()[0]->id(), before[0]->id());
    EXPECT_EQ(model.points(), bent);

    model.setPoints({});
    EXPECT_TRUE(model.intensityPoints().empty());
    EXPECT_DOUBLE_EQ(model.value(0.3), 0.3);
}

TEST(IntensityModel, AddPointGoesBeforeAnEqualXAndLeavesFlags) {
    IntensityModel model;
    model.setPoints(bent);
    const Uuid knee = model.intensityPoints()[1]->id();
    // The new point shares x 0.6 with the knee and lands at index 1, which pushes the knee to
    // index 2.
    model.addPoint({0.6, 0.7});
    ASSERT_EQ(model.points(), (IntensityCurve{{0, 0}, {0.6, 0.7}, {0.6, 0.1}, {1, 1}}));
    EXPECT_EQ(model.intensityPoints()[2]->id(), knee);
    EXPECT_FALSE(model.intensityPoints()[1]->isFirst() || model.intensityPoints()[1]->isLast());
    // The point at x 2 goes to the end, but the flag stays with the point at x 1: the flags come
    // from setPoints, not from the current position.
    model.addPoint({2, 0});
    EXPECT_FALSE(model.intensityPoints().back()->isLast());
    EXPECT_TRUE(model.intensityPoints()[3]->isLast());
}

TEST(IntensityModel, RemovingTheFirstLeavesNoPointFlaggedFirst) {
    IntensityModel model;
    model.setPoints(bent);
    const auto first = model.intensityPoints().front();
    model.removePoint(*first);
    ASSERT_EQ(model.points(), (IntensityCurve{{0.6, 0.1}, {1, 1}}));
    for (const auto& p : model.intensityPoints()) EXPECT_FALSE(p->isFirst());
    model.removePoint(*first); // no longer in the list: nothing changes
    EXPECT_EQ(model.points().size(), 2u);
}

TEST(IntensityModel, AnnouncesListChangesAndPointMovesAndRenderersSeeThem) {
    IntensityModel model;
    int changes = 0;
    QObject::connect(&model, &IntensityModel::changed, [&] { ++changes; });
    model.setPoints(defaultIntensityCurve());
    EXPECT_EQ(changes, 1);
    auto snapshot = model.snapshot();

    // A point moved through its own handle makes the model signal too, and value reads the new y
    // at once.
    model.intensityPoints()[1]->setPoint({1, 0.5});
    EXPECT_EQ(changes, 2);
    EXPECT_DOUBLE_EQ(model.value(1), 0.5);
    // What a render took before stays as it was.
    EXPECT_EQ(*snapshot, defaultIntensityCurve());

    model.intensityPoints()[1]->setPoint({1, 0.5}); // not moved
    EXPECT_EQ(changes, 2);

    // A point that left the list no longer speaks for the model.
    auto removed = model.intensityPoints()[1];
    // The removal itself counts as the third change; the move after it must add none.
    model.removePoint(*removed);
    EXPECT_EQ(changes, 3);
    removed->setPoint({0.5, 0.5});
    EXPECT_EQ(changes, 3);
}

TEST(IntensityModel, CurveJson) {
    EXPECT_EQ(intensityCurveJson(bent).dump(), "[[0.0,0.0],[0.6,0.1],[1.0,1.0]]");
    // The stored order survives the round trip, so nothing sorts a dragged curve on the way.
    EXPECT_EQ(intensityCurveFromJson(intensityCurveJson(dragged)), dragged);
    EXPECT_TRUE(intensityCurveFromJson(Json::array()).empty());
    for (const char* bad : {"{}", "[[0]]", "[[0,1,2]]", "[[\"0\",1]]", "[1,2]", "null"})
        EXPECT_THROW(intensityCurveFromJson(Json::parse(bad)), Error) << bad;
    // JSON has no number for NaN, so such a curve is refused when it is written.
    EXPECT_THROW(intensityCurveJson(IntensityCurve{{0, std::nan("")}}), Error);
}

} // namespace
} // namespace pluff
