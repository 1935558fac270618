/*
 * Feeds cropSubjects with fake detectors that return fixed findings and checks which subjects come
 * out, in what order and how they are clipped. Detectors are passed as pointers in a fixed order
 * (faces, people, attention, objectness), and a null pointer leaves that source out. The later
 * tests cover inputs with no pixels and files that cannot be loaded, which must end in an empty
 * analysis.
 */
#include "PluffCore/Vision/SubjectAnalysis.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluff::analysis {
namespace {

struct FakeFaces : FaceDetector {
    std::vector<Finding> found;
    std::vector<Finding> faces(const GreyPixels&) const override { return found; }
};
struct FakePeople : PersonDetector {
    std::vector<Finding> found;
    std::vector<Finding> people(const GreyPixels&) const override { return found; }
};
struct FakeSaliency : SaliencyDetector {
    std::vector<Finding> found;
    // Mutable because objects() is const; the count shows whether cropSubjects consulted this
    // detector at all.
    mutable int calls = 0;
    std::vector<Finding> objects(const GreyPixels&) const override
    {
        ++calls;
        return found;
    }
};

// The fakes ignore the samples, so this plane only has to be non-empty.
const GreyPixels plane{{64, 48}, std::vector<std::uint8_t>(64 * 48, 100)};

TEST(CropSubjects, FacesThenPeopleThenAttentionObjects)
{
    FakeFaces faces;
    faces.found = {{{0.1, 0.1, 0.1, 0.1}, 0.9}, {{0.5, 0.1, 0.1, 0.1}, 0.8}};
    FakePeople people;
    people.found = {{{0.4, 0.2, 0.3, 0.7}, 0.6}};
    FakeSaliency attention, objectness;
    attention.found = {{{0.2, 0.2, 0.5, 0.5}, 0.7}};
    objectness.found = {{{0, 0, 1, 1}, 0.5}};
    const auto subjects = cropSubjects(plane, {&faces, &people, &attention, &objectness});
    ASSERT_EQ(subjects.size(), 4u);
    EXPECT_EQ(subjects[0], (CropSubject{CropSubject::Kind::face, {0.1, 0.1, 0.1, 0.1}, 0.9}));
    EXPECT_EQ(subjects[1].kind, CropSubject::Kind::face);
    EXPECT_EQ(subjects[2].kind, CropSubject::Kind::person);
    EXPECT_EQ(subjects[3].kind, CropSubject::Kind::object);
    // The object keeps its full rectangle: 0.2 + 0.5 = 0.7.
    EXPECT_NEAR(subjects[3].rect.maxX(), 0.7, 1e-12);
    EXPECT_DOUBLE_EQ(subjects[3].confidence, 0.7);
    EXPECT_EQ(objectness.calls, 0);
}

TEST(CropSubjects, ObjectnessOnlyWhenAttentionFindsNothing)
{
    FakeSaliency attention, objectness;
    objectness.found = {{{0.3, 0.3, 0.2, 0.2}, 0.4}};
    const auto subjects = cropSubjects(plane, {nullptr, nullptr, &attention, &objectness});
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_EQ(subjects[0].kind, CropSubject::Kind::object);
    EXPECT_EQ(objectness.calls, 1);

    // With both saliency sources empty there is nothing left to fall back on.
    objectness.found.clear();
    EXPECT_TRUE(CropAnalysis(cropSubjects(plane, {nullptr, nullptr, &attention, &objectness})).foundNoSubject());
}

TEST(CropSubjects, RectanglesPastTheEdgeAreClipped)
{
    FakeFaces faces;
    // Spans x 0.9 to 1.1 and y -0.1 to 0.2; cutting at 0 and 1 leaves a width of 0.1 and a height
    // of 0.2.
    faces.found = {{{0.9, -0.1, 0.2, 0.3}, 1}};
    const auto subjects = cropSubjects(plane, {&faces, nullptr, nullptr, nullptr});
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_NEAR(subjects[0].rect.minX(), 0.9, 1e-12);
    EXPECT_NEAR(subjects[0].rect.minY(), 0, 1e-12);
    EXPECT_NEAR(subjects[0].rect.width(), 0.1, 1e-12);
    EXPECT_NEAR(subjects[0].rect.height(), 0.2, 1e-12);
}

TEST(CropSubjects, NothingToLookAtGivesNoSubjects)
{
    FakeFaces faces;
    faces.found = {{{0.1, 0.1, 0.1, 0.1}, 0.9}};
    // The fake would report a face for any plane, so the empty result has to come from the empty
    // picture itself.
    EXPECT_TRUE(cropSubjects(GreyPixels{}, {&faces, nullptr, nullptr, nullptr}).empty());
    EXPECT_TRUE(analyzeCropSubjects(Image(), SubjectDetectors{&faces, nullptr, nullptr, nullptr}).foundNoSubject());
}

TEST(CropSubjects, UnloadableWorkingCopyGivesTheEmptyAnalysis)
{
    test::ScratchDir dir;
    test::writeFile(dir / "broken.jpg", "not an image");
    EXPECT_EQ(analyzeCropSubjects(dir / "broken.jpg", 90, 2.5), CropAnalysis(std::vector<CropSubject>{}));
    EXPECT_EQ(analyzeCropSubjects(dir / "missing.jpg", 0, 0), CropAnalysis(std::vector<CropSubject>{}));
}

} // namespace
} // namespace pluff::analysis
