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
    expectRectNear(found[1].rect, {0.1 + 5 * 0.04, 0.1, 15 * 0.04, 0.1});
    EXPECT_EQ(found[1].angle, 0);
}

TEST(TextRedactions, CodeInsideATokenCoversOnlyItsCharacters) {
    // "Password:" is nine characters; the code is the eight after it, with no space between.
    auto found = detectTextRedactions({textLine("Password:hunter22xyz", lineRect, imageSize)}, imageSize);
    ASSERT_EQ(kinds(found), (std::vector<Kind>{Kind::text, Kind::writtenCode}));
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
    EXPECT_NEAR(found[1].rect.width() * imageSize.width, 600, 1e-6);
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
    expectRectNear(found[3].rect, {0.05 + 6 * cell, 0.1, 7 * cell, 0.05});
    const double cell2 = 0.5 / 19;
    expectRectNear(found[4].rect, {0.05 + 12 * cell2, 0.5, 7 * cell2, 0.05});
}

TEST(TextRedactions, RangeWithoutCharacterBoxesIsSkipped) {
    TextObservation line = textLine("a.b@example.com", lineRect, imageSize);
    line.candidate->characters.clear();
    EXPECT_EQ(kinds(detectTextRedactions({line}, imageSize)), (std::vector<Kind>{Kind::text}));
}

TEST(TextRedactions, RangeQuadOfOneCharacterAfterAnEmoji) {
    TextObservation line = textLine("🔑 PIN 4821", lineRect, imageSize);   // 10 characters, 0.08 each
    std::string text = line.candidate->text;
    std::size_t at = text.find("4821");
    auto quad = rangeQuad(line, {at, at + 1}, imageSize);
    ASSERT_TRUE(quad.has_value());
    expectRectNear(quad->boundingBox(), {0.1 + 6 * 0.08, 0.1, 0.08, 0.1});
    EXPECT_FALSE(rangeQuad(line, {at, at}, imageSize).has_value());
}

} // namespace
