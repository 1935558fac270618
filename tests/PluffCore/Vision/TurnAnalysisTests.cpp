/*
 * Tests which quarter turn and which small straightening angle are suggested for a picture. For
 * turns, fakes answer according to a marker pixel, rotationCandidates scores the four turns, and
 * analyzeRotation names a winner with its reason and confidence. For straightening, a detector's
 * horizon and a line measured from brightness must agree before a correction is given, and its
 * sign opposes the tilt. Some tests run the default detectors on synthetic or rendered pictures;
 * those that build an Image call initImageLayer first.
 */
#include "PluffCore/Vision/SubjectAnalysis.h"
#include "PluffCore/Vision/TurnAnalysis.h"

#include "tests/Support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>

namespace pluff::analysis {
namespace {

// Detectors that answer per quarter turn; the turn is told by the plane's first sample, which
// the fixture sets in the top-left corner (a plane turned clockwise by q moves it to another
// corner).
const GreyPixels plane = [] {
    GreyPixels p{{40, 30}, std::vector<std::uint8_t>(40 * 30, 0)};
    p.samples[0] = 255;
    return p;
}();

// Takes width and height from the plane it is given, because a quarter turn swaps 40 × 30 into 30
// × 40. The marker then sits top left, top right, bottom right or bottom left for 0, 90, 180 and
// 270.
int turnOf(const GreyPixels& p)
{
    const auto w = p.size.width, h = p.size.height;
    if (p.at(0, 0) == 255)
        return 0;
    if (p.at(w - 1, 0) == 255)
        return 90;
    if (p.at(w - 1, h - 1) == 255)
        return 180;
    // The bottom-left corner is not tested, so a plane without the marker in one of the other
    // corners also counts as 270.
    return 270;
}

struct FakeFaces : FaceDetector {
    // Keyed by clockwise turn in degrees. A turn without an entry yields no findings, so a test
    // lists just the turns that matter to it.
    std::map<int, std::vector<Finding>> perTurn;
    std::vector<Finding> faces(const GreyPixels& p) const override
    {
        const auto it = perTurn.find(turnOf(p));
        return it == perTurn.end() ? std::vector<Finding>{} : it->second;
    }
};
struct FakePeople : PersonDetector {
    std::map<int, std::vector<Finding>> perTurn;
    std::vector<Finding> people(const GreyPixels& p) const override
    {
        const auto it = perTurn.find(turnOf(p));
        return it == perTurn.end() ? std::vector<Finding>{} : it->second;
    }
};
// Reads the lines it was given, in the turn it was given them for.
struct FakeText : TextRecognizer {
    std::map<int, std::vector<TextObservation>> perTurn;
    mutable int calls = 0;
    std::vector<TextObservation> recognize(const Image& image) const override
    {
        // Counted before the lookup, so turns without any text count as read too.
        ++calls;
        // The recognizer is handed an Image rather than a plane, so it is turned back into grey
        // samples before the marker can be looked up. That conversion has to keep the white corner
        // at exactly 255.
        const auto it = perTurn.find(turnOf(greyPixels(image)));
        return it == perTurn.end() ? std::vector<TextObservation>{} : it->second;
    }
};

TextObservation line(const Quad& quad, std::string text, double confidence = 1)
{
    return {quad, TextCandidate{std::move(text), confidence, {}}};
}

// A line whose top edge runs from the centre in direction `degrees` (counter-clockwise from
// reading rightwards, y up, as on screen) in the 40 × 30 plane.
Quad edgeAt(double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    const Point from{0.5, 0.5};
    // Dividing by 40 and 30 turns a length of 0.3 pixels into fractions of the plane, so the angle
    // holds in pixels although the plane is not square. The sine is subtracted because y grows
    // downwards: 90 degrees gives (0.5, 0.49), straight up.
    const Point to{0.5 + 0.3 * std::cos(a) / 40, 0.5 - 0.3 * std::sin(a) / 30};
    // Repeating both ends gives a quad without height, which leaves the top edge as the one thing
    // that tells a direction.
    return {from, to, to, from};
}

// An upright line across the middle of whatever it is read in.
const Quad levelLine = Quad::of({0.1, 0.4, 0.8, 0.1});

TEST(RotationEvidence, LevelFaceScoresOnlyItsTurnAndTextIsNotRead)
{
    FakeFaces faces;
    faces.perTurn[90] = {{{0.4, 0.4, 0.2, 0.2}, 0.8}};
    FakeText text;
    // This text would score for turn 0 if it were read. The call count below shows that a face of
    // 0.8 settles the matter without the recognizer.
    text.perTurn[0] = {line(levelLine, "plenty of text to read here")};
    const auto candidates = rotationCandidates(plane, {&faces, nullptr, &text});
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], (RotationCandidate{0, 0, 0, 0}));
    EXPECT_EQ(candidates[1], (RotationCandidate{90, 0.8, 0, 0}));
    EXPECT_EQ(text.calls, 0);
    const RotationAnalysis a = analyzeRotation(plane, {&faces, nullptr, &text});
    // Confidence is 1 because the other turns score nothing.
    EXPECT_EQ(a, RotationAnalysis(90, 1, RotationAnalysis::Reason::faces));
}

TEST(RotationEvidence, UprightPeopleDecideWhenFacesAreWeak)
{
    FakeFaces faces;
    faces.perTurn[270] = {{{0.4, 0.1, 0.1, 0.1}, 0.3}};
    FakePeople people;
    people.perTurn[270] = {{{0.3, 0.1, 0.3, 0.8}, 0.4}};
    people.perTurn[0] = {{{0.3, 0.1, 0.3, 0.8}, 0.1}};
    const RotationAnalysis a = analyzeRotation(plane, {&faces, &people, nullptr});
    EXPECT_EQ(a.degrees, 270);
    EXPECT_EQ(a.reason, RotationAnalysis::Reason::people);
    // Confidence is one minus the runner-up's share of the winner. Turn 270 collects 0.3 + 0.4 =
    // 0.7 and turn 0 has 0.1, which gives about 0.857.
    EXPECT_NEAR(a.confidence, 1 - 0.1 / 0.7, 1e-12);
}

struct DirectionCase {
    const char* name;
    double lineDegrees;
    // Empty when the edge is too slanted to belong to a quarter turn.
    std::optional<int> direction;
};

class ReadingDirection : public testing::TestWithParam<DirectionCase> {};

TEST_P(ReadingDirection, FollowsTheTopEdge)
{
    EXPECT_EQ(readingDirection(edgeAt(GetParam().lineDegrees), plane.size), GetParam().direction);
}

// A slant of 20 degrees still snaps to 0, while 60 degrees, 30 away from 90, gets no direction.
// The tolerance therefore lies between those two distances.
INSTANTIATE_TEST_SUITE_P(RotationEvidence, ReadingDirection,
                         testing::Values(DirectionCase{"LeftToRight", 0, 0}, DirectionCase{"BottomToTop", 90, 90},
                                         DirectionCase{"RightToLeft", 180, 180}, DirectionCase{"TopToBottom", 270, 270},
                                         DirectionCase{"SlightlySlanted", 20, 0},
                                         DirectionCase{"Diagonal", 45, std::nullopt},
                                         DirectionCase{"NearlyDiagonalSteep", 60, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RotationEvidence, TextScoresLettersAndDigitsByConfidence)
{
    // Three letters and two digits at confidence 0.5 make 2.5. Comma, spaces, euro sign and
    // exclamation mark add nothing, and ë counts as one letter although it takes two bytes in
    // UTF-8.
    EXPECT_DOUBLE_EQ(textLineScore(line(levelLine, "Zoë, 42 €!", 0.5)), 3.0 * 0.5 + 2 * 0.5);
    EXPECT_DOUBLE_EQ(textLineScore(line(levelLine, "", 1)), 0);
    EXPECT_DOUBLE_EQ(textLineScore(TextObservation{levelLine, std::nullopt}), 0);
    EXPECT_DOUBLE_EQ(textLineScore(line(levelLine, "ab\xff\xfe", 1)), 2); // broken UTF-8 counts nothing
}

// Text upright in turn q reads, in the picture as given, in direction q: text running bottom to
// top is read upright once turned by 90 and scores in candidate 90.
class TextTurnedBack : public testing::TestWithParam<int> {};

TEST_P(TextTurnedBack, ScoresInTheTurnThatSetsItUpright)
{
    const int q = GetParam();
    FakeText text;
    // Thirteen letters in the first line and one digit in the second, both at full confidence,
    // give the score of 14 expected below. The space is not counted.
    text.perTurn[q] = {line(levelLine, "Twelve letters"), line(levelLine, "0")};
    const auto candidates = rotationCandidates(plane, {nullptr, nullptr, &text});
    // Without faces or people to decide, the recognizer runs once for each of the four turns.
    EXPECT_EQ(text.calls, 4);
    for (const RotationCandidate& c : candidates)
        EXPECT_DOUBLE_EQ(c.text, c.degrees == q ? 14 : 0) << c.degrees;
    EXPECT_EQ(analyzeRotation(plane, {nullptr, nullptr, &text}), RotationAnalysis(q, 1, RotationAnalysis::Reason::text));
}

INSTANTIATE_TEST_SUITE_P(RotationEvidence, TextTurnedBack, testing::Values(0, 90, 180, 270),
                         [](const auto& info) { return "Turn" + std::to_string(info.param); });

TEST(RotationEvidence, TooLittleOrSlantedTextSuggestsNothing)
{
    FakeText text;
    // Ten letters score 10 and are too few for a suggestion, whereas the 14 of TextTurnedBack are
    // enough.
    text.perTurn[0] = {line(levelLine, "Eleven char")};
    EXPECT_EQ(analyzeRotation(plane, {nullptr, nullptr, &text}), RotationAnalysis::none());
    // There is plenty of text here, but at 45 degrees readingDirection gives no direction, so it
    // cannot be credited to a turn.
    text.perTurn[0] = {line(edgeAt(45), "slanted lines count nowhere")};
    const auto candidates = rotationCandidates(plane, {nullptr, nullptr, &text});
    for (const RotationCandidate& c : candidates)
        EXPECT_EQ(c.text, 0);
    // Comparable text in two directions: no clear winner.
    text.perTurn[0] = {line(levelLine, "twenty letters of text")};
    // 19 letters stand against 18, so one minus the runner-up's share is only about 0.05.
    text.perTurn[180] = {line(levelLine, "fifteen letters here")};
    EXPECT_EQ(analyzeRotation(plane, {nullptr, nullptr, &text}), RotationAnalysis::none());
}

TEST(RotationEvidence, EmptyPictureSuggestsNothing)
{
    FakeFaces faces;
    faces.perTurn[0] = {{{0.4, 0.4, 0.2, 0.2}, 0.9}};
    // The fake has a face ready for turn 0, yet an empty plane yields no candidates at all rather
    // than four with zero scores.
    EXPECT_TRUE(rotationCandidates(GreyPixels{}, {&faces, nullptr, nullptr}).empty());
    EXPECT_EQ(analyzeRotation(GreyPixels{}, {&faces, nullptr, nullptr}), RotationAnalysis::none());
}

struct FakeHorizon : HorizonDetector {
    // Stays empty unless a test sets it, which stands for a detector that found no horizon.
    std::optional<double> answer;
    std::optional<double> tilt(const GreyPixels&) const override { return answer; }
};

// A 1024 × 768 plane whose sky meets the ground along a line tilted by `degrees`.
GreyPixels horizonPlane(double degrees)
{
    GreyPixels p{{1024, 768}, std::vector<std::uint8_t>(1024 * 768)};
    // Rows the boundary moves per column. It pivots on the centre (column 512, row 384): at 3
    // degrees the slope is about 0.052, so the boundary runs from row 357 at the left edge to row
    // 411 at the right.
    const double slope = std::tan(degrees * std::numbers::pi / 180);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            p.samples[std::size_t(y * 1024 + x)] = y < 384 + (x - 512) * slope ? 210 : 70;
    return p;
}

// Both horizons measure in the grey pixels' index space (top row first): a boundary whose row
// grows with its column is a positive tilt to each, and the correction turns the other way.
class HorizonSign : public testing::TestWithParam<double> {};

TEST_P(HorizonSign, BothHorizonsAgreeAndTheCorrectionOpposesThem)
{
    const double degrees = GetParam();
    const GreyPixels grey = horizonPlane(degrees);
    const auto vision = visionHorizonTilt(grey, defaultHorizonDetector());
    const auto line = lumaHorizonLine(grey);
    // Both results are optional and dereferenced below, so the test has to stop here when one is
    // missing.
    ASSERT_TRUE(vision);
    ASSERT_TRUE(line);
    EXPECT_NEAR(*vision, degrees, 0.25);
    EXPECT_NEAR(line->tilt, degrees, 0.25);
    // Slightly wider than the tolerance of the two measurements it is derived from.
    EXPECT_NEAR(analyzeStraighten(grey, defaultHorizonDetector()).degrees, -degrees, 0.3);
}

INSTANTIATE_TEST_SUITE_P(StraightenEvidence, HorizonSign, testing::Values(3.0, -3.0),
                         [](const auto& info) { return std::string(info.param > 0 ? "FallsToTheRight" : "RisesToTheRight"); });

TEST(StraightenEvidence, LumaLineIsMeasuredSmall)
{
    // The longer side shrinks from 1024 to 384 and the other follows in proportion: 768 × 384 /
    // 1024 = 288.
    EXPECT_EQ(scaledGrey(horizonPlane(3), horizonLineBound).size, (PixelSize{384, 288}));
    EXPECT_FALSE(lumaHorizonLine(GreyPixels{}));
    // A plane of one value has no edge between light and dark, so there is no line to measure.
    EXPECT_FALSE(lumaHorizonLine(GreyPixels{{32, 32}, std::vector<std::uint8_t>(32 * 32, 9)}));
}

TEST(StraightenEvidence, NoVisionHorizonMeansNoStraightening)
{
    FakeHorizon horizon;
    // The luma line alone would find the 3 degrees in this plane; without an answer from the
    // detector it is not acted on.
    EXPECT_EQ(analyzeStraighten(horizonPlane(3), horizon), StraightenAnalysis::none());
}

TEST(StraightenEvidence, AgreeingTiltsAreCorrected)
{
    FakeHorizon horizon;
    horizon.answer = 3.0;
    EXPECT_NEAR(analyzeStraighten(horizonPlane(3), horizon).degrees, -3, 0.25);
    horizon.answer = -3.0; // the luma line disagrees
    EXPECT_EQ(analyzeStraighten(horizonPlane(3), horizon), StraightenAnalysis::none());
}

TEST(StraightenEvidence, SyntheticHorizonTiltedThreeDegreesIsStraightened)
{
    initImageLayer();
    const auto plane = horizonPlane(3);
    std::vector<std::uint8_t> rgba(plane.samples.size() * 4);
    for (std::size_t i = 0; i < plane.samples.size(); ++i) {
        // Copies the grey value into red, green and blue; the fourth byte of each pixel is set to
        // opaque separately.
        std::fill_n(rgba.begin() + std::ptrdiff_t(i * 4), 3, plane.samples[i]);
        rgba[i * 4 + 3] = 255;
    }
    const Image image = Image::fromPixels(rgba, plane.size);
    // Takes the overload for an Image, so the grey conversion and the default detector are
    // exercised along with the arithmetic.
    EXPECT_NEAR(analyzeStraighten(image).degrees, -3, 0.3);
}

TEST(TurnAnalysis, TextRunningBottomToTopIsTurnedBack)
{
    initImageLayer();
    vips::VImage ink = vips::VImage::text("Quarterly report\nfor the harbour office",
                                          vips::VImage::option()->set("dpi", 200)->set("font", "DejaVu Sans 12"));
    // The rendered text is light ink on black, so it is inverted to dark on white, with a margin
    // of 60 pixels on each side. The arithmetic leaves a float image, hence the cast back to 8
    // bits.
    vips::VImage page = (255 - ink.gravity(VIPS_COMPASS_DIRECTION_CENTRE, ink.width() + 120, ink.height() + 120))
                            .cast(VIPS_FORMAT_UCHAR);
    // Three equal bands make an RGB page. Turning it clockwise by 270 lets the lines run bottom to
    // top, so a further 90 sets them upright, which is the answer expected below.
    vips::VImage rgb = page.bandjoin(page).bandjoin(page).rot(VIPS_ANGLE_D270).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const RotationAnalysis a = analyzeRotation(Image(rgb));
    EXPECT_EQ(a.degrees, 90);
    EXPECT_EQ(a.reason, RotationAnalysis::Reason::text);
}

TEST(TurnAnalysis, UnloadableFileGivesTheEmptyValues)
{
    test::ScratchDir dir;
    // Begins like a PNG but holds no picture, so loading has to fail on the content rather than on
    // the extension.
    test::writeFile(dir / "broken.png", "\x89PNG but not really");
    EXPECT_EQ(analyzeRotation(dir / "broken.png"), RotationAnalysis::none());
    EXPECT_EQ(analyzeStraighten(dir / "broken.png", 90), StraightenAnalysis::none());
}

} // namespace
} // namespace pluff::analysis
