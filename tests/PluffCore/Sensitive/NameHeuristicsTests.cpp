/*
 * Checks how people's names are found in recognised lines of text. One table runs the whole search
 * over lines with their boxes and compares line index and covered text, grouped by the four rules
 * that can produce a name. A second table takes a range inside a line and checks how it widens to
 * whole name words, or is dropped. The last test covers the stop words that both tables also meet.
 */
#include "PluffCore/Sensitive/NameHeuristics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pluff;
namespace N = pluff::NameHeuristics;

namespace {

// A found name as (line index, the text it covers).
using Found = std::vector<std::pair<std::size_t, std::string>>;

// Cuts each match out of the line it points to, so rows can state text instead of byte offsets.
// The order of the matches is kept, which means a row also fixes the order of the results.
Found found(const std::vector<NameLine>& lines) {
    Found out;
    for (const auto& m : N::names(lines)) out.emplace_back(m.line, std::string(m.range.of(lines[m.line].text)));
    return out;
}

// Lines stacked top to bottom, each on a row of its own at the left edge.
std::vector<NameLine> stacked(std::vector<std::string> texts) {
    std::vector<NameLine> lines;
    // Rows start 0.1 apart and are 0.04 high, all at the same left edge, so no line lies to the
    // right of another and rule C stays out of the rows for the other rules.
    for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], Rect(0.05, 0.1 * double(i), 0.5, 0.04)});
    return lines;
}

struct NamesCase {
    const char* name;
    std::vector<NameLine> lines;
    Found names;
};

class Names : public ::testing::TestWithParam<NamesCase> {};

TEST_P(Names, FindsTheseNames) { EXPECT_EQ(found(GetParam().lines), GetParam().names); }

// Spans 0.1 to 0.2 across and 0.30 to 0.35 down, with its middle at 0.15, 0.325. A value box
// starting at 0.31 down still counts as the same row, one at 0.34 does not, and one starting at
// 0.12 across lies left of the middle and is refused.
const Rect labelBox{0.1, 0.30, 0.1, 0.05};

// Rule A widens backwards from the address: a comma or a label ends the name, and four words are
// the limit, so "Ann" is lost from five. Under rule D "alee" matches the initial of Ann plus Lee,
// and lines both before and after the address are reported. "A Le" does spell "ale", but that user
// part is too short to count.
INSTANTIATE_TEST_SUITE_P(Sensitive, Names, ::testing::Values(
    NamesCase{"no_lines", {}, {}},
    // Rule A: the name before an address.
    NamesCase{"a_name_before_angle_address", stacked({"Ann Lee <ann@example.com>"}), {{0, "Ann Lee"}}},
    NamesCase{"a_label_not_part_of_name", stacked({"Reply-To: Ann Lee <a.l@example.com>"}), {{0, "Ann Lee"}}},
    NamesCase{"a_name_before_bare_address", stacked({"Ann Lee ann.l@example.com"}), {{0, "Ann Lee"}}},
    NamesCase{"a_stop_word_in_capitals", stacked({"Write to INBOX <box@example.com>"}), {}},
    NamesCase{"a_initial_alone", stacked({"Sent by A. <box@example.com>"}), {}},
    NamesCase{"a_five_words_keep_last_four", stacked({"Ann Beth Cara Dora Lee <box@example.com>"}), {{0, "Beth Cara Dora Lee"}}},
    NamesCase{"a_comma_stops_widening", stacked({"Lee, Ann Marie <box@example.com>"}), {{0, "Ann Marie"}}},
    NamesCase{"a_apostrophe_and_hyphen", stacked({"Seán O’Neil-Ward <box@example.com>"}), {{0, "Seán O’Neil-Ward"}}},
    // Rule B: a labelled name.
    NamesCase{"b_cardholder", stacked({"Cardholder: Ann Lee"}), {{0, "Ann Lee"}}},
    NamesCase{"b_digit_after_name", stacked({"Cardholder: Ann Lee 7"}), {}},
    NamesCase{"b_not_a_name_label", stacked({"Colour: Deep Blue"}), {}},
    NamesCase{"b_initial_and_surname", stacked({"Bill to:  J. Smith"}), {{0, "J. Smith"}}},
    NamesCase{"b_initials_alone", stacked({"Author: J. K."}), {}},
    // Rule C: the name right of a label line.
    NamesCase{"c_name_right_of_label",
              {{"Name:", labelBox}, {"Ann Lee", Rect(0.25, 0.31, 0.2, 0.05)}},
              {{1, "Ann Lee"}}},
    NamesCase{"c_nearest_of_two_to_the_right",
              {{"Name:", labelBox}, {"Bob Ray", Rect(0.6, 0.30, 0.2, 0.05)}, {"Ann Lee", Rect(0.25, 0.30, 0.2, 0.05)}},
              {{2, "Ann Lee"}}},
    NamesCase{"c_line_below_is_not_its_value",
              {{"Name:", labelBox}, {"Ann Lee", Rect(0.25, 0.34, 0.2, 0.05)}},
              {}},
    NamesCase{"c_line_left_of_label_middle",
              {{"Name:", labelBox}, {"Ann Lee", Rect(0.12, 0.30, 0.2, 0.05)}},
              {}},
    // Rule D: names that spell an address's user part.
    NamesCase{"d_initial_and_surname", stacked({"Ann Lee", "alee@example.com", "Hi Ann Lee, thanks"}),
              {{0, "Ann Lee"}, {2, "Ann Lee"}}},
    NamesCase{"d_reversed", stacked({"Lee Ann", "annlee@example.com"}), {{0, "Lee Ann"}}},
    NamesCase{"d_three_words", stacked({"Ann Marie Lee", "annmarielee@example.com"}), {{0, "Ann Marie Lee"}}},
    NamesCase{"d_short_user_part_ignored", stacked({"A Le", "ale@example.com"}), {}},
    // Rule A and rule D find the same range: reported once.
    NamesCase{"same_name_by_two_rules_once", stacked({"Ann Lee <annlee@example.com>"}), {{0, "Ann Lee"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExpandCase {
    const char* name;
    std::string text;
    std::string inside;   // the tagger's range: the first occurrence of this text
    std::optional<std::string> expanded;
};

class Expand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expand, WidensToNameWords) {
    const auto& c = GetParam();
    std::size_t at = c.text.find(c.inside);
    // Stops a mistyped row here: with npos as the start, the sum below would wrap round and give a
    // meaningless range.
    ASSERT_NE(at, std::string::npos);
    auto range = N::expanded({at, at + c.inside.size()}, c.text);
    // Stays empty when the range is dropped, which keeps "no name" apart from a name with empty
    // text.
    std::optional<std::string> got;
    if (range) got = std::string(range->of(c.text));
    EXPECT_EQ(got, c.expanded);
}

// In the first row "et" covers bytes 5 to 7, inside Beth, and grows over both neighbours; with
// commas between the words it stops at Beth. The space in "Ann  Lee" touches the end of Ann but
// overlaps no word, so nothing is returned. A stop word is refused when alone, yet kept when the
// range also holds a name.
INSTANTIATE_TEST_SUITE_P(Sensitive, Expand, ::testing::Values(
    ExpandCase{"three_words_with_spaces", "Ann Beth Lee", "et", "Ann Beth Lee"},
    ExpandCase{"commas_keep_one_word", "Ann, Beth, Lee", "et", "Beth"},
    ExpandCase{"stop_word_alone", "Inbox", "nb", std::nullopt},
    ExpandCase{"no_word_overlaps", "Ann  Lee", " ", std::nullopt},
    ExpandCase{"lower_case_neighbours_stay_out", "see Ann Lee today", "Ann", "Ann Lee"},
    ExpandCase{"four_words_at_most", "Ann Beth Cara Dora Lee", "Cara", "Ann Beth Cara Dora"},
    ExpandCase{"stop_word_inside_a_name_run", "Dear Ann", "Dear Ann", "Dear Ann"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameHeuristics, StopWordsIgnoreCaseAndFullStops) {
    // Full stops are ignored at either end, so a word closing a sentence still matches. Empty text
    // is not a stop word.
    EXPECT_TRUE(N::isStopWord("Monday."));
    EXPECT_TRUE(N::isStopWord("..INBOX"));
    EXPECT_FALSE(N::isStopWord("Ann"));
    EXPECT_FALSE(N::isStopWord(""));
}

} // namespace
