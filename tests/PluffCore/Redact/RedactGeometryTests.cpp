/*
 * Checks the pure geometry functions behind the marks against worked examples. Each table row
 * calls one function and flattens its result with a values overload, so a single parameterised
 * test can compare rectangles, boxes, strokes, points and plain numbers alike. A separate test
 * sends strokes in many directions through stroke and endpoints and expects the original back.
 * Marks are fractions of the image size, while corners, strokes and radii are in pixels.
 */
#include "PluffCore/Redact/RedactGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace pluff;
namespace G = pluff::RedactGeometry;

namespace {

// These overloads fix the order in which the expected numbers are written: origin, then size; a
// box adds its angle at the end, and a stroke lists start, end and width.
std::vector<double> values(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
std::vector<double> values(const RedactBox& b) { return {b.rect.origin.x, b.rect.origin.y, b.rect.size.width, b.rect.size.height, b.angle}; }
std::vector<double> values(const RedactStroke& s) { return {s.start.x, s.start.y, s.end.x, s.end.y, s.width}; }
std::vector<double> values(const Point& p) { return {p.x, p.y}; }

// One row per worked example: what the function gives, flattened to numbers, and what it should.
struct GeometryCase {
    const char* name;
    // Held as a function so that the call happens inside the running test and not while the table
    // is being built.
    std::function<std::vector<double>()> actual;
    std::vector<double> expected;
    // Absolute, and the same for each component of a row.
    double tolerance = 1e-9;
};

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, MatchesWorkedExample) {
    const auto& c = GetParam();
    std::vector<double> got = c.actual();
    // Stops the test on a mismatch, because the loop indexes both vectors by the same counter.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "component " << i;
}

const double pi = std::numbers::pi;

// pixelRect takes a top-left origin and returns a bottom-left one: the top quarter of a 100-pixel
// image becomes y = 75. It rounds outward, so 25.25 to 75.75 becomes 25 to 76, which is 51 pixels.
// For bounds, a 200 × 50 pixel box turned a quarter becomes 50 × 200, or 0.05 × 0.4 of a 1000 ×
// 500 image. A given angle of 3.0 folds by half a turn to 3.0 − pi. snapped keeps the length, so
// (10, 6), at about 31 degrees, moves to the diagonal at length 11.66.
INSTANTIATE_TEST_SUITE_P(Redact, Geometry, ::testing::Values(
    GeometryCase{"pixelRect_rounds_outward", [] { return values(G::pixelRect({0.25, 0.25, 0.5, 0.5}, {0, 0, 101, 101})); }, {25, 25, 51, 51}},
    GeometryCase{"pixelRect_flips_y", [] { return values(G::pixelRect({0, 0, 0.5, 0.25}, {0, 0, 100, 100})); }, {0, 75, 50, 25}},
    GeometryCase{"pixelRect_clips_to_extent", [] { return values(G::pixelRect({-0.5, 0.5, 1, 1}, {0, 0, 10, 10})); }, {0, 0, 5, 5}},
    GeometryCase{"pixelRect_outside_is_zero", [] { return values(G::pixelRect({1.5, 0.2, 0.3, 0.3}, {0, 0, 10, 10})); }, {0, 0, 0, 0}},
    GeometryCase{"pixelRect_sub_pixel_takes_whole_pixel", [] { return values(G::pixelRect({0.51, 0.51, 0.001, 0.001}, {0, 0, 10, 10})); }, {5, 4, 1, 1}},
    GeometryCase{"cornerRadius_small_box", [] { return std::vector{G::cornerRadius(10, 1000)}; }, {2}},
    GeometryCase{"cornerRadius_large_image", [] { return std::vector{G::cornerRadius(100, 4000)}; }, {20}},
    GeometryCase{"cornerRadius_minimum_three", [] { return std::vector{G::cornerRadius(50, 300)}; }, {3}},
    GeometryCase{"blockSize_amount_zero", [] { return std::vector{G::blockSize(0, 10)}; }, {2}},
    GeometryCase{"blockSize_half", [] { return std::vector{G::blockSize(0.5, 100)}; }, {33}},
    GeometryCase{"blockSize_full", [] { return std::vector{G::blockSize(1, 100)}; }, {50}},
    GeometryCase{"blockSize_clamps_amount", [] { return std::vector{G::blockSize(7, 100)}; }, {50}},
    GeometryCase{"blockSize_never_below_two", [] { return std::vector{G::blockSize(1, 1)}; }, {2}},
    GeometryCase{"blurRadius_half", [] { return std::vector{G::blurRadius(0.5, 40)}; }, {12.5}},
    GeometryCase{"blurRadius_amount_zero", [] { return std::vector{G::blurRadius(0, 10)}; }, {2}},
    GeometryCase{"blurRadius_full", [] { return std::vector{G::blurRadius(1, 100)}; }, {50}},
    GeometryCase{"blurRadius_never_below_two", [] { return std::vector{G::blurRadius(1, 1)}; }, {2}},
    GeometryCase{"bounds_quarter_turn", [] { return values(G::bounds({0.4, 0.4, 0.2, 0.1}, pi / 2, {1000, 500})); }, {0.475, 0.25, 0.05, 0.4}},
    GeometryCase{"bounds_no_angle_unchanged", [] { return values(G::bounds({0.1, 0.2, 0.3, 0.4}, 0, {1000, 500})); }, {0.1, 0.2, 0.3, 0.4}},
    GeometryCase{"bounds_without_size_grows", [] { return values(G::bounds({0.4, 0.4, 0.2, 0.1}, 1, {0, 0})); }, {0.2, 0.2, 0.6, 0.5}},
    GeometryCase{"box_upright_corners", [] { return values(G::box({{10, 20}, {110, 20}, {110, 70}, {10, 70}}, {200, 100})); }, {0.05, 0.2, 0.5, 0.5, 0}},
    GeometryCase{"box_three_points_is_zero", [] { return values(G::box({{10, 20}, {110, 20}, {110, 70}}, {200, 100})); }, {0, 0, 0, 0, 0}},
    GeometryCase{"box_five_points_is_zero", [] { return values(G::box({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {200, 100})); }, {0, 0, 0, 0, 0}},
    GeometryCase{"box_zero_size_is_zero", [] { return values(G::box({{10, 20}, {110, 20}, {110, 70}, {10, 70}}, {0, 100})); }, {0, 0, 0, 0, 0}},
    GeometryCase{"box_given_angle_folded", [] { return std::vector{G::box({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {100, 100}, 3.0).angle}; }, {3.0 - pi}},
    GeometryCase{"box_half_degree_is_none", [] { return std::vector{G::box({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {100, 100}, 0.5 * pi / 180).angle}; }, {0}},
    GeometryCase{"box_turned_corners", [] {
        // A 40 × 20 box centred at (50, 50) turned by 30 degrees, corners in turn.
        double c = std::cos(pi / 6), s = std::sin(pi / 6);
        // The corners run top-left, top-right, bottom-right, bottom-left as seen in the upright
        // box, so the first edge carries the angle. No angle is passed, so box must work it out
        // from the points.
        std::vector<Point> p;
        for (auto [u, v] : std::vector<std::pair<double, double>>{{-20, -10}, {20, -10}, {20, 10}, {-20, 10}})
            p.push_back({50 + u * c - v * s, 50 + u * s + v * c});
        // The rectangle expected is the box before turning: 30 to 70 across and 40 to 60 down,
        // over 100 pixels, with the turn reported separately.
        return values(G::box(p, {100, 100})); }, {0.3, 0.4, 0.4, 0.2, pi / 6}},
    GeometryCase{"stroke_horizontal", [] { return values(G::stroke({10, 10}, {110, 10}, 20, {200, 100})); }, {0.05, 0, 0.5, 0.2, 0}},
    GeometryCase{"stroke_single_point_is_square", [] { return values(G::stroke({50, 50}, {50, 50}, 20, {200, 100})); }, {0.2, 0.4, 0.1, 0.2, 0}},
    GeometryCase{"endpoints_of_stroke", [] { return values(G::endpoints({0.05, 0, 0.5, 0.2}, 0, {200, 100})); }, {10, 10, 110, 10, 20}},
    GeometryCase{"endpoints_tall_box_runs_down", [] { return values(G::endpoints({0.45, 0.1, 0.1, 0.8}, 0, {100, 100})); }, {50, 10, 50, 90, 10}},
    GeometryCase{"snapped_to_horizontal", [] { return values(G::snapped({10, 3}, {0, 0})); }, {std::hypot(10, 3), 0}},
    GeometryCase{"snapped_to_diagonal", [] { return values(G::snapped({10, 6}, {0, 0})); }, {std::hypot(10, 6) / std::sqrt(2), std::hypot(10, 6) / std::sqrt(2)}},
    GeometryCase{"snapped_at_origin_unchanged", [] { return values(G::snapped({4, 5}, {4, 5})); }, {4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Redact, StrokeAndEndpointsAreInverse) {
    // Steps through 21 directions from -170 to 170 degrees, 0 among them. Strokes that run
    // leftwards matter most: if the angle were folded by half a turn, as box does, start and end
    // would come back swapped.
    for (double degrees = -170; degrees <= 180; degrees += 17) {
        double a = degrees * pi / 180;
        Point from{300, 200};
        Point to{300 + 150 * std::cos(a), 200 + 150 * std::sin(a)};
        // The image is not square, so mixing up the two scales would show. The length of 150 is
        // well above the width of 12, because endpoints takes the longer side of an upright tall
        // box as the stroke's run.
        RedactBox b = G::stroke(from, to, 12, {640, 480});
        RedactStroke s = G::endpoints(b.rect, b.angle, {640, 480});
        EXPECT_NEAR(s.start.x, from.x, 1e-9) << degrees;
        EXPECT_NEAR(s.start.y, from.y, 1e-9) << degrees;
        EXPECT_NEAR(s.end.x, to.x, 1e-9) << degrees;
        EXPECT_NEAR(s.end.y, to.y, 1e-9) << degrees;
        EXPECT_NEAR(s.width, 12, 1e-9);
    }
}

} // namespace
