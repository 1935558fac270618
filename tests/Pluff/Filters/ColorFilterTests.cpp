/*
 * Checks what the grade and cube filters do to images and how they are stored as JSON.
 * Parameterised tests hold both filters to the same rules: defaults and zero intensity return the
 * input, and a filter read back from JSON renders alike. The remaining tests compare pixels with
 * values worked out separately from the compiled cube, the grade's own mapping or the sRGB
 * formulas, and cover fading, shared tables, failed reads and file imports. An inverting cube
 * serves as the main probe, because its result is easy to calculate for any input.
 */
#include "Pluff/Filters/ColorGradeCompiler.h"
#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/OVFilterColorGrade.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace pluff {
namespace {

using test::Linear;

// In sRGB: out = 1 − in, so every colour inverts and the cube is far from an identity.
ColorCube invertingCube() {
    // Nine points per side are enough for an exact result: inversion is linear, so interpolating
    // between grid points adds no error beyond float rounding.
    std::vector<float> values = ColorCube::identity(9).values();
    for (float& v : values) v = 1 - v;
    return ColorCube(9, std::move(values));
}

// Uses the curve, a band, both tints and the saturation together, so a part lost in storage or
// rendering shows up.
ColorGradeParameters warmGrade() {
    ColorGradeParameters p;
    p.curve = {{0, 0.05}, {0.5, 0.55}, {1, 0.95}};
    p.bands.blue = {-20, -0.3, 0.1};
    p.shadows = {210, 0.4};
    p.highlights = {40, 0.5};
    p.saturation = 1.2;
    return p;
}

std::unique_ptr<OVFilter> gradeFilter(const ColorGradeParameters& p) {
    auto filter = std::make_unique<OVFilterColorGrade>();
    filter->setParams(p);
    return filter;
}

std::unique_ptr<OVFilter> cubeFilter(const ColorCube& cube, std::string title = "Invert") {
    auto filter = std::make_unique<OVFilterColorCube>();
    filter->setParams({std::move(title), cube, 1});
    return filter;
}

FilterImage picture() { return FilterImage::fromImage(test::testPicture(24, 16)); }

// The look of a filter class with its defaults, with its edits at intensity 0, and read back from
// its JSON form.
struct FilterCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores. The cases store functions instead of filters so that each test makes its own
    // instances.
    const char* name;
    std::function<std::unique_ptr<OVFilter>()> makeDefault;
    std::function<std::unique_ptr<OVFilter>()> makeEdited;
};
class ColorFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ColorFilter, DefaultsAndIntensityZeroLeaveImagesUnchanged) {
    const FilterImage input = picture();
    EXPECT_TRUE(GetParam().makeDefault()->outputImage(input, nullptr).isSame(input));
    const auto edited = GetParam().makeEdited();
    // Proves that the edit is visible. Otherwise the two zero intensity checks below would pass
    // for a filter that does nothing.
    EXPECT_FALSE(edited->outputImage(input, nullptr).isSame(input));
    EXPECT_TRUE(edited->scaled(0)->outputImage(input, nullptr).isSame(input));
    EXPECT_TRUE(edited->scaledOutputImage(input, 0, nullptr).isSame(input));
}

TEST_P(ColorFilter, JsonRoundTripRendersAlike) {
    const auto edited = GetParam().makeEdited();
    // Goes through text and back, so the written numbers are tested along with the Json object.
    const auto read = decodeFilter(edited->name(), parseJson(dumpJson(edited->encode())));
    ASSERT_TRUE(read);
    const FilterImage input = picture();
    // Stored cubes come back within half a quantisation step: no visible change.
    EXPECT_LE(test::maxDifference(edited->outputImage(input, nullptr).toImage(), read->outputImage(input, nullptr).toImage()), 1);
}

INSTANTIATE_TEST_SUITE_P(Filters, ColorFilter,
    ::testing::Values(
        FilterCase{"color_grade", [] { return makeFilter(FilterName::OVFilterColorGrade); }, [] { return gradeFilter(warmGrade()); }},
        FilterCase{"color_cube", [] { return makeFilter(FilterName::OVFilterColorCube); }, [] { return cubeFilter(invertingCube()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorGradeFilter, JsonIsTheGradeItself) {
    OVFilterColorGrade filter;
    EXPECT_EQ(filter.encode(), Json(ColorGradeParameters::neutral()));
    EXPECT_EQ(filter.encode()["curve"].size(), 5u);

    filter.setParams(warmGrade());
    OVFilterColorGrade read;
    read.decode(filter.encode());
    EXPECT_EQ(read.params(), warmGrade());

    // Absent keys mean neutral values: reading an empty object clears the warm grade instead of
    // leaving it in place.
    read.decode(Json::object());
    EXPECT_EQ(read.params(), ColorGradeParameters::neutral());
    read.setParams(warmGrade());
    // A tint with an amount but no hue is refused. The parameters are set again beforehand so that
    // the next check can tell whether the failed read touched them.
    EXPECT_THROW(read.decode(parseJson(R"({"shadows":{"amount":0.5}})")), Error);
    EXPECT_EQ(read.params(), warmGrade()); // a failed read changes nothing
}

TEST(ColorGradeFilter, OnlyBalanceChangesNothing) {
    ColorGradeParameters p;
    // Balance only moves the split between the shadow and highlight tints, and both amounts are
    // zero here.
    p.balance = 0.7;
    const FilterImage input = picture();
    EXPECT_TRUE(gradeFilter(p)->outputImage(input, nullptr).isSame(input));
}

TEST(ColorGradeFilter, PixelsFollowTheGrade) {
    // Each pixel is its sRGB colour looked up in the compiled cube, to the last 8-bit step, and so
    // close to what the grade does to it, within what 33 points per side allow.
    const Image source = test::testPicture(24, 16);
    const ColorGradeParameters p = warmGrade();
    const Image output = gradeFilter(p)->outputImage(FilterImage::fromImage(source), nullptr).toImage();
    const ColorGradeCompiler::Grade grade(p);
    const ColorCube cube = ColorGradeCompiler::compile(p);
    test::Pixels in(source), out(output);
    int worstToCube = 0, worstToGrade = 0;
    for (std::int64_t y = 0; y < in.height(); ++y)
        for (std::int64_t x = 0; x < in.width(); ++x) {
            const auto c = in.at(x, y);
            const auto looked = cube.lookup(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
            const auto mapped = grade.map({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0});
            for (std::size_t i = 0; i < 3; ++i) {
                const int actual = out.at(x, y)[i];
                // The cube's answer may differ from the output by one 8-bit step, while the exact
                // grade gets four, since interpolating in the grid bends the curves slightly.
                worstToCube = std::max(worstToCube, std::abs(int(std::lround(looked[i] * 255)) - actual));
                worstToGrade = std::max(worstToGrade, std::abs(int(std::lround(mapped[i] * 255)) - actual));
            }
            EXPECT_EQ(out.at(x, y)[3], 255);
        }
    EXPECT_LE(worstToCube, 1);
    EXPECT_LE(worstToGrade, 4);
}

TEST(ColorCubeFilter, AppliesTheTableInSRGBAndKeepsAlpha) {
    // The pixel is in linear light and the table works in sRGB, so each expected value is encoded,
    // inverted and decoded. Red 0.2 encodes to about 0.485, inverts to 0.515 and decodes to about
    // 0.229.
    const FilterImage input = test::linearSolid(3, 2, {0.2, 0.5, 1.5, 0.4});
    const Linear out = test::linearAt(cubeFilter(invertingCube())->outputImage(input, nullptr), 1, 1);
    EXPECT_NEAR(out[0], linearFromSRGB(1 - encodedSRGB(0.2)), 1e-5);
    EXPECT_NEAR(out[1], linearFromSRGB(1 - encodedSRGB(0.5)), 1e-5);
    // Brighter than white extrapolates beyond the table: below black.
    EXPECT_NEAR(out[2], linearFromSRGB(1 - encodedSRGB(1.5)), 1e-5);
    // Blue 1.5 encodes to about 1.194, which inverts to −0.194. Clamping at either end of the
    // table would give 0 instead.
    EXPECT_LT(out[2], 0);
    EXPECT_FLOAT_EQ(out[3], 0.4);
}

TEST(ColorCubeFilter, ExactOverTheWholeRange) {
    // Inverting twice gives every value back, from deep shadows to beyond white and below black:
    // what the sRGB step does on the way in, it undoes on the way out.
    const int n = 4096;
    std::vector<float> pixels;
    for (int i = 0; i < n; ++i) {
        // Red runs from −0.5 to 1.5. Green, on the next line, stays below 0.0001, inside the
        // straight part of the sRGB curve near black, and blue covers 0 to 1.
        const float v = -0.5f + 2.0f * float(i) / float(n - 1);
        const float dark = 1e-4f * float(i) / float(n);
        pixels.insert(pixels.end(), {v, dark, float(i) / float(n - 1), 1});
    }
    // The image wraps the vector's memory without copying it, so pixels must stay alive and
    // unchanged until the result has been computed.
    const FilterImage input(
        vips::VImage::new_from_memory(pixels.data(), pixels.size() * sizeof(float), n, 1, 4, VIPS_FORMAT_FLOAT));
    const ColorCube invert = invertingCube();
    // libvips evaluates lazily. Copying the result into memory runs both passes once, so the
    // getpoint calls below just read pixels.
    const vips::VImage twice = invert.apply(invert.apply(input)).vips().copy_memory();
    double worst = 0;
    for (int x = 0; x < n; ++x) {
        const std::vector<double> p = twice.getpoint(x, 0);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[std::size_t(c)] - pixels[std::size_t(4 * x + c)]));
    }
    EXPECT_LT(worst, 2e-5);
}

TEST(ColorCubeFilter, TablesTooLargeOrIdentitiesDrawNothing) {
    const FilterImage input = picture();
    EXPECT_TRUE(ColorCube::identity(33).apply(input).isSame(input));
    EXPECT_TRUE(invertingCube().apply(FilterImage()).isEmpty());
    // The values are inverted so that the table is no identity, which leaves its size of 129 per
    // side as the reason for returning the input.
    std::vector<float> values = ColorCube::identity(129).values();
    for (float& v : values) v = 1 - v;
    EXPECT_TRUE(ColorCube(129, std::move(values)).apply(input).isSame(input));
}

TEST(ColorCubeFilter, MixCrossFades) {
    const FilterImage input = test::linearSolid(2, 2, {0.2, 0.4, 0.6, 1});
    const auto filter = cubeFilter(invertingCube());
    const Linear before = test::linearAt(input, 0, 0);
    const Linear mapped = test::linearAt(filter->outputImage(input, nullptr), 0, 0);

    EXPECT_TRUE(filter->scaledOutputImage(input, 0, nullptr).isSame(input));
    // A negative intensity counts as zero and does not push the colours the other way.
    EXPECT_TRUE(filter->scaledOutputImage(input, -0.5, nullptr).isSame(input));
    const FilterImage quarter = filter->scaled(0.25)->outputImage(input, nullptr);
    EXPECT_EQ(quarter.size(), input.size());
    const Linear q = test::linearAt(quarter, 1, 1);
    // The fade mixes linear values, not sRGB ones. Red goes from 0.2 towards about 0.229, so a
    // quarter of the way is about 0.207.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[std::size_t(i)], before[std::size_t(i)] + 0.25 * (mapped[std::size_t(i)] - before[std::size_t(i)]), 1e-6);
    // An intensity of 1.5 maps fully, no more.
    const Linear over = test::linearAt(filter->scaledOutputImage(input, 1.5, nullptr), 0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(over[std::size_t(i)], mapped[std::size_t(i)]);
}

TEST(ColorCubeFilter, ScaledCopiesShareTheTable) {
    OVFilterColorCube filter;
    filter.setParams({"Invert", invertingCube(), 1});
    const auto half = filter.scaled(0.5);
    const auto params = static_cast<const OVFilterColorCube&>(*half).params();
    // Scaling changes only the mix, here 1 · 0.5, and must not duplicate the table's 9³ · 3 = 2187
    // floats.
    EXPECT_TRUE(params.cube.isSameObject(filter.params().cube));
    EXPECT_EQ(params.title, "Invert");
    EXPECT_EQ(params.mix, 0.5);
}

TEST(ColorCubeFilter, StoredForm) {
    OVFilterColorCube fresh;
    const Json empty = fresh.encode();
    // Key order is part of the stored form: title comes first although cube would precede it
    // alphabetically.
    EXPECT_EQ(empty.begin().key(), "title");
    EXPECT_EQ(empty["title"], "");
    EXPECT_EQ(empty["cube"]["size"], 2);

    // No "cube": the identity, which draws nothing.
    OVFilterColorCube read;
    read.decode(parseJson(R"({"title":"Look"})"));
    EXPECT_EQ(read.params().title, "Look");
    EXPECT_TRUE(read.params().cube.isIdentity());
    const FilterImage input = picture();
    EXPECT_TRUE(read.outputImage(input, nullptr).isSame(input));

    // A stored table of 200 per side fails the whole filter, which keeps what it had.
    Json big = ColorCube::identity(2).encoded();
    // The data still belongs to a table of 2 per side, yet the error expected is about the size,
    // so the size has to be judged before the data.
    big["size"] = 200;
    // Caught by hand because EXPECT_THROW cannot look at the error's kind. FAIL leaves the test if
    // nothing is thrown.
    try {
        read.decode(Json{{"title", "Big"}, {"cube", big}});
        FAIL() << "decoded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), CubeFileError::unsupportedSize);
    }
    EXPECT_EQ(read.params().title, "Look");
    EXPECT_THROW(decodeFilter(FilterName::OVFilterColorCube, Json{{"cube", big}}), Error);

    // mix is not stored: a filter read back maps fully.
    OVFilterColorCube faded;
    faded.setParams({"Invert", invertingCube(), 0.3});
    OVFilterColorCube back;
    back.decode(faded.encode());
    EXPECT_EQ(back.params().mix, 1);
    const auto& a = faded.params().cube.values();
    const auto& b = back.params().cube.values();
    // Half of one 1/65535 step is about 7.6e-6, and the extra 1 % leaves room for float rounding.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 0.5f / 65535 * 1.01f);
}

TEST(ColorCubeFilter, ImportsAFileInOneChange) {
    test::ScratchDir dir;
    // The blank TITLE makes the import fall back to the file's name without its extension. The two
    // rows run from white to black, so this small table inverts and cannot pass for the identity.
    test::writeFile(dir / "Film Look.cube", "TITLE   \nLUT_1D_SIZE 2\n1 1 1\n0 0 0\n");
    OVFilterColorCube filter;
    int announcements = 0;
    QObject::connect(&filter, &OVFilter::changed, [&] { ++announcements; });
    // The import returns nothing on success and a failure with its texts otherwise, so false is
    // the good outcome here.
    EXPECT_FALSE(filter.importCubeFile(dir / "Film Look.cube"));
    EXPECT_EQ(filter.params().title, "Film Look");
    EXPECT_EQ(filter.params().cube.size(), 2);
    EXPECT_FALSE(filter.params().cube.isIdentity());
    // Title and table change together, so listeners never see the new title with the old table.
    EXPECT_EQ(announcements, 1);

    test::writeFile(dir / "Broken.cube", "LUT_3D_SIZE 2\n0 0 0\n0.5 0.5\n");
    const auto failure = filter.importCubeFile(dir / "Broken.cube");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Couldn’t import “Broken.cube”");
    EXPECT_EQ(failure->informativeText, "Line 3 isn’t three numbers: “0.5 0.5”");
    EXPECT_EQ(filter.params().title, "Film Look"); // the previous table stays
    // Still one: a failed import announces nothing.
    EXPECT_EQ(announcements, 1);
}

TEST(ColorFilterRegistry, MakesBothClasses) {
    auto grade = makeFilter(FilterName::OVFilterColorGrade);
    // The cast gives null for any other class, so this checks the type actually made and not just
    // the name it reports.
    ASSERT_TRUE(dynamic_cast<OVFilterColorGrade*>(grade.get()));
    EXPECT_EQ(grade->name(), FilterName::OVFilterColorGrade);
    auto cube = decodeFilter(FilterName::OVFilterColorCube, Json::object());
    ASSERT_TRUE(dynamic_cast<OVFilterColorCube*>(cube.get()));
    EXPECT_EQ(displayName(FilterName::OVFilterColorGrade), "Color Grade");
}

} // namespace
} // namespace pluff
