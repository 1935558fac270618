/*
 * Checks the small conversions between values and text: colours, fixed decimals, byte counts,
 * percentages and paths, along with clamping. Colour text has to survive a round trip and must be
 * readable even when damaged. Fixed decimals keep a full stop whatever the locale, while byte
 * counts and percentages follow the locale they are given. Most checks are tables of cases, and
 * the fixed decimals table is used twice, the second time under a comma locale.
 */
#include "PluffCore/Base/Values.h"

#include "tests/Support/CommaLocale.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>

using namespace pluff;

namespace {

// MARK: Colour text

TEST(ColorText, OpaqueRedRoundTrips) {
    Color red = Color::rgba(1, 0, 0, 1);
    EXPECT_EQ(red.stringRepresentation(), "1 0 0 1");
    EXPECT_EQ(Color::fromString(red.stringRepresentation()), red);
}

TEST(ColorText, ArbitraryComponentsRoundTripExactly) {
    // A third has no exact decimal form, so the text must carry enough digits to give back the
    // same double; 0.333333 would not. The last colour has components outside 0 to 1, which must
    // not be clamped on the way.
    for (Color c : {Color::rgba(0.98, 0.553, 0.051, 1), Color::rgba(1.0 / 3, 2.0 / 3, 0.1, 0.25),
                    Color::rgba(1.2, -0.1, 0, 0.5)}) {
        EXPECT_EQ(Color::fromString(c.stringRepresentation()), c) << c.stringRepresentation();
    }
}

struct ColorReadCase {
    const char* name;
    const char* text;
    Color expected;
};
class ColorRead : public ::testing::TestWithParam<ColorReadCase> {};
TEST_P(ColorRead, NeverFails) { EXPECT_EQ(Color::fromString(GetParam().text), GetParam().expected); }
// Reading starts from opaque black and fills in components until something is not a number: "1 1 x
// 0" stops at x and gives 1 1 0 1. By contrast, nan and inf take up their place as 0, so the
// numbers after them still land in the right component.
INSTANTIATE_TEST_SUITE_P(Values, ColorRead,
    ::testing::Values(ColorReadCase{"four_components", "0.5 0.7 0.3 0.2", {0.5, 0.7, 0.3, 0.2}},
                      ColorReadCase{"three_components_are_opaque", "0.5 0.7 0.3", {0.5, 0.7, 0.3, 1}},
                      ColorReadCase{"brackets_and_extra_space", " [ 1  0.5\t0 1 ] ", {1, 0.5, 0, 1}},
                      ColorReadCase{"plus_sign_and_exponent", "+1 5e-1 0 1", {1, 0.5, 0, 1}},
                      ColorReadCase{"empty_is_opaque_black", "", {0, 0, 0, 1}},
                      ColorReadCase{"garbage_is_opaque_black", "red", {0, 0, 0, 1}},
                      ColorReadCase{"stops_at_garbage", "1 1 x 0", {1, 1, 0, 1}},
                      ColorReadCase{"extra_components_ignored", "0 0 1 1 1", {0, 0, 1, 1}},
                      ColorReadCase{"not_finite_reads_as_zero", "nan inf 1 1", {0, 0, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorText, NonFiniteComponentsAreWrittenAsZero) {
    // Written as 0, the component keeps its place, and the text still has four numbers to read
    // back.
    Color c = Color::rgba(std::nan(""), 1, 0, 1);
    EXPECT_EQ(c.stringRepresentation(), "0 1 0 1");
}

// MARK: Fixed number texts

struct FixedCase {
    const char* name;
    double value;
    const char* dp1;
    const char* formatted;
};
class FixedText : public ::testing::TestWithParam<FixedCase> {};

using test::CommaLocale;

// Kept as an array of its own because the parameterized test and the comma locale test both run
// through it.
const FixedCase fixedCases[] = {
    {"whole", 3, "3.0", "3.00"},           {"rounds_up", 1.26, "1.3", "1.26"},
    {"negative", -2.345, "-2.3", "-2.35"}, {"large", 123456.789, "123456.8", "123456.79"},
    {"zero", 0, "0.0", "0.00"},
};

TEST_P(FixedText, UsesAFullStop) {
    EXPECT_EQ(dp1(GetParam().value), GetParam().dp1);
    EXPECT_EQ(formatted(GetParam().value), GetParam().formatted);
}
INSTANTIATE_TEST_SUITE_P(Values, FixedText, ::testing::ValuesIn(fixedCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedText, UsesAFullStopUnderACommaLocale) {
    // Held for the whole test, so the loop below runs while the comma locale is in force.
    CommaLocale comma;
    for (const auto& c : fixedCases) {
        EXPECT_EQ(dp1(c.value), c.dp1) << c.name;
        EXPECT_EQ(formatted(c.value), c.formatted) << c.name;
    }
    // The comparisons above have already run; the skip leaves out only the proof that the C locale
    // uses a comma.
    if (!comma.cLocaleIsComma()) GTEST_SKIP() << "no German C locale could be built here";
    char buffer[16];
    // snprintf follows the C locale, so it shows what dp1() would print if it relied on that
    // locale.
    std::snprintf(buffer, sizeof buffer, "%0.1f", 1.5);
    EXPECT_STREQ(buffer, "1,5"); // the C locale really was a comma locale
}

// MARK: Byte counts

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = KiB * 1024;
constexpr std::int64_t GiB = MiB * 1024;
constexpr std::int64_t TiB = GiB * 1024;

struct ByteCase {
    const char* name;
    std::int64_t bytes;
    const char* text;
};
class ByteText : public ::testing::TestWithParam<ByteCase> {};
// 2560 bytes are 2.5 KB and halves go to the even number, so the text is "2 KB", the same as for
// 1536 bytes, or 1.5 KB. The unit is chosen after rounding: MiB − 1 would round to 1,024 KB and so
// becomes "1 MB", whereas 1000 × KiB stays "1,000 KB".
TEST_P(ByteText, MatchesTheFormatterTexts) { EXPECT_EQ(binaryString(GetParam().bytes, "en_US"), GetParam().text); }
// Every size in the interface (estimates, previews, file sizes) shows these texts.
INSTANTIATE_TEST_SUITE_P(Values, ByteText,
    ::testing::Values(ByteCase{"zero", 0, "Zero KB"}, ByteCase{"one", 1, "1 byte"}, ByteCase{"two", 2, "2 bytes"},
                      ByteCase{"below_a_kilobyte", 1023, "1,023 bytes"}, ByteCase{"one_kilobyte", KiB, "1 KB"},
                      ByteCase{"kilobytes_show_no_decimals", 1536, "2 KB"},
                      ByteCase{"half_rounds_to_even", 2560, "2 KB"},
                      ByteCase{"many_kilobytes", 1000 * KiB, "1,000 KB"},
                      ByteCase{"rounds_into_next_unit", MiB - 1, "1 MB"}, ByteCase{"one_megabyte", MiB, "1 MB"},
                      ByteCase{"megabytes_one_decimal", MiB + MiB / 2, "1.5 MB"},
                      ByteCase{"megabytes_round", MiB + MiB / 3, "1.3 MB"}, ByteCase{"one_gigabyte", GiB, "1 GB"},
                      ByteCase{"gigabytes_two_decimals", GiB + GiB / 4, "1.25 GB"},
                      ByteCase{"terabytes", 5 * TiB, "5 TB"},
                      ByteCase{"largest", std::numeric_limits<std::int64_t>::max(), "8 EB"},
                      ByteCase{"negative", -KiB, "-1 KB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteText, FollowsTheLocaleNumbers) {
    // Only the separators follow the locale; the units and the word "bytes" stay as they are.
    EXPECT_EQ(binaryString(MiB + MiB / 2, "de_DE"), "1,5 MB");
    EXPECT_EQ(binaryString(1023, "de_DE"), "1.023 bytes");
    // The plain C locale reads as US English.
    EXPECT_EQ(binaryString(1023, "en_US_POSIX"), "1,023 bytes");
}

TEST(PercentText, UsesTheLocalePercentStyle) {
    EXPECT_EQ(percentText(80, "en_US"), "80%");
    EXPECT_EQ(percentText(0, "en_US"), "0%");
    std::string german = percentText(80, "de_DE");
    // Looking for "80" at position 0 only is a test of the start. The text is checked in parts, so
    // the exact kind of space before the sign is left open.
    EXPECT_EQ(german.rfind("80", 0), 0u) << german;
    EXPECT_NE(german, "80%") << "German puts a space before the sign";
    EXPECT_EQ(german.back(), '%');
}

// MARK: Clamping and conversions

TEST(Clamped, KeepsValuesInsideTheRange) {
    EXPECT_EQ(clamped(5, 0, 3), 3);
    EXPECT_EQ(clamped(-1, 0, 3), 0);
    EXPECT_EQ(clamped(2, 0, 3), 2);
    EXPECT_EQ(clamped(0.5, 0.0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(radians(180), M_PI);
}

// MARK: Path texts

struct PathCase {
    const char* name;
    const char* path;
    const char* last;
    const char* withoutExtension;
    const char* extension;
    const char* withTiff;
};
class PathText : public ::testing::TestWithParam<PathCase> {};
TEST_P(PathText, SplitsLikeThePlatform) {
    const auto& c = GetParam();
    EXPECT_EQ(lastPathComponent(c.path), c.last);
    EXPECT_EQ(deletingPathExtension(c.path), c.withoutExtension);
    EXPECT_EQ(pathExtension(c.path), c.extension);
    EXPECT_EQ(appendingPathExtension(c.path, "tiff"), c.withTiff);
}
// A trailing slash is dropped first, so "/tmp/folder.d/" has the extension "d" and becomes
// "/tmp/folder.d.tiff". A leading dot starts a hidden name and not an extension, and a dot in a
// parent folder does not count. The root and the empty path have no name to extend, so they come
// back unchanged.
INSTANTIATE_TEST_SUITE_P(Values, PathText,
    ::testing::Values(
        PathCase{"file", "/tmp/scratch.jpg", "scratch.jpg", "/tmp/scratch", "jpg", "/tmp/scratch.jpg.tiff"},
        PathCase{"no_extension", "/tmp/scratch", "scratch", "/tmp/scratch", "", "/tmp/scratch.tiff"},
        PathCase{"trailing_slash", "/tmp/folder.d/", "folder.d", "/tmp/folder", "d", "/tmp/folder.d.tiff"},
        PathCase{"hidden_file", "/home/.profile", ".profile", "/home/.profile", "", "/home/.profile.tiff"},
        PathCase{"dot_in_folder_only", "/a.b/c", "c", "/a.b/c", "", "/a.b/c.tiff"},
        PathCase{"relative", "photo.final.png", "photo.final.png", "photo.final", "png", "photo.final.png.tiff"},
        PathCase{"root", "/", "/", "/", "", "/"}, PathCase{"empty", "", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathText, RefusedExtensionsLeaveThePath) {
    // An empty extension must not leave a dot at the end.
    EXPECT_EQ(appendingPathExtension("/tmp/a", ""), "/tmp/a");
    // A slash in the extension would turn it into a further path component, so the path is
    // returned as it was.
    EXPECT_EQ(appendingPathExtension("/tmp/a", "x/y"), "/tmp/a");
}

} // namespace
