// One quick run of each OpenCV detector on a generated or shipped picture.
#include "PluffCore/Vision/SubjectAnalysis.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>

namespace pluff::analysis {
namespace {

// Bright sky over darker ground, the boundary through the centre tilted by `degrees` (rows
// growing with columns for a positive angle), with some texture below.
GreyPixels horizonPlane(double degrees)
{
    GreyPixels plane{{1024, 768}, std::vector<std::uint8_t>(1024 * 768)};
    const double slope = std::tan(degrees * std::numbers::pi / 180);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const double boundary = 384 + (x - 512) * slope;
            const bool sky = y < boundary;
            plane.samples[std::size_t(y * 1024 + x)] = std::uint8_t(sky ? 210 : 70 + ((x * 7 + y * 13) % 23));
        }
    return plane;
}

class HoughHorizon : public testing::TestWithParam<double> {};

TEST_P(HoughHorizon, FindsTheTiltOfASyntheticHorizon)
{
    const auto tilt = visionHorizonTilt(horizonPlane(GetParam()), defaultHorizonDetector());
    ASSERT_TRUE(tilt);
    EXPECT_NEAR(*tilt, GetParam(), 0.25);
}

INSTANTIATE_TEST_SUITE_P(Detectors, HoughHorizon, testing::Values(3.0, -3.0, 0.0),
                         [](const auto& info) {
                             return info.param > 0 ? std::string("Positive")
                                                   : info.param < 0 ? std::string("Negative") : std::string("Level");
                         });

TEST(Detectors, PlainPictureHasNoHorizonAndNoSubjects)
{
    const GreyPixels plain{{320, 240}, std::vector<std::uint8_t>(320 * 240, 128)};
    EXPECT_FALSE(visionHorizonTilt(plain, defaultHorizonDetector()));
    const SubjectDetectors& d = defaultSubjectDetectors();
    EXPECT_TRUE(d.faces->faces(plain).empty());
    EXPECT_TRUE(d.people->people(plain).empty());
    EXPECT_TRUE(cropSubjects(plain, d).empty());
}

TEST(Detectors, SaliencyFindsABrightPatch)
{
    GreyPixels plane{{320, 240}, std::vector<std::uint8_t>(320 * 240, 40)};
    for (int y = 150; y < 200; ++y)
        for (int x = 220; x < 280; ++x)
            plane.samples[std::size_t(y * 320 + x)] = 230;
    const auto objects = defaultSubjectDetectors().attention->objects(plane);
    ASSERT_FALSE(objects.empty());
    const Rect& r = objects.front().rect;
    // Spectral saliency marks the patch's outline more than its inside: the blob meets the patch.
    EXPECT_TRUE(r.intersects(Rect(220.0 / 320, 150.0 / 240, 60.0 / 320, 50.0 / 240))) << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height();
    EXPECT_GT(objects.front().confidence, 0);
}

// A photograph from OpenCV's examples (opencv-doc, BSD-3-Clause): a footballer whose face is
// about 30 pixels wide in the upper middle of a 548 × 342 picture.
const std::filesystem::path shippedFacePhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

TEST(Detectors, FindsTheFaceInAShippedPhotograph)
{
    ASSERT_TRUE(std::filesystem::exists(shippedFacePhoto)) << "install opencv-doc (scripts/setup)";
    const CropAnalysis analysis = analyzeCropSubjects(shippedFacePhoto, 0, 0);
    ASSERT_FALSE(analysis.subjects.empty());
    const CropSubject& first = analysis.subjects.front();
    EXPECT_EQ(first.kind, CropSubject::Kind::face);
    EXPECT_LT(first.rect.width(), 0.2);
    ASSERT_TRUE(analysis.focus);
    EXPECT_GE(analysis.confidence, 0.6);
}

} // namespace
} // namespace pluff::analysis
