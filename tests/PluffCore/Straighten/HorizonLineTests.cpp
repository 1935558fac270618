/*
 * Checks the search for a horizon in a plane of grey bytes. The pictures are generated with a
 * known tilt, so the measured angle can be compared with the one drawn, also for mirrored pictures
 * and padded rows. The last test sets out which input gives no line: flat pictures, sides that are
 * too small, and buffers or strides that do not fit the size.
 */
#include "PluffCore/Straighten/HorizonLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace pluff;

namespace {

// A dark sky over a bright ground, the boundary through the centre at `degrees` (row index
// growing with column index for a positive angle), with `stride` − `width` bytes of padding.
std::vector<std::uint8_t> horizonPlane(int width, int height, double degrees, int stride = 0) {
    if (stride == 0) stride = width;
    std::vector<std::uint8_t> plane(std::size_t(stride) * std::size_t(height), 0);
    const double slope = std::tan(degrees * std::numbers::pi / 180);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For 384 × 256 at 3 degrees the slope is about 0.052, so the boundary runs from row
            // 118 at the left edge to row 138 at the right.
            double boundary = height / 2.0 + (x - width / 2.0) * slope;
            plane[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = y < boundary ? 40 : 210;
        }
    }
    return plane;
}

// Works on its own copy and steps by width, so it takes packed planes without padding. Flipping
// left and right turns a tilt of 3 into −3.
std::vector<std::uint8_t> mirrored(std::vector<std::uint8_t> plane, int width, int height) {
    for (int y = 0; y < height; ++y) {
        auto row = plane.begin() + std::ptrdiff_t(y) * width;
        std::reverse(row, row + width);
    }
    return plane;
}

TEST(HorizonLine, FindsATiltedEdge) {
    const int w = 384, h = 256;
    auto plane = horizonPlane(w, h, 3);
    auto line = HorizonLine::find(plane, w, h);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->tilt, 3, 0.2);
    // 1.8 is also the lowest strength that the SmartStraighten tests show being accepted.
    EXPECT_GT(line->strength, 1.8);

    auto mirror = HorizonLine::find(mirrored(plane, w, h), w, h);
    ASSERT_TRUE(mirror);
    EXPECT_NEAR(mirror->tilt, -3, 0.2);
}

TEST(HorizonLine, FollowsTheEdgeAcrossTheRange) {
    for (double degrees : {-10.0, -4.5, 0.0, 1.2, 7.0}) {
        auto line = HorizonLine::find(horizonPlane(300, 200, degrees), 300, 200);
        ASSERT_TRUE(line) << degrees;
        EXPECT_NEAR(line->tilt, degrees, 0.2) << degrees;
    }
}

TEST(HorizonLine, PaddedRowsGiveTheSameLine) {
    auto packed = horizonPlane(120, 90, 2.5);
    auto padded = horizonPlane(120, 90, 2.5, 128);
    // Leaves 128 × 89 + 120 = 11512 bytes, the least that still holds the last pixel. The padding
    // is 0, a value the picture does not use.
    padded.resize(padded.size() - 8); // the last row needs no padding
    EXPECT_EQ(HorizonLine::find(packed, 120, 90), HorizonLine::find(padded, 120, 90, 128));
}

TEST(HorizonLine, RefusesWhatItCannotMeasure) {
    std::vector<std::uint8_t> uniform(100 * 100, 128);
    EXPECT_FALSE(HorizonLine::find(uniform, 100, 100));

    auto small = horizonPlane(33, 33, 2);
    // 33 pixels is the smallest side accepted; the next two checks show that 32 is refused on
    // either side.
    EXPECT_TRUE(HorizonLine::find(small, 33, 33));
    EXPECT_FALSE(HorizonLine::find(horizonPlane(32, 40, 2), 32, 40));
    EXPECT_FALSE(HorizonLine::find(horizonPlane(40, 32, 2), 40, 32));

    auto plane = horizonPlane(60, 50, 2);
    auto full = HorizonLine::find(plane, 60, 50);
    ASSERT_TRUE(full);
    auto longer = plane;
    longer.resize(plane.size() + 100, 255); // bytes beyond the plane are ignored
    EXPECT_EQ(HorizonLine::find(longer, 60, 50), full);
    // One byte short: 2999 where 60 × 50 needs 3000.
    plane.pop_back();
    EXPECT_FALSE(HorizonLine::find(plane, 60, 50));
    // Uses the longer buffer so that the stride, not a lack of bytes, is the reason for the
    // refusal.
    EXPECT_FALSE(HorizonLine::find(longer, 60, 50, 59)) << "stride below width";
}

} // namespace
