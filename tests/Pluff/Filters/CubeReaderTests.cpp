/*
 * Feeds hand-made .cube texts to the colour table reader and checks the cube, the title or the
 * error that comes back. Small helpers write table lines in the file's order, and the tests pass
 * them to ColorCube::parse as text, or to ColorCube::read as raw bytes where encoding or faulty
 * content matters. A faulty file makes read throw an Error with a kind and a message. The import
 * tests go one layer up: they put files in a scratch folder and expect importCubeFile to return
 * such a problem in its failure field, next to an otherwise default cube.
 */
#include "Pluff/Filters/ColorCube.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <charconv>
#include <functional>

using namespace pluff;

namespace {

// Gives the shortest decimal text that reads back as the same float, whatever the locale, so a
// table written with it can be compared exactly after parsing. The longest such text is about 15
// characters, well within the buffer.
std::string number(float v) {
    char text[32];
    auto [end, ec] = std::to_chars(std::begin(text), std::end(text), v);
    // to_chars writes no terminating zero, so the end pointer has to set the length.
    return std::string(text, end);
}

// The data lines of a 3D table whose entry at grid (r, g, b) is out(x_r, x_g, x_b), red fastest.
std::string tableLines(std::int64_t size, const std::function<std::array<float, 3>(float, float, float)>& out,
                       const char* newline = "\n") {
    std::string text;
    // Needs a size of at least 2, since 1 would divide by zero. Size 3 gives a step of 0.5 and the
    // inputs 0, 0.5 and 1.
    const float step = 1.0f / float(size - 1);
    // Blue is the outer loop and red the inner one because the format stores red fastest. Swapping
    // the loops would exchange the channels in every table built here.
    for (std::int64_t b = 0; b < size; ++b)
        for (std::int64_t g = 0; g < size; ++g)
            for (std::int64_t r = 0; r < size; ++r) {
                const auto v = out(float(r) * step, float(g) * step, float(b) * step);
                text += number(v[0]) + " " + number(v[1]) + " " + number(v[2]) + newline;
            }
    return text;
}

// For size 2 each line is exactly six characters, as in "0 0 0" and its line break. Tests below
// cut this text at multiples of six to drop or move whole entries, so a change to the number
// format or the separators would break them.
std::string identityLines(std::int64_t size) {
    return tableLines(size, [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; });
}

std::string sized(std::int64_t size) { return "LUT_3D_SIZE " + std::to_string(size) + "\n"; }

ColorCube::FileContents parse(const std::string& text) { return ColorCube::parse(text); }

// Takes a std::string only as a holder of bytes: its size is passed along, so zero bytes and
// invalid UTF-8 reach the reader unchanged.
ColorCube::FileContents read(const std::string& bytes) {
    return ColorCube::read({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The name becomes part of the generated test's name, so it must be unique in the list and hold
// only letters, digits and underscores.
struct FailureCase {
    const char* name;
    // A std::string and not a char pointer, because the binary case contains a zero byte that
    // would otherwise end the text early.
    std::string text;
    const char* kind;
    std::string message;
};
class CubeFileFailure : public ::testing::TestWithParam<FailureCase> {};
TEST_P(CubeFileFailure, ReportsTheFirstProblem) {
    const auto& c = GetParam();
    try {
        read(c.text);
        // Without this line a faulty text that is read without complaint would pass the test.
        FAIL() << "read without an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.message(), c.message);
    }
}
INSTANTIATE_TEST_SUITE_P(CubeReader, CubeFileFailure,
    ::testing::Values(
        FailureCase{"size_1", "LUT_3D_SIZE 1\n", CubeFileError::unsupportedSize, "A table size of 1 isn’t supported."},
        FailureCase{"size_256_accepted", "LUT_3D_SIZE 256\n", CubeFileError::wrongCount,
                    "The table should have 16777216 entries but has 0."},
        FailureCase{"size_257", "LUT_3D_SIZE 257\n", CubeFileError::unsupportedSize, "A table size of 257 isn’t supported."},
        FailureCase{"size_negative", "LUT_3D_SIZE -5\n", CubeFileError::unsupportedSize, "A table size of -5 isn’t supported."},
        FailureCase{"size_1d_65536_accepted", "LUT_1D_SIZE 65536\n", CubeFileError::wrongCount,
                    "The table should have 65536 entries but has 0."},
        FailureCase{"size_1d_65537", "LUT_1D_SIZE 65537\n", CubeFileError::unsupportedSize,
                    "A table size of 65537 isn’t supported."},
        FailureCase{"size_with_fraction", "LUT_3D_SIZE 33.0\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “LUT_3D_SIZE 33.0”"},
        FailureCase{"size_two_arguments", "LUT_3D_SIZE 2 2\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “LUT_3D_SIZE 2 2”"},
        FailureCase{"size_beyond_64_bits", "LUT_3D_SIZE 99999999999999999999\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “LUT_3D_SIZE 99999999999999999999”"},
        FailureCase{"two_numbers_on_line_5", "TITLE \"x\"\n\nLUT_3D_SIZE 2\n0 0 0\n0 1\n", CubeFileError::badLine,
                    "Line 5 isn’t three numbers: “0 1”"},
        FailureCase{"two_numbers_on_line_5_crlf", "TITLE \"x\"\r\n\r\nLUT_3D_SIZE 2\r\n0 0 0\r\n0 1\r\n",
                    CubeFileError::badLine, "Line 5 isn’t three numbers: “0 1”"},
        FailureCase{"two_numbers_after_a_line_separator", "LUT_3D_SIZE 2\xE2\x80\xA8\x0b\n0 1\n", CubeFileError::badLine,
                    "Line 4 isn’t three numbers: “0 1”"},
        FailureCase{"comment_left_out_of_the_text", "LUT_3D_SIZE 2\n  0 1   # two\n", CubeFileError::badLine,
                    "Line 2 isn’t three numbers: “0 1”"},
        FailureCase{"minus_infinity", "LUT_3D_SIZE 2\n-inf 0 0\n", CubeFileError::badLine, "Line 2 isn’t three numbers: “-inf 0 0”"},
        FailureCase{"overflowing_number", "LUT_3D_SIZE 2\n1e39 0 0\n", CubeFileError::badLine, "Line 2 isn’t three numbers: “1e39 0 0”"},
        FailureCase{"hexadecimal_number", "0x1p3 0 0\n", CubeFileError::badLine, "Line 1 isn’t three numbers: “0x1p3 0 0”"},
        FailureCase{"four_numbers", "0 0 0 0\n", CubeFileError::badLine, "Line 1 isn’t three numbers: “0 0 0 0”"},
        FailureCase{"domain_not_a_number", "DOMAIN_MIN 0 a 0\n", CubeFileError::badLine, "Line 1 isn’t three numbers: “DOMAIN_MIN 0 a 0”"},
        FailureCase{"domain_two_numbers", "DOMAIN_MAX 1 1\n", CubeFileError::badLine, "Line 1 isn’t three numbers: “DOMAIN_MAX 1 1”"},
        FailureCase{"input_range_three_numbers", "LUT_3D_INPUT_RANGE 0 1 2\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “LUT_3D_INPUT_RANGE 0 1 2”"},
        // regression: an infinite domain bound made every looked-up value NaN.
        FailureCase{"domain_infinite", "DOMAIN_MIN -1e39 0 0\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “DOMAIN_MIN -1e39 0 0”"},
        FailureCase{"bad_line_stops_before_a_bad_size", "0 0\nLUT_3D_SIZE 1\n", CubeFileError::badLine,
                    "Line 1 isn’t three numbers: “0 0”"},
        FailureCase{"both_sizes_before_a_wrong_count", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n", CubeFileError::bothSizes,
                    "Files with both a 1D and a 3D table aren’t supported."},
        FailureCase{"both_sizes_before_bad_domain", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\nDOMAIN_MIN 2 2 2\n",
                    CubeFileError::bothSizes, "Files with both a 1D and a 3D table aren’t supported."},
        FailureCase{"bad_domain", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 0\n" + identityLines(2),
                    CubeFileError::badDomain, "DOMAIN_MAX must be greater than DOMAIN_MIN."},
        FailureCase{"bad_domain_before_no_size", "LUT_3D_INPUT_RANGE 1 1\n", CubeFileError::badDomain,
                    "DOMAIN_MAX must be greater than DOMAIN_MIN."},
        FailureCase{"only_comments_and_title", "# a look\nTITLE \"A\"\n\n   # more\n", CubeFileError::noSize,
                    "The file has no LUT_3D_SIZE or LUT_1D_SIZE line."},
        FailureCase{"keywords_are_case_sensitive", "lut_3d_size 2\n" + identityLines(2), CubeFileError::noSize,
                    "The file has no LUT_3D_SIZE or LUT_1D_SIZE line."},
        FailureCase{"wrong_count_3d", "LUT_3D_SIZE 2\n" + identityLines(2).substr(6), CubeFileError::wrongCount,
                    "The table should have 8 entries but has 7."},
        FailureCase{"wrong_count_1d", "LUT_1D_SIZE 4\n0 0 0\n1 1 1\n", CubeFileError::wrongCount,
                    "The table should have 4 entries but has 2."},
        FailureCase{"binary_file", std::string("LUT_3D_SIZE 2\n\0\x01\x02", 17), CubeFileError::notText,
                    "The file isn’t a text .cube file."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CubeReader, ReadsA3DTableAsItStands) {
    // The output channels are a shuffled and scaled mix of the inputs, so a reader that swapped
    // axes or channels would give different values.
    const std::string lines = tableLines(3, [](float r, float g, float b) { return std::array<float, 3>{g, b * 0.5f, r}; });
    const auto contents = parse("TITLE \"Swap\"\n# made by hand\n" + sized(3) + lines);
    EXPECT_EQ(contents.title, "Swap");
    ASSERT_EQ(contents.cube.size(), 3);
    // Entry 1 is grid (r = 1, 0, 0): out (0, 0, 0.5).
    EXPECT_EQ(contents.cube.values()[3], 0);
    EXPECT_EQ(contents.cube.values()[5], 0.5f);
    EXPECT_FALSE(contents.cube.isIdentity());
    // Size 17 has steps of 1/16, which a float holds exactly, so the values survive the trip
    // through text and the identity check can succeed.
    EXPECT_TRUE(parse(sized(17) + identityLines(17)).cube.isIdentity());
}

TEST(CubeReader, LinesAnywhereAndIgnoredKeywords) {
    // The eight lines are split by character position: 0 to 11 are entries 0 and 1, 12 to 35 are
    // entries 2 to 5, and 42 onwards is entry 7. Entry 6, at 36 to 41, is written out by hand as
    // "0 1 1" so that it can carry a comment.
    const std::string lines = identityLines(2);
    // Data before the size, comments after numbers, unknown keywords with arguments, a line whose
    // first token "nan" begins with a letter, a later size replacing an earlier one.
    const auto contents = parse(lines.substr(0, 12) + "LUT_3D_SIZE 5\nLUT_IN_VIDEO_RANGE\nnan 1 2\n" +
                                "LUT_3D_SIZE +2\n" + lines.substr(12, 24) + "0 1 1 # cyan\n" + lines.substr(42));
    // Without a TITLE line the title is absent, which differs from the empty title that a blank
    // TITLE line gives.
    EXPECT_FALSE(contents.title);
    EXPECT_EQ(contents.cube, ColorCube::identity(2));
}

TEST(CubeReader, TextAndSpaces) {
    const std::string body = sized(2) + identityLines(2);
    // A byte-order mark, no-break spaces and tabs around the lines, a final line without a break.
    const auto marked = read("\xEF\xBB\xBFTITLE \"Marked\"\n\xC2\xA0\t" + body.substr(0, body.size() - 1));
    // The byte-order mark has to be dropped before keywords are matched, or the first line would
    // not begin with TITLE. The last entry has lost its line break here and must still count, or
    // the table would have 7 entries and not 8.
    EXPECT_EQ(marked.title, "Marked");
    EXPECT_TRUE(marked.cube.isIdentity());
    // Not UTF-8: read as Latin-1.
    EXPECT_EQ(read("TITLE \"Caf\xE9\"\r" + body).title, "Café");
    // The same title in valid UTF-8 must not be taken for Latin-1, which would turn the accented
    // letter into two characters. In both texts a lone carriage return ends the title line.
    EXPECT_EQ(read("TITLE \"Caf\xC3\xA9\"\r" + body).title, "Café");
}

struct TitleCase {
    const char* name;
    const char* line;
    const char* title;
};
class CubeTitle : public ::testing::TestWithParam<TitleCase> {};
TEST_P(CubeTitle, ReadsTheTitleLine) {
    const auto contents = parse(std::string(GetParam().line) + "\n" + sized(2) + identityLines(2));
    // Has to stop the test here, because the next line dereferences the optional. The blank case
    // also relies on it: its title is present but empty.
    ASSERT_TRUE(contents.title);
    EXPECT_EQ(*contents.title, GetParam().title);
}
// A hash inside closed quotes belongs to the title, while outside them it starts a comment. A
// quote that is never closed stays in the title as an ordinary character, and the spaces around
// the text go.
INSTANTIATE_TEST_SUITE_P(CubeReader, CubeTitle,
    ::testing::Values(TitleCase{"quoted_keeps_hash", "TITLE \"Warm # 2\"", "Warm # 2"},
                      TitleCase{"unquoted_stops_at_hash", "TITLE Warm # 2", "Warm"},
                      TitleCase{"unclosed_quote_kept", "  TITLE   \"Warm  ", "\"Warm"},
                      TitleCase{"text_after_the_quotes_dropped", "TITLE \"A\" B", "A"},
                      TitleCase{"blank", "TITLE    ", ""},
                      TitleCase{"glued", "TITLEFilm", "Film"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second title comes after the size line, so this also shows that TITLE is accepted between
// the size and the data.
TEST(CubeReader, LaterTitlesReplaceEarlierOnes) {
    EXPECT_EQ(parse("TITLE \"A\"\n" + sized(2) + "TITLE \"B\"\n" + identityLines(2)).title, "B");
}

TEST(CubeReader, OneDimensionalTables) {
    // Builds n rows with x running from 0 to 1, so n must be at least 2. The three columns hold x
    // squared, x and a constant, which makes them easy to tell apart after a lookup.
    auto table = [](int n) {
        std::string text = "LUT_1D_SIZE " + std::to_string(n) + "\n";
        for (int k = 0; k < n; ++k) {
            const float x = float(k) / float(n - 1);
            text += number(x * x) + " " + number(x) + " 0.5\n";
        }
        return text;
    };
    const ColorCube big = parse(table(1024)).cube;
    // A 1D table comes back as a 3D cube too. 1024 rows are brought down to 33 points per side,
    // while the 17 rows below keep their own count.
    ASSERT_EQ(big.size(), 33);
    const ColorCube small = parse(table(17)).cube;
    ASSERT_EQ(small.size(), 17);
    // Each channel follows its own input: red squares, green stays, blue is flat.
    const auto out = big.lookup(0.5f, 0.25f, 0.9f);
    // Red gets a wider tolerance than the other two because x squared is a curve, and sampling it
    // in straight pieces adds a small error. The straight green column and the flat blue one have
    // no such error.
    EXPECT_NEAR(out[0], 0.25f, 1e-4);
    EXPECT_NEAR(out[1], 0.25f, 1e-6);
    EXPECT_NEAR(out[2], 0.5f, 1e-6);

    // Inputs outside the domain are held at its ends.
    const ColorCube ranged = parse("LUT_1D_INPUT_RANGE 0.25 0.75\n" + table(5)).cube;
    // The range 0.25 to 0.75 maps an input x to (x - 0.25) / 0.5. An input of 0 would land at -0.5
    // and is held at the first row, 0.5 lands in the middle, and 1 would land at 1.5 and is held
    // at the last row.
    EXPECT_NEAR(ranged.lookup(0, 0, 0)[1], 0, 1e-6);
    EXPECT_NEAR(ranged.lookup(0.5f, 0.5f, 0.5f)[1], 0.5f, 1e-6);
    EXPECT_NEAR(ranged.lookup(1, 1, 1)[1], 1, 1e-6);
}

TEST(CubeReader, InputRangeRemapsA3DTable) {
    const ColorCube cube = parse("LUT_3D_INPUT_RANGE 0 2\n" + sized(33) + identityLines(33)).cube;
    ASSERT_EQ(cube.size(), 33);
    const auto out = cube.lookup(0.5f, 0.5f, 0.5f);
    // The range 0 to 2 puts an input of 0.5 at 0.5 / 2 = 0.25 of the way along each axis, and an
    // identity table returns that position.
    for (float v : out) EXPECT_NEAR(v, 0.25f, 1e-6);
    // A domain of (0.5…1) stretches inputs below it out of the table: extrapolated, not clamped.
    const ColorCube shifted =
        parse("DOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 1 1 1\n" + sized(5) + identityLines(5)).cube;
    // The input 0 lies at (0 - 0.5) / (1 - 0.5) = -1 on the table's axis. A 3D table carries its
    // slope on to that point, unlike the 1D table above, which holds its end value.
    EXPECT_NEAR(shifted.lookup(0, 0, 0)[0], -1, 1e-5);
}

TEST(CubeReader, LargeTablesAreKeptSmall) {
    // Integers keep the text short: entry (r, g, b) holds (r, g, b) on a table of 200 per side.
    std::string lines;
    // The longest line, "199 199 199" with its break, has 12 characters, so one allocation of 96
    // million bytes is enough for all eight million lines.
    lines.reserve(200u * 200 * 200 * 12);
    for (int b = 0; b < 200; ++b)
        for (int g = 0; g < 200; ++g)
            for (int r = 0; r < 200; ++r) lines += std::to_string(r) + ' ' + std::to_string(g) + ' ' + std::to_string(b) + '\n';

    const ColorCube oversized = parse(sized(200) + lines).cube;
    ASSERT_EQ(oversized.size(), 64);
    // Halfway along red is 0.5 × 199 = 99.5, and full green is 199. The table is linear, so going
    // from 200 to 64 points per side must not move these values beyond rounding.
    EXPECT_NEAR(oversized.lookup(0.5f, 1, 0)[0], 99.5f, 1e-2);
    EXPECT_NEAR(oversized.lookup(0.5f, 1, 0)[1], 199, 1e-2);

    const ColorCube remapped = parse("DOMAIN_MAX 2 2 2\n" + sized(200) + lines).cube;
    // With a domain other than 0 to 1 the table is kept at 128 per side, not 64. The input 1 is
    // then half of the domain, so blue reads 0.5 × 199 = 99.5.
    ASSERT_EQ(remapped.size(), 128);
    EXPECT_NEAR(remapped.lookup(1, 1, 1)[2], 99.5f, 1e-2);
}

} // namespace

namespace {

TEST(CubeImport, TitleFromTheFileOrItsName) {
    test::ScratchDir dir;
    const std::string table = sized(2) + identityLines(2);
    // The title line holds nothing but spaces, so the title has to come from the file name without
    // its extension, as it does for the file below that has no TITLE line at all.
    test::writeFile(dir / "Film Look.cube", "TITLE    \n" + table);
    const CubeImport blank = importCubeFile(dir / "Film Look.cube");
    ASSERT_FALSE(blank.failure);
    EXPECT_EQ(blank.title, "Film Look");
    EXPECT_EQ(blank.cube, ColorCube::identity(2));

    test::writeFile(dir / "untitled.cube", table);
    EXPECT_EQ(importCubeFile(dir / "untitled.cube").title, "untitled");

    test::writeFile(dir / "named.cube", "TITLE \"  Teal \xC2\xA0\"\n" + table);
    // Spaces inside the quotes are trimmed as well, including the no-break space, which a plain
    // ASCII trim would leave behind.
    EXPECT_EQ(importCubeFile(dir / "named.cube").title, "Teal");
}

TEST(CubeImport, FailuresGiveTheAlertTexts) {
    test::ScratchDir dir;
    test::writeFile(dir / "Broken.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0\n");
    const CubeImport broken = importCubeFile(dir / "Broken.cube");
    ASSERT_TRUE(broken.failure);
    EXPECT_EQ(broken.failure->message, "Couldn’t import “Broken.cube”");
    EXPECT_EQ(broken.failure->informativeText, "Line 3 isn’t three numbers: “1 0”");
    // A failed import leaves the cube at its default value, so the one entry read before the bad
    // line does not show up in the result.
    EXPECT_EQ(broken.cube, ColorCube());

    const CubeImport missing = importCubeFile(dir / "Missing.cube");
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->message, "Couldn’t import “Missing.cube”");
    // Looks for just a part of the text, since the wording for a missing file comes from the
    // system.
    EXPECT_NE(missing.failure->informativeText.find("No such file"), std::string::npos);

    EXPECT_TRUE(importCubeFile(dir.path()).failure); // a folder
}

// regression: a link to /dev/zero threw std::bad_alloc out of the window, and a FIFO froze it.
TEST(CubeImport, WhatIsNoRegularFileOrTooLargeIsRefusedBeforeItIsRead) {
    test::ScratchDir dir;
    // Reading through this link would never reach an end of file, so the check has to look at what
    // the link points to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.cube");
    // Opening a pipe for reading waits for a writer, and none ever comes here. If the file type
    // were checked only after opening it that way, this test would hang and not fail.
    ASSERT_EQ(::mkfifo((dir / "pipe.cube").c_str(), 0600), 0);
    const std::filesystem::path huge = dir / "huge.cube";
    test::writeFile(huge, "LUT_3D_SIZE 2\n");
    // One byte over the limit is the smallest size that must be refused. The first line is a valid
    // size line, so the refusal is about the length and not the content.
    std::filesystem::resize_file(huge, maxCubeFileBytes + 1); // sparse: nothing is written
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case& c : {Case{"zero.cube", "isn’t a regular file"}, Case{"pipe.cube", "isn’t a regular file"},
                          Case{"huge.cube", "is too large"}}) {
        const CubeImport refused = importCubeFile(dir / c.file);
        ASSERT_TRUE(refused.failure) << c.file;
        EXPECT_EQ(refused.failure->message, std::string("Couldn’t import “") + c.file + "”");
        // Compares only the reason within the sentence, and prints the whole text if it is not
        // found.
        EXPECT_NE(refused.failure->informativeText.find(c.reason), std::string::npos) << refused.failure->informativeText;
    }
}

} // namespace
