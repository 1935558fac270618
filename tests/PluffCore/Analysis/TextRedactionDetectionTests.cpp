/*
 * Checks how recognised lines of text become detections, and how single words become a line. A
 * scripted line spreads its characters evenly over its box, so the expected place of an address,
 * code or name follows from counting characters. The tests cover level and slanted lines, the
 * order and merging of detections, and character ranges counted in bytes. The last group builds
 * words with known pixel positions and checks which of them are left out at a line's ends.
 */
#include "PluffCore/Analysis/TextRedactionDetection.h"

#include "tests/PluffCore/Analysis/AnalysisFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace pluff;
using namespace pluff::analysis;
using namespace pluff::test;
using Kind = RedactDetection::Kind;

namespace {

constexpr double degree = std::numbers::pi / 180;
const Size imageSize{1000, 500};

std::vector<Kind> kinds(const std::vector<RedactDetection>& detections) {
    std::vector<Kind> out;
    for (const auto& d : detections) out.push_back(d.kind);
    return out;
}

void expectRectNear(const Rect& a, const Rect& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.minX(), b.minX(), tolerance);
    EXPECT_NEAR(a.minY(), b.minY(), tolerance);
    EXPECT_NEAR(a.width(), b.width(), tolerance);
    EXPECT_NEAR(a.height(), b.height(), tolerance);
}

// 20 characters over 0.8 of the width: each character is 0.04 wide.
const Rect lineRect{0.1, 0.1, 0.8, 0.1};

TEST(TextRedactions, LineAndAddressBoxOfOnlyTheAddress) {
    auto found = detectTextRedactions({textLine("Mail a.b@example.com", lineRect, imageSize)}, imageSize);
    ASSERT_EQ(kinds(found), (std::vector<Kind>{Kind::text, Kind::email}));
    expectRectNear(found[0].rect, lineRect);
    EXPECT_EQ(found[0].angle, 0);
    // Five characters come before the address and it is 15 long, so its box runs from 0.3 to 0.9.
    expectRectNear(found[1].rect, {0.1 + 5 * 0.04, 0.1, 15 * 0.04, 0.1});
    EXPECT_EQ(found[1].angle, 0);
}

TEST(TextRedactions, CodeInsideATokenCoversOnlyItsCharacters) {
    // "Password:" is nine characters; the code is the eight after it, with no space between.
    auto found = detectTextRedactions({textLine("Password:hunter22xyz", lineRect, imageSize)}, imageSize);
    ASSERT_EQ(kinds(found), (std::vector<Kind>{Kind::text, Kind::writtenCode}));
    // The label's nine characters end at 0.1 + 0.36 = 0.46, and the box covers the eleven after
    // them up to the line's end at 0.9.
    expectRectNear(found[1].rect, {0.1 + 9 * 0.04, 0.1, 11 * 0.04, 0.1});
}

TEST(TextRedactions, SlantedLineKeepsTurnedBoxes) {
    auto found = detectTextRedactions({textLine("Mail a.b@example.com", lineRect, imageSize, 10 * degree)}, imageSize);
    ASSERT_EQ(kinds(found), (std::vector<Kind>{Kind::text, Kind::email}));
    EXPECT_NEAR(found[0].angle, 10 * degree, 1e-9);
    EXPECT_NEAR(found[1].angle, 10 * degree, 1e-9);
    // Before turning, the boxes keep the line's size and the address's share of its length.
    EXPECT_NEAR(found[0].rect.width() * imageSize.width, 800, 1e-6);
    EXPECT_NEAR(found[0].rect.height() * imageSize.height, 50, 1e-6);
    // The address has 15 of the line's 20 characters, so it gets 800 × 15 / 20 = 600 pixels.
    EXPECT_NEAR(found[1].rect.width() * imageSize.width, 600, 1e-6);
    // Rectangles of zero size reduce the comparison to the centres, which turning a box about its
    // own centre leaves in place.
    expectRectNear({found[0].rect.midX(), found[0].rect.midY(), 0, 0}, {lineRect.midX(), lineRect.midY(), 0, 0});
}

TEST(TextRedactions, NamesAfterEveryLineAndMergedOnce) {
    std::vector<TextObservation> lines{
        textLine("From: Ann Lee <ann.lee@example.com>", {0.05, 0.1, 0.9, 0.05}, imageSize),
        {Quad::of({0.1, 0.3, 0.2, 0.05}), std::nullopt},   // no reading: contributes nothing
        textLine("Cardholder: Bo Dahl", {0.05, 0.5, 0.5, 0.05}, imageSize),
    };
    auto found = detectTextRedactions(lines, imageSize);
    // Rules A and D both find "Ann Lee": one detection.
    ASSERT_EQ(kinds(found), (std::vector<Kind>{Kind::text, Kind::email, Kind::text, Kind::name, Kind::name}));
    const double cell = 0.9 / 35;
    // Names come after the detections of all lines, so they are the last two here. “Ann Lee”
    // follows six of the line's 35 characters and “Bo Dahl” follows twelve of 19.
    expectRectNear(found[3].rect, {0.05 + 6 * cell, 0.1, 7 * cell, 0.05});
    const double cell2 = 0.5 / 19;
    expectRectNear(found[4].rect, {0.05 + 12 * cell2, 0.5, 7 * cell2, 0.05});
}

TEST(TextRedactions, RangeWithoutCharacterBoxesIsSkipped) {
    TextObservation line = textLine("a.b@example.com", lineRect, imageSize);
    // The address is still in the text, but without character boxes it has no place in the image,
    // so only the line itself is reported.
    line.candidate->characters.clear();
    EXPECT_EQ(kinds(detectTextRedactions({line}, imageSize)), (std::vector<Kind>{Kind::text}));
}

TEST(TextRedactions, RangeQuadOfOneCharacterAfterAnEmoji) {
    TextObservation line = textLine("🔑 PIN 4821", lineRect, imageSize);   // 10 characters, 0.08 each
    std::string text = line.candidate->text;
    std::size_t at = text.find("4821");
    // Ranges count bytes while boxes belong to characters. The emoji takes four bytes, so “4821”
    // starts at byte 9 but is the seventh character, and its first digit must lie at 0.1 + 6 ×
    // 0.08 = 0.58. Taking the byte offset for a character index would put it three characters too
    // far right.
    auto quad = rangeQuad(line, {at, at + 1}, imageSize);
    ASSERT_TRUE(quad.has_value());
    expectRectNear(quad->boundingBox(), {0.1 + 6 * 0.08, 0.1, 0.08, 0.1});
    EXPECT_FALSE(rangeQuad(line, {at, at}, imageSize).has_value());
}

} // namespace

namespace {

// A word on a level line of an image 1000 × 500: its characters 20 px wide from `left`, 30 px high
// from y = 100, read with `confidence`.
RecognizedWord wordAt(const std::string& text, double left, double confidence, double height = 30) {
    // One box is made for each byte, so the text must be plain ASCII. Ranges count from the start
    // of the word, not of the line.
    RecognizedWord word{text, confidence, {}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Rect box((left + 20 * double(i)) / imageSize.width, 100 / imageSize.height, 20 / imageSize.width,
                       height / imageSize.height);
        word.characters.push_back({{i, i + 1}, Quad::of(box)});
    }
    return word;
}

struct LineCase {
    const char* name;
    std::vector<RecognizedWord> words;
    std::optional<std::string> text; // none: no line
    double left = 0, right = 0;      // the line's box, pixels
};

class LineWords : public ::testing::TestWithParam<LineCase> {};

// The substr check below fails for a range that runs past the text and throws for one that begins
// beyond it. That happens if ranges still count a word that was left out: with “Ge ” gone, the
// last character of “notes for” would sit at 11 in a text of 9.
TEST_P(LineWords, EndsThatAreNoTextAreLeftOut) {
    const LineCase& c = GetParam();
    const auto line = lineFromWords(c.words, 0.9, 0, imageSize);
    ASSERT_EQ(line.has_value(), c.text.has_value());
    if (!line) return;
    EXPECT_EQ(line->candidate->text, *c.text);
    const Rect box = line->quad.boundingBox();
    EXPECT_NEAR(box.minX() * imageSize.width, c.left, 1e-6);
    EXPECT_NEAR(box.maxX() * imageSize.width, c.right, 1e-6);
    // Every character's range still reads its own character.
    for (const CharacterBox& character : line->candidate->characters)
        EXPECT_EQ(line->candidate->text.substr(character.range.begin, character.range.size()).size(), 1u);
}

// A word is left out only at an end of the line: when it has no letter or digit, however
// confident, or when it is both doubtful and far away. “Ge” ending at 100 is 320 pixels from
// “notes” and goes; ending at 390 it is 30 away and stays. The digits of “45” count as text. If
// nothing but marks remains there is no line, yet a lone doubtful word is kept.
INSTANTIATE_TEST_SUITE_P(
    TextRedactions, LineWords,
    ::testing::Values(
        LineCase{"a_doubtful_word_far_from_the_text", {wordAt("Ge", 60, 0.4, 120), wordAt("notes", 420, 0.96), wordAt("for", 540, 0.95)},
                 "notes for", 420, 600},
        LineCase{"a_doubtful_word_close_to_the_text", {wordAt("Ge", 350, 0.4), wordAt("notes", 420, 0.96)}, "Ge notes", 350, 520},
        LineCase{"marks_without_letters_at_both_ends", {wordAt("\\", 85, 0.9), wordAt("Paid", 420, 0.96), wordAt("_", 520, 0.7)},
                 "Paid", 420, 500},
        LineCase{"a_confident_word_far_away_stays", {wordAt("Total", 60, 0.95), wordAt("45", 600, 0.95)}, "Total 45", 60, 640},
        LineCase{"a_doubtful_word_in_the_middle_stays", {wordAt("In", 60, 0.9), wordAt("zq", 300, 0.3), wordAt("on", 600, 0.9)},
                 "In zq on", 60, 640},
        LineCase{"only_marks", {wordAt("\\", 85, 0.9), wordAt("|", 300, 0.9)}, std::nullopt},
        LineCase{"a_lone_doubtful_word_stays", {wordAt("ZO", 70, 0.3)}, "ZO", 70, 110}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
