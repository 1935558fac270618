/*
 * Checks that text pasted by a user becomes a coordinate, or nothing, and that the location
 * settings survive a trip through JSON. One table of texts and links drives a parameterized test,
 * which compares the parsed pair with the expected one. Plain tests then pin the printed form, the
 * range check and what JSON reading does with absent and wrong values.
 */
#include "PluffCore/Metadata/MetadataLocation.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

struct CoordinateCase {
    const char* name;
    const char* text;
    // An empty value means the text must be refused. Otherwise the pair is latitude then
    // longitude, with south and west negative, whatever order the text uses.
    std::optional<std::pair<double, double>> expected;
};
class CoordinateParse : public ::testing::TestWithParam<CoordinateCase> {};
TEST_P(CoordinateParse, ReadsWhatUsersPaste) {
    auto c = MetadataCoordinate::parse(GetParam().text);
    // The assertion ends the test on a mismatch, so the lines below never dereference an empty
    // expected value.
    ASSERT_EQ(c.has_value(), GetParam().expected.has_value()) << GetParam().text;
    if (!c) return;
    // The tolerance covers the six-decimal expected values of the degree, minute and second texts:
    // 40 + 26/60 + 46/3600 is 40.44611 and a recurring 1.
    EXPECT_NEAR(c->latitude, GetParam().expected->first, 1e-5);
    EXPECT_NEAR(c->longitude, GetParam().expected->second, 1e-5);
}
// In the links, the !3d and !4d pair beats the @ pair, and ll beats q even where q stands first in
// the query.
INSTANTIATE_TEST_SUITE_P(Metadata, CoordinateParse,
    ::testing::Values(
        CoordinateCase{"decimal_pair", "40.7128, -74.0060", std::pair{40.7128, -74.006}},
        CoordinateCase{"dms_with_marks", "40°26′46″N 79°58′56″W", std::pair{40.446111, -79.982222}},
        CoordinateCase{"leading_letters", "N 40 26 46 W 79 58 56", std::pair{40.446111, -79.982222}},
        CoordinateCase{"longitude_first", "74.0060 W, 40.7128 N", std::pair{40.7128, -74.006}},
        CoordinateCase{"two_latitudes", "40.7 N 40.7 S", std::nullopt},
        CoordinateCase{"six_bare_numbers", "40 26 46 -79 58 56", std::pair{40.446111, -79.982222}},
        CoordinateCase{"five_bare_numbers", "40 26 46 79 58", std::nullopt},
        CoordinateCase{"latitude_out_of_range", "91, 10", std::nullopt},
        CoordinateCase{"longitude_out_of_range", "10, 181", std::nullopt},
        CoordinateCase{"sixty_one_minutes", "40 61 N 74 W", std::nullopt},
        CoordinateCase{"word_after_number", "40 North, 74 West", std::nullopt},
        CoordinateCase{"numbers_after_last_letter", "40 N 74 W 5", std::nullopt},
        CoordinateCase{"south_and_minus_negate_once", "-33.9 S, 18.4 E", std::pair{-33.9, 18.4}},
        CoordinateCase{"empty", "   ", std::nullopt},
        CoordinateCase{"data_segment_wins",
                       "https://www.google.com/maps/place/X/@1.5,2.5,17z/data=!3m1!4b1!3d40.7128!4d-74.006",
                       std::pair{40.7128, -74.006}},
        CoordinateCase{"at_pair", "https://maps.example.com/@48.8584,2.2945,15z", std::pair{48.8584, 2.2945}},
        CoordinateCase{"query_q", "https://maps.apple.com/?q=40.7128,-74.0060", std::pair{40.7128, -74.006}},
        CoordinateCase{"name_order_not_parameter_order", "https://maps.apple.com/?q=3,4&ll=1,2", std::pair{1.0, 2.0}},
        CoordinateCase{"percent_encoded", "maps.apple.com/?ll=51.5%2C-0.12", std::pair{51.5, -0.12}},
        CoordinateCase{"link_without_coordinate", "https://example.com/?q=coffee", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataLocation, TextHasFiveDecimals) {
    EXPECT_EQ(MetadataCoordinate::parse("40.7128, -74.0060")->text(), "40.71280, -74.00600");
    EXPECT_EQ(MetadataCoordinate::make(91, 0), std::nullopt);
    EXPECT_EQ(MetadataCoordinate::make(std::nan(""), 0), std::nullopt);
}

TEST(MetadataLocation, JsonIsLenientPerKey) {
    MetadataLocationParams p;
    EXPECT_EQ(dumpJson(Json(p)), R"({"mode":"keep","text":"","fillsPlaceNames":false})");
    auto approx = parseJson(R"({"mode":"approximate"})").get<MetadataLocationParams>();
    EXPECT_EQ(approx.mode, MetadataLocationParams::Mode::approximate);
    EXPECT_EQ(approx.text, "");
    EXPECT_FALSE(approx.fillsPlaceNames);
    // A mode of the wrong type falls back to the default, while a document that is not an object,
    // as in the last line, throws.
    EXPECT_EQ(parseJson(R"({"mode":3})").get<MetadataLocationParams>(), MetadataLocationParams());
    MetadataLocationParams set{MetadataLocationParams::Mode::set, "1, 2", true};
    EXPECT_EQ(Json(set).get<MetadataLocationParams>(), set);
    EXPECT_EQ(set.coordinate(), (MetadataCoordinate{1, 2}));
    EXPECT_THROW(parseJson("\"keep\"").get<MetadataLocationParams>(), Error);
}

} // namespace
