/*
 * Checks how scored quarter turns become one suggested rotation. Table rows feed a candidate list
 * to SmartRotate::decide and compare degrees, confidence and reason with the expected analysis,
 * while small builders give a candidate a single kind of evidence. Separate tests cover the
 * analysis value itself: how its constructor folds angles, when it counts as a rotation, and how
 * it is written to and read from JSON.
 */
#include "PluffCore/Rotate/SmartRotate.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace pluff;

namespace {

using Reason = RotationAnalysis::Reason;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The builders follow the field order degrees, faces, people, text. The braced rows depend on the
// same order, so {270, 0.3, 0.4, 0} carries more people than face evidence.
RotationCandidate faces(int degrees, double score) { return {degrees, score, 0, 0}; }
RotationCandidate people(int degrees, double score) { return {degrees, 0, score, 0}; }
RotationCandidate text(int degrees, double score) { return {degrees, 0, 0, score}; }
std::vector<RotationCandidate> allTurns(RotationCandidate winner) {
    std::vector<RotationCandidate> list{{0}, {90}, {180}, {270}};
    // Indexes by quarter turn, 270 / 90 giving slot 3, so the winner must be at 0, 90, 180 or 270;
    // a negative angle would become a huge index.
    list[std::size_t(winner.degrees / 90)] = winner;
    return list;
}

struct DecideCase {
    const char* name;
    std::vector<RotationCandidate> candidates;
    RotationAnalysis expected;
};
class SmartRotateDecide : public ::testing::TestWithParam<DecideCase> {};
TEST_P(SmartRotateDecide, SuggestsOnlyClearWinners) {
    const auto& c = GetParam();
    RotationAnalysis got = SmartRotate::decide(c.candidates);
    EXPECT_EQ(got.degrees, c.expected.degrees);
    EXPECT_NEAR(got.confidence, c.expected.confidence, 1e-12);
    EXPECT_EQ(got.reason, c.expected.reason);
}

const RotationAnalysis none = RotationAnalysis::none();

INSTANTIATE_TEST_SUITE_P(Rotate, SmartRotateDecide, ::testing::Values(
    DecideCase{"empty", {}, none},
    DecideCase{"only_odd_angle", {faces(45, 5)}, none},
    DecideCase{"odd_angles_dropped_not_snapped", {faces(89, 5), faces(180, 0.7)}, {180, 1, Reason::faces}},
    DecideCase{"single_face_turn", {faces(90, 0.7)}, {90, 1, Reason::faces}},
    DecideCase{"upright_wins_over_weak_turn", {faces(0, 0.9), people(90, 0.3)}, {0, 1 - 0.3 / 0.9, Reason::faces}},
    DecideCase{"people_outweigh_faces", allTurns({270, 0.3, 0.4, 0}), {270, 1, Reason::people}},
    DecideCase{"equal_faces_and_people_say_faces", allTurns({90, 0.4, 0.4, 0}), {90, 1, Reason::faces}},
    DecideCase{"not_twice_the_runner_up", {faces(0, 0.8), faces(90, 0.5)}, none},
    DecideCase{"exactly_twice_the_runner_up", {faces(0, 0.8), faces(90, 0.4)}, {0, 0.5, Reason::faces}},
    DecideCase{"below_point_six", {faces(0, 0.5)}, none},
    DecideCase{"tie_gives_none", {faces(0, 0.7), people(180, 0.7)}, none},
    DecideCase{"people_present_silences_text", {faces(0, 0.15), text(90, 100)}, none},
    DecideCase{"just_below_people_present_reads_text", {faces(0, 0.149), text(90, 100)}, {90, 1, Reason::text}},
    DecideCase{"text_winner", {text(0, 30), text(180, 10)}, {0, 1 - 10.0 / 30, Reason::text}},
    DecideCase{"text_below_twelve", {text(0, 11)}, none},
    DecideCase{"text_twelve", {text(0, 12)}, {0, 1, Reason::text}},
    DecideCase{"text_not_twice", {text(90, 20), text(270, 11)}, none},
    DecideCase{"nan_faces_never_present", {faces(90, nan), text(180, 40)}, {180, 1, Reason::text}},
    DecideCase{"nan_runner_up_is_no_evidence", {faces(0, 0.9), faces(90, nan)}, {0, 1, Reason::faces}},
    DecideCase{"nan_text_never_wins", {text(0, nan)}, none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmartRotate, AnalysisValue) {
    // The constructor wraps and snaps to quarter turns: −90 becomes 270 and 100 becomes 90. decide
    // instead drops odd angles, so 89 in the table is not taken as 90.
    EXPECT_EQ(RotationAnalysis(-90, 0.5, Reason::text).degrees, 270);
    EXPECT_EQ(RotationAnalysis(100, 0.5, Reason::text).degrees, 90);
    EXPECT_FALSE(RotationAnalysis(0, 1, Reason::faces).rotates());
    // A confident "already upright" and "no suggestion" both have 0 degrees, yet must stay
    // distinguishable.
    EXPECT_NE(RotationAnalysis(0, 1, Reason::faces), RotationAnalysis::none());
    EXPECT_TRUE(RotationAnalysis(270, 1, Reason::people).rotates());
}

TEST(SmartRotate, AnalysisJson) {
    EXPECT_EQ(dumpJson(Json(RotationAnalysis::none())), R"({"degrees":0,"confidence":0.0,"reason":"none"})");
    RotationAnalysis a(90, 0.75, Reason::people);
    EXPECT_EQ(Json(a).get<RotationAnalysis>(), a);
    // Stored degrees are taken as they are.
    EXPECT_EQ(parseJson(R"({"degrees":45,"confidence":1,"reason":"text"})").get<RotationAnalysis>().degrees, 45);
    // A reason in the wrong case, a missing reason, a fractional angle and a confidence given as
    // text must each throw instead of falling back to a default.
    for (const char* bad : {R"({"degrees":0,"confidence":0,"reason":"Faces"})", R"({"degrees":0,"confidence":0})",
                            R"({"degrees":0.5,"confidence":0,"reason":"none"})",
                            R"({"degrees":0,"confidence":"high","reason":"none"})"}) {
        EXPECT_THROW(parseJson(bad).get<RotationAnalysis>(), Error) << bad;
    }
}

} // namespace
