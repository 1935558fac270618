/*
 * Checks a single watermark's settings: what a new one starts with, its JSON form, where it lands
 * in a rectangle, how its inset changes unit, whether it draws, and how an older text watermark is
 * converted. Placement, unit changes and migration run as tables, where a case struct holds the
 * inputs and expected results and one TEST_P body checks each row. Only the drawing test needs a
 * store, which it opens in a scratch folder of its own.
 */
#include "PluffCore/Watermark/WatermarkParams.h"

#include "PluffCore/Base/Uuid.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

TEST(WatermarkParams, Defaults) {
    WatermarkParams a, b;
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.location, WatermarkLocation::bottomRight);
    EXPECT_EQ(a.kind, WatermarkKind::text);
    EXPECT_EQ(a.text, "© " + fullUserName());
    // In UTF-8 the sign takes two bytes, C2 A9, so the prefix is three bytes with the space.
    // Spelling them out catches a source literal compiled in another encoding.
    EXPECT_EQ(a.text.substr(0, 3), "\xC2\xA9 ");
    EXPECT_EQ(a.size, 20);
    EXPECT_EQ(a.color, Color::rgba(0, 0, 0, 1));
    EXPECT_EQ(a.backgroundColor, Color::rgba(0, 0, 0, 0));
    EXPECT_EQ(a.offset, 0.15);
    EXPECT_EQ(a.tileSpacing, 50);
    EXPECT_EQ(a.fontName, "SF Pro");
    EXPECT_EQ(a.fontMember, "SFPro-Heavy");
    EXPECT_EQ(a.systemFontWeight, WatermarkFontWeight::bold);
    EXPECT_EQ(a.inset, 20);
    EXPECT_EQ(a.insetUnit, WatermarkInsetUnit::pixels);
    EXPECT_TRUE(Uuid::isValid(a.id));
    EXPECT_TRUE(Uuid::isValid(a.imageId));
    EXPECT_NE(a.id, a.imageId);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.imageId, b.imageId);
    EXPECT_EQ(a.id, Uuid::parse(a.id)->text()) << "upper-case standard form";
}

TEST(WatermarkParams, JsonForm) {
    WatermarkParams w(true, WatermarkKind::image, "Shop");
    w.color = Color::rgba(1, 0.5, 0, 1);
    w.insetUnit = WatermarkInsetUnit::percent;
    Json j = w;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Order counts as well as names, so Json has to iterate in the order the keys were written.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "enabled", "location", "kind", "text", "size", "color", "opacity",
                                              "rotation", "offset", "tileSpacing", "imageId", "fontName", "fontMember",
                                              "systemFontWeight", "backgroundColor", "inset", "insetUnit", "imageName",
                                              "backgroundRadius", "backgroundPadding"}));
    EXPECT_EQ(j.get<WatermarkParams>(), w);

    // Leaves out kind, both ids and the font among others: these take their defaults, and the ids
    // are made anew. offset has no such fallback, as the erase below shows.
    const char* minimal = R"({"enabled":true,"location":"topLeft","text":"x","size":10,"color":"1 1 1 1",
                              "opacity":0.5,"rotation":0,"offset":0.1})";
    auto m = parseJson(minimal).get<WatermarkParams>();
    EXPECT_EQ(m.kind, WatermarkKind::text);
    EXPECT_TRUE(Uuid::isValid(m.id));
    EXPECT_TRUE(Uuid::isValid(m.imageId));
    EXPECT_NE(m.id, m.imageId);
    EXPECT_EQ(m.fontMember, "SFPro-Heavy");
    Json withoutOffset = parseJson(minimal);
    withoutOffset.erase("offset");
    EXPECT_THROW(withoutOffset.get<WatermarkParams>(), Error);
    Json badLocation = parseJson(minimal);
    badLocation["location"] = "middle";
    EXPECT_THROW(badLocation.get<WatermarkParams>(), Error);
    // inset may be absent, but a value of the wrong type is refused, neither converted nor
    // replaced by the default.
    Json badType = parseJson(minimal);
    badType["inset"] = "20";
    EXPECT_THROW(badType.get<WatermarkParams>(), Error);
}

// One row of the placement table: point is where location and inset alone put the watermark,
// origin where it goes once its being larger than the rectangle is taken into account.
struct PlaceCase {
    const char* name;
    WatermarkLocation location;
    Size size;
    Point point;
    Point origin;
};
class Placement : public ::testing::TestWithParam<PlaceCase> {};
TEST_P(Placement, PointAndOrigin) {
    const auto& c = GetParam();
    Rect rect(0, 0, 1000, 800);
    EXPECT_EQ(pointForWatermarkOfSize(c.location, c.size, rect, 20), c.point);
    EXPECT_EQ(originForWatermarkOfSize(c.location, c.size, rect, 20), c.origin);
}
// y grows upward: bottom_right gives x = 1000 - 20 - 100 = 880 and y = 20, top_left gives y = 800
// - 20 - 40 = 740. On an axis where the size exceeds the rectangle, origin drops the inset and
// lines up with the right or top edge: 1000 - 1200 = -200, 800 - 900 = -100. A tile stays at 0, 0
// even when too wide. Row names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Watermark, Placement, ::testing::Values(
    PlaceCase{"bottom_right", WatermarkLocation::bottomRight, {100, 40}, {880, 20}, {880, 20}},
    PlaceCase{"top_left", WatermarkLocation::topLeft, {100, 40}, {20, 740}, {20, 740}},
    PlaceCase{"middle_center", WatermarkLocation::middleCenter, {100, 40}, {450, 380}, {450, 380}},
    PlaceCase{"top_center", WatermarkLocation::topCenter, {100, 40}, {450, 740}, {450, 740}},
    PlaceCase{"wide_left_hangs_left", WatermarkLocation::bottomLeft, {1200, 40}, {20, 20}, {-200, 20}},
    PlaceCase{"wide_right_hangs_left", WatermarkLocation::topRight, {1200, 40}, {-220, 740}, {-200, 740}},
    PlaceCase{"tall_aligns_top", WatermarkLocation::bottomCenter, {100, 900}, {450, 20}, {450, -100}},
    PlaceCase{"tile_at_origin", WatermarkLocation::tile, {1200, 40}, {0, 0}, {0, 0}},
    PlaceCase{"none_at_origin", WatermarkLocation::none, {100, 40}, {0, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InsetCase {
    const char* name;
    WatermarkInsetUnit from;
    double inset;
    WatermarkInsetUnit to;
    std::optional<double> width;
    double expected;
};
class InsetUnit : public ::testing::TestWithParam<InsetCase> {};
TEST_P(InsetUnit, Converts) {
    const auto& c = GetParam();
    WatermarkParams w;
    w.insetUnit = c.from;
    w.inset = c.inset;
    w.setInsetUnit(c.to, c.width);
    EXPECT_EQ(w.insetUnit, c.to);
    EXPECT_EQ(w.inset, c.expected);
}
using U = WatermarkInsetUnit;
// To percent: 20 of 4000 is 0.5, rounded up to 1; 10 of 4000 is 0.25, raised to 1, while a true 0
// stays 0; 2000 of 1000 is 200, cut to 50. To pixels: 5 percent of 1000 is 50, and 50 percent of
// 6000 is 3000, cut to 2000. Without a width the answer in percent is 2, and 5 percent becomes 80,
// as a width of 1600 would give.
INSTANTIATE_TEST_SUITE_P(Watermark, InsetUnit, ::testing::Values(
    InsetCase{"half_rounds_up", U::pixels, 20, U::percent, 4000, 1},
    InsetCase{"small_raised_to_one", U::pixels, 10, U::percent, 4000, 1},
    InsetCase{"zero_stays_zero", U::pixels, 0, U::percent, 4000, 0},
    InsetCase{"no_width_gives_two", U::pixels, 300, U::percent, std::nullopt, 2},
    InsetCase{"zero_width_is_no_width", U::pixels, 300, U::percent, 0, 2},
    InsetCase{"clamped_to_fifty", U::pixels, 2000, U::percent, 1000, 50},
    InsetCase{"to_pixels_without_width", U::percent, 5, U::pixels, std::nullopt, 80},
    InsetCase{"to_pixels_with_width", U::percent, 5, U::pixels, 1000, 50},
    InsetCase{"to_pixels_clamped", U::percent, 50, U::pixels, 6000, 2000},
    InsetCase{"same_unit_unchanged", U::pixels, 33, U::pixels, 1000, 33}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatermarkParams, InsetPixelsAndOffsetUnit) {
    WatermarkParams w;
    w.inset = 2;
    w.insetUnit = WatermarkInsetUnit::percent;
    EXPECT_EQ(w.insetPixels(3000), 60);
    w.inset = 25;
    w.insetUnit = WatermarkInsetUnit::pixels;
    EXPECT_EQ(w.insetPixels(3000), 25);
    // 30 is 3 percent of the height, 1000; the odd width of 123 would show if it were used
    // instead.
    EXPECT_DOUBLE_EQ(w.offsetUnitSize({123, 1000}), 30);
}

TEST(WatermarkParams, DrawsSomething) {
    test::ScratchDir dir;
    Watermarks store(dir.path());
    WatermarkParams blank(true, WatermarkKind::text, " \n\t ");
    EXPECT_FALSE(blank.drawsSomething(store));
    WatermarkParams text(true, WatermarkKind::text, "Shop");
    EXPECT_TRUE(text.drawsSomething(store));
    text.enabled = false;
    EXPECT_FALSE(text.drawsSomething(store));
    // Its newly made imageId has no file in the store, so even an enabled image watermark draws
    // nothing.
    WatermarkParams missing(true, WatermarkKind::image, "");
    EXPECT_FALSE(missing.drawsSomething(store));
}

struct MigrationCase {
    const char* name;
    const char* text;
    double size;
    WatermarkLocation location;
    double expectedSize;
    WatermarkLocation expectedLocation;
};
class Migration : public ::testing::TestWithParam<MigrationCase> {};
TEST_P(Migration, OlderTextWatermarks) {
    const auto& c = GetParam();
    WatermarkParams w(true, WatermarkKind::text, c.text);
    w.size = c.size;
    w.location = c.location;
    w.rotation = 30;
    w.offset = 0.15;
    auto m = w.migratedFromPluff3Text();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size, c.expectedSize);
    EXPECT_EQ(m->location, c.expectedLocation);
    EXPECT_EQ(m->rotation, 0);
    EXPECT_EQ(m->inset, 48);
    EXPECT_EQ(m->text, c.text);
    EXPECT_EQ(m->id, w.id);
}
// fit and tile turn into middleCenter, the other locations stay. The longest line counts, in
// characters: "abcde" and "ééééé" (five characters, ten bytes) both give what "Hello" gives, 30 at
// size 30. Thirty characters at 39.5 reach the ceiling of 100, and size 0 is raised to the floor
// of 5.
INSTANTIATE_TEST_SUITE_P(Watermark, Migration, ::testing::Values(
    MigrationCase{"hello", "Hello", 30, WatermarkLocation::fit, 30, WatermarkLocation::middleCenter},
    MigrationCase{"capped_at_hundred", "abcdefghijklmnopqrstuvwxyzabcd", 39.5, WatermarkLocation::topLeft, 100, WatermarkLocation::topLeft},
    MigrationCase{"raised_to_five", "ab", 0, WatermarkLocation::bottomRight, 5, WatermarkLocation::bottomRight},
    MigrationCase{"longest_line_counts", "  ab\nabcde\nabc ", 30, WatermarkLocation::tile, 30, WatermarkLocation::middleCenter},
    MigrationCase{"characters_not_bytes", "ééééé", 30, WatermarkLocation::bottomLeft, 30, WatermarkLocation::bottomLeft}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatermarkParams, BlankTextDoesNotMigrate) {
    EXPECT_FALSE(WatermarkParams(true, WatermarkKind::text, " \n ").migratedFromPluff3Text());
}

} // namespace
