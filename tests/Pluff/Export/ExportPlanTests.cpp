/*
 * Checks how a batch is turned into output names, subfolders and metadata sequence numbers before
 * anything is encoded or written. The plan helper fills in a complete request from items and
 * settings, and names reduces the result to what most naming tests compare. Planning works on the
 * paths of the items, so the originals need not exist. The sequence numbers are tested apart from
 * that, by calling metadataSequences with a table of capture dates.
 */
#include "Pluff/Export/ExportPlan.h"

#include "tests/Pluff/Export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pluff;
using namespace std::chrono;

namespace {

// The capture date reader is left empty, so these plans have no capture dates to draw on. Without
// a template the outputs go directly into the destination, and without indices the positions in
// the list are used.
std::vector<ExportItem> plan(const std::vector<std::shared_ptr<Item>>& items, const ExportSettings& settings,
                             const std::string& folderTemplate = {},
                             const std::optional<std::vector<int>>& indices = std::nullopt) {
    ExportBatch batch;
    batch.date = system_clock::now();
    CaptureDateReader noDates;
    return planExport(ExportPlanRequest{items, settings, indices, folderTemplate, batch, noDates});
}

const ExportSettings plainSettings;

std::vector<std::string> names(const std::vector<ExportItem>& outputs) {
    std::vector<std::string> result;
    for (const auto& output : outputs) result.push_back(output.filename);
    return result;
}

TEST(ExportPlan, RepeatedNamesAreNumberedIgnoringCase) {
    const auto outputs = plan(test::namedItems({"IMG_1.jpg", "img_1.png", "IMG_1.heic"}), plainSettings);
    EXPECT_EQ(names(outputs), (std::vector<std::string>{"IMG_1", "img_1-2", "IMG_1-3"}));
}

TEST(ExportPlan, RenameOffKeepsTheOriginalNameWithoutExtension) {
    // Only the last extension is dropped. The earlier dot belongs to the name, so
    // holiday.photo.JPG becomes holiday.photo.
    const auto outputs = plan(test::namedItems({"holiday.photo.JPG"}), plainSettings);
    EXPECT_EQ(names(outputs), std::vector<std::string>{"holiday.photo"});
}

TEST(ExportPlan, RenamedNamesAreSafeSingleComponents) {
    ExportSettings settings;
    // The text around the placeholder holds both a parent step and separators. The exact
    // replacement is left open; what counts is that the result can neither name a subfolder nor
    // climb out of one.
    settings.item.rename.setText("../{{name}}/x");
    const auto outputs = plan(test::namedItems({"a.jpg"}), settings);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].filename.find('/'), std::string::npos);
    EXPECT_NE(outputs[0].filename, "..");
}

TEST(ExportPlan, NamesAreUniqueWithinEachSubfolder) {
    const auto apart = plan(test::namedItems({"x/a.jpg", "y/a.jpg"}), plainSettings, "{{folder}}");
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].relativeFolder, std::vector<std::string>{"x"});
    EXPECT_EQ(apart[1].relativeFolder, std::vector<std::string>{"y"});
    // Both may be called a, because they land in different subfolders. Numbering them across the
    // whole batch would give a needless a-2.
    EXPECT_EQ(names(apart), (std::vector<std::string>{"a", "a"}));
    // Folder lists that differ only in letter case are one subfolder.
    const auto together = plan(test::namedItems({"Trip/a.jpg", "trip/a.jpg"}), plainSettings, "{{folder}}");
    EXPECT_EQ(names(together), (std::vector<std::string>{"a", "a-2"}));
}

TEST(ExportPlan, ListPositionsAreTheNamingIndex) {
    ExportSettings settings;
    settings.item.rename.setText("p{{index}}");
    const auto items = test::namedItems({"a.jpg", "b.jpg"});
    // The index is padded to three digits, so positions 4 and 7 give p004 and p007. With one
    // position for two items the list cannot be matched up, and counting falls back to 0 and 1.
    EXPECT_EQ(names(plan(items, settings, {}, std::vector<int>{4, 7})), (std::vector<std::string>{"p004", "p007"}));
    // A list of another length is ignored.
    EXPECT_EQ(names(plan(items, settings, {}, std::vector<int>{4})), (std::vector<std::string>{"p000", "p001"}));
}

MetadataDateParams setDate(bool perImage) {
    MetadataDateParams date;
    date.mode = MetadataDateParams::Mode::set;
    date.addsSecondPerImage = perImage;
    return date;
}

// One row of the table: dates holds a capture date per item, and expected the sequence number each
// item should get, in the same list order.
struct SequenceCase {
    const char* name;
    MetadataDateParams date;
    std::vector<std::optional<int>> dates; // seconds; none: no capture date
    std::optional<std::vector<int>> indices;
    std::vector<std::int64_t> expected;
};
class Sequences : public ::testing::TestWithParam<SequenceCase> {};
TEST_P(Sequences, FollowCaptureDates) {
    const auto& c = GetParam();
    // Reads by position in the list. An empty optional stands for an item without a capture date,
    // which is different from a date of 0 seconds.
    auto reader = [&](std::size_t i) -> std::optional<MetadataDate> {
        if (!c.dates[i]) return std::nullopt;
        return MetadataDate(seconds(*c.dates[i]));
    };
    EXPECT_EQ(metadataSequences(c.date, c.dates.size(), c.indices, reader), c.expected);
}
// Numbers follow the order of dates but are listed per item: for 30, 10, 20 the item with 10 gets
// 0, the one with 20 gets 1 and the one with 30 gets 2, hence 2, 0, 1. Undated items follow the
// dated ones, so with 9 and 3 in second and fourth place the others get 2 and 3. A single item
// takes its list position, 12, instead of 0. Without a second per image there is nothing to
// spread, and the numbers stay 0.
INSTANTIATE_TEST_SUITE_P(ExportPlan, Sequences, ::testing::Values(
    SequenceCase{"by_capture_date", setDate(true), {30, 10, 20}, std::nullopt, {2, 0, 1}},
    SequenceCase{"ties_keep_list_order", setDate(true), {5, 5, 1}, std::nullopt, {1, 2, 0}},
    SequenceCase{"undated_last_in_list_order", setDate(true), {std::nullopt, 9, std::nullopt, 3}, std::nullopt,
                 {2, 1, 3, 0}},
    SequenceCase{"single_item_list_position", setDate(true), {7}, std::vector<int>{12}, {12}},
    SequenceCase{"no_second_per_image", setDate(false), {3, 1}, std::nullopt, {0, 0}},
    SequenceCase{"keep_mode", MetadataDateParams{}, {3, 1}, std::nullopt, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
