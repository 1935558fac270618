/*
 * Checks how a list of detected subjects becomes one focus rectangle with a confidence, how
 * subjects are ranked, and how analyses and overrides pass through JSON. Building a CropAnalysis
 * from subjects works out focus and confidence, whereas decoding one takes both as they were
 * stored.
 */
#include "PluffCore/Crop/CropAnalysis.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pluff;

namespace {

using Kind = CropSubject::Kind;

struct FocusCase {
    const char* name;
    std::vector<CropSubject> subjects;
    std::optional<Rect> focus;
    double confidence;
};
class CropFocus : public ::testing::TestWithParam<FocusCase> {};
TEST_P(CropFocus, FollowsThePrimarySubjects) {
    const auto& c = GetParam();
    CropAnalysis analysis(c.subjects);
    EXPECT_EQ(analysis.subjects, c.subjects);
    EXPECT_EQ(analysis.focus.has_value(), c.focus.has_value());
    // Guarded so that a missing focus, already reported above, isn't dereferenced.
    if (c.focus && analysis.focus) {
        EXPECT_NEAR(analysis.focus->minX(), c.focus->minX(), 1e-12);
        EXPECT_NEAR(analysis.focus->minY(), c.focus->minY(), 1e-12);
        EXPECT_NEAR(analysis.focus->width(), c.focus->width(), 1e-12);
        EXPECT_NEAR(analysis.focus->height(), c.focus->height(), 1e-12);
    }
    EXPECT_NEAR(analysis.confidence, c.confidence, 1e-12);
    EXPECT_EQ(analysis.foundNoSubject(), !c.focus);
}
// The expected confidences fit a rule per kind: 0.6 + 0.4 × c for a face (0.5 gives 0.8), 0.85 × c
// for a person (0.9 gives 0.765) and 0.7 × c for an object (0.9 gives 0.63). Two faces give the
// rectangle around both, from 0.1 to 0.9 across, with the confidence of the surer one.
INSTANTIATE_TEST_SUITE_P(Crop, CropFocus, ::testing::Values(
    FocusCase{"no_subjects", {}, std::nullopt, 0},
    FocusCase{"only_empty_rects", {{Kind::face, {0.1, 0.1, 0, 0.2}, 1}, {Kind::object, {0.1, 0.1, 0.3, 0}, 1}},
              std::nullopt, 0},
    FocusCase{"infinite_rect_is_ignored",
              {{Kind::face, {std::numeric_limits<double>::infinity(), 0, 0.1, 0.1}, 1}}, std::nullopt, 0},
    FocusCase{"face_beats_larger_object", {{Kind::object, {0, 0, 0.9, 0.9}, 1}, {Kind::face, {0.2, 0.2, 0.1, 0.1}, 0.5}},
              Rect{0.2, 0.2, 0.1, 0.1}, 0.8},
    FocusCase{"person_alone", {{Kind::person, {0.2, 0.2, 0.3, 0.6}, 0.9}}, Rect{0.2, 0.2, 0.3, 0.6}, 0.765},
    FocusCase{"object_alone", {{Kind::object, {0.2, 0.2, 0.3, 0.6}, 0.9}}, Rect{0.2, 0.2, 0.3, 0.6}, 0.63},
    FocusCase{"face_of_full_confidence", {{Kind::face, {0.2, 0.2, 0.1, 0.1}, 1}}, Rect{0.2, 0.2, 0.1, 0.1}, 1},
    FocusCase{"two_faces_unite", {{Kind::face, {0.1, 0.1, 0.1, 0.1}, 0.9}, {Kind::face, {0.7, 0.1, 0.2, 0.2}, 0.5}},
              Rect{0.1, 0.1, 0.8, 0.2}, 0.96}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropAnalysis, RanksByAreaTimesConfidence) {
    CropSubject small{Kind::object, {0, 0, 0.2, 0.2}, 0.9};   // 0.036
    // The largest area of the three, yet it ranks last because its confidence is so low.
    CropSubject large{Kind::object, {0.5, 0.5, 0.3, 0.3}, 0.02}; // 0.09 × 0.05
    // Scores the same as the first subject and comes after it in the input, so equal scores must
    // keep their input order.
    CropSubject tie{Kind::object, {0.1, 0.1, 0.2, 0.2}, 0.9};
    auto ranked = primarySubjects({large, small, tie});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0], small);
    EXPECT_EQ(ranked[1], tie);
    EXPECT_EQ(ranked[2], large);
}

TEST(CropAnalysis, JsonRoundTripsAndKeepsStoredFocus) {
    CropAnalysis analysis({{Kind::face, {0.1, 0.1, 0.1, 0.1}, 0.9}, {Kind::person, {0, 0, 0.5, 1}, 0.5}});
    EXPECT_EQ(Json(analysis).get<CropAnalysis>(), analysis);
    // An absent focus is left out of the text, not written as null.
    EXPECT_EQ(dumpJson(Json(CropAnalysis())), R"({"subjects":[],"confidence":0.0})");

    // Computed afresh, a face this sure would give a focus and a confidence of 1. Getting no focus
    // and 0.25 shows that decoding doesn't recompute.
    auto stored = parseJson(R"({"subjects":[{"kind":"face","rect":[[0.1,0.1],[0.1,0.1]],"confidence":1}],)"
                            R"("confidence":0.25})").get<CropAnalysis>();
    EXPECT_FALSE(stored.focus);
    EXPECT_EQ(stored.confidence, 0.25);

    CropOverride o{{0.1, 0.2, 0.3, 0.4}, 1.5};
    EXPECT_EQ(Json(o).get<CropOverride>(), o);
    EXPECT_EQ(dumpJson(Json(o)), R"({"rect":[[0.1,0.2],[0.3,0.4]],"aspect":1.5})");
}

TEST(CropAnalysis, DecodingFailures) {
    EXPECT_THROW(parseJson(R"({"kind":"Face","rect":[[0,0],[1,1]],"confidence":1})").get<CropSubject>(), Error);
    EXPECT_THROW(parseJson(R"({"kind":"face","confidence":1})").get<CropSubject>(), Error);
    EXPECT_THROW(parseJson(R"({"subjects":[]})").get<CropAnalysis>(), Error);
    EXPECT_THROW(parseJson(R"({"rect":[[0,0],[1,1]]})").get<CropOverride>(), Error);
    // Here the conversion to Json itself throws; no dump is needed.
    EXPECT_THROW(Json(CropOverride{{0, 0, 1, 1}, std::numeric_limits<double>::quiet_NaN()}), Error);
}

} // namespace
