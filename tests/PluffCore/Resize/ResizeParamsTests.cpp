/*
 * Checks the resize rules as pure arithmetic, without rendering an image, and the JSON form of the
 * parameters. A table pairs parameters and an input size with the size outputSize must return,
 * including inputs it has to hand back unchanged. The JSON test covers key order, round trips, and
 * the rejection of incomplete or mistyped objects.
 */
#include "PluffCore/Resize/ResizeParams.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;

namespace {

// Builds enabled parameters, since the default-constructed ones are disabled and leave sizes
// alone. Cases pass 0 for fields their mode doesn't use.
ResizeParams params(ResizeMode mode, int size = 1024, int width = 1024, int height = 768, double percent = 0.8) {
    return {true, mode, size, width, height, percent};
}

struct OutputCase {
    const char* name;
    ResizeParams params;
    Size in;
    Size out;
};
class OutputSize : public ::testing::TestWithParam<OutputCase> {};
TEST_P(OutputSize, FollowsTheModesRule) { EXPECT_EQ(GetParam().params.outputSize(GetParam().in), GetParam().out); }

constexpr double inf = std::numeric_limits<double>::infinity();
// The max cases scale by 1024 / 4000 = 0.256, giving 1024×768; the box takes the smaller ratio,
// 768 / 3000, giving 768×768. Fractions are cut, so 200 / 3 = 66.7 becomes 66, but a side never
// drops below one pixel. The percent mode has a floor: 0.01 of 1000×500 would be 10×5, yet 20×10
// is expected, and the same floor makes a 10×5 image grow at 0.5. Negative targets, empty or
// infinite inputs, and results too large for a 64-bit integer give back the input size.
INSTANTIATE_TEST_SUITE_P(Resize, OutputSize,
    ::testing::Values(
        OutputCase{"default_is_off", ResizeParams(), {4000, 3000}, {4000, 3000}},
        OutputCase{"max_shrinks", params(ResizeMode::max), {4000, 3000}, {1024, 768}},
        OutputCase{"max_never_enlarges", params(ResizeMode::max), {800, 600}, {800, 600}},
        OutputCase{"max_side_below_one_pixel", params(ResizeMode::max, 100), {10000, 10}, {100, 1}},
        OutputCase{"width_enlarges", params(ResizeMode::width, 2000), {1000, 500}, {2000, 1000}},
        OutputCase{"height", params(ResizeMode::height, 300), {1000, 500}, {600, 300}},
        OutputCase{"fit_box", params(ResizeMode::maxWidthHeight), {3000, 3000}, {768, 768}},
        OutputCase{"fit_box_never_enlarges", params(ResizeMode::maxWidthHeight), {300, 200}, {300, 200}},
        OutputCase{"percent_floor", params(ResizeMode::percent, 0, 0, 0, 0.01), {1000, 500}, {20, 10}},
        OutputCase{"percent_half", params(ResizeMode::percent, 0, 0, 0, 0.5), {1000, 500}, {500, 250}},
        OutputCase{"percent_enlarges", params(ResizeMode::percent, 0, 0, 0, 1.5), {100, 50}, {150, 75}},
        OutputCase{"percent_floor_on_tiny_image_enlarges", params(ResizeMode::percent, 0, 0, 0, 0.5), {10, 5}, {20, 10}},
        OutputCase{"free_zero_is_one_pixel", params(ResizeMode::freeSize, 0, 0, 0), {640, 480}, {1, 1}},
        OutputCase{"free_size", params(ResizeMode::freeSize, 0, 300, 100), {640, 480}, {300, 100}},
        OutputCase{"zero_target_side_is_one", params(ResizeMode::width, 0), {640, 480}, {1, 1}},
        OutputCase{"fractions_dropped", params(ResizeMode::width, 100), {300, 200}, {100, 66}},
        OutputCase{"negative_target_unchanged", params(ResizeMode::width, -5), {640, 480}, {640, 480}},
        OutputCase{"empty_image_unchanged", params(ResizeMode::width, 100), {0, 480}, {0, 480}},
        OutputCase{"infinite_image_unchanged", params(ResizeMode::width, 100), {inf, 480}, {inf, 480}},
        OutputCase{"not_a_number_percent_unchanged",
                   params(ResizeMode::percent, 0, 0, 0, std::numeric_limits<double>::quiet_NaN()), {640, 480}, {640, 480}},
        OutputCase{"beyond_63_bits_unchanged", params(ResizeMode::percent, 0, 0, 0, 1e300), {640, 480}, {640, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resize, JsonWritesEveryKeyInOrderAndReadsStrictly) {
    EXPECT_EQ(dumpJson(Json(ResizeParams())),
              R"({"enabled":false,"mode":"percent","size":1024,"width":1024,"height":768,"percent":0.8})");
    // The three integers differ from one another, so a swapped pair of keys would break the round
    // trip.
    ResizeParams p{true, ResizeMode::maxWidthHeight, 10, 20, 30, 0.25};
    EXPECT_EQ(Json(p).get<ResizeParams>(), p);
    for (ResizeMode m : allResizeModes) EXPECT_EQ(Json(m).get<ResizeMode>(), m) << textValue(m);

    // Here percent is written as the integer 1, which the floating-point field accepts; the
    // integer fields below refuse 5.5.
    const char* full = R"({"enabled":true,"mode":"max","size":5,"width":6,"height":7,"percent":1})";
    EXPECT_EQ(parseJson(full).get<ResizeParams>(), (ResizeParams{true, ResizeMode::max, 5, 6, 7, 1.0}));
    // Each entry departs from the valid text in one way, apart from the last, which is an array
    // instead of an object. The value 5e12 is a whole number but doesn't fit a 32-bit int, so it
    // must throw rather than wrap.
    for (const char* bad : {
             R"({"mode":"max","size":5,"width":6,"height":7,"percent":1})",                  // missing key
             R"({"enabled":true,"mode":"huge","size":5,"width":6,"height":7,"percent":1})", // unknown mode
             R"({"enabled":1,"mode":"max","size":5,"width":6,"height":7,"percent":1})",     // wrong type
             R"({"enabled":true,"mode":"max","size":"5","width":6,"height":7,"percent":1})",
             R"({"enabled":true,"mode":"max","size":5.5,"width":6,"height":7,"percent":1})",
             R"({"enabled":true,"mode":"max","size":5e12,"width":6,"height":7,"percent":1})",
             R"([])"})
        EXPECT_THROW(parseJson(bad).get<ResizeParams>(), Error) << bad;

    // JSON has no literal for not-a-number, so the error has to come when writing. outputSize, by
    // contrast, tolerates such a percent and leaves the size unchanged.
    ResizeParams notANumber;
    notANumber.percent = std::numeric_limits<double>::quiet_NaN();
    Json j;
    EXPECT_THROW(to_json(j, notANumber), Error);
}

} // namespace
