/*
 * Checks the two text cleaners, normalizedFilenameSlug and normalizedCaption, mostly through
 * tables of CleanCase rows, each run as a test of its own. The rows fix the length limits, 80 for
 * a slug and 300 for a caption, and what is trimmed at the cut. Two separate tests show that the
 * limits count what a reader sees as one character, not bytes or code points.
 */
#include "PluffCore/Naming/DescriptionText.h"

#include <gtest/gtest.h>

#include <string>

namespace pluff {
namespace {

// The name becomes part of the gtest name, so it must be unique in its suite and hold just
// letters, digits and underscores. The texts are std::string so that a row can contain a NUL.
struct CleanCase {
    const char* name;
    std::string in;
    std::string out;
};

// The separator goes between parts, not after the last: three of "a" with "-" give "a-a-a", and a
// count of zero gives an empty string.
std::string repeated(const std::string& part, int count, const std::string& separator = "") {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? separator : "") + part;
    return out;
}

class FilenameSlug : public ::testing::TestWithParam<CleanCase> {};

TEST_P(FilenameSlug, Cleans) { EXPECT_EQ(normalizedFilenameSlug(GetParam().in), GetParam().out); }

// The literal "a\x01" "b" is split because \x would otherwise swallow the b as a hex digit. With
// 79 letters before it, a hyphen is character 80 and would end the slug, so it is dropped and 79
// remain; a dot in that place stays.
INSTANTIATE_TEST_SUITE_P(
    DescriptionText, FilenameSlug,
    ::testing::Values(CleanCase{"spaces_underscores_extension", "  Sunset_Over The  Bay.JPG", "sunset-over-the-bay"},
                      CleanCase{"path_and_drive_separators", "2024/05/01: trip", "2024-05-01-trip"},
                      CleanCase{"only_the_last_known_extension", "photo.final.png", "photo.final"},
                      CleanCase{"unknown_extension_stays", "notes.txt", "notes.txt"},
                      CleanCase{"extension_alone", "jpg", "jpg"},
                      CleanCase{"leading_dot_is_no_divider", ".jpg", "jpg"},
                      CleanCase{"upper_case_heic", "IMG_1234.HEIC", "img-1234"},
                      CleanCase{"backslash", "a/b\\c", "a-b-c"},
                      CleanCase{"hyphen_runs", "a -- b", "a-b"},
                      CleanCase{"empty", "", ""},
                      CleanCase{"white_space_only", " \t\n\u2028", ""},
                      CleanCase{"control_and_format_characters", "a\x01" "b\u200Bc", "a-b-c"},
                      CleanCase{"accents_and_punctuation_pass", "Café, l'été", "café,-l'été"},
                      CleanCase{"hundred_letters", std::string(100, 'a'), std::string(80, 'a')},
                      CleanCase{"hyphen_at_the_cut", std::string(79, 'a') + "-" + std::string(20, 'b'),
                                std::string(79, 'a')},
                      CleanCase{"dot_at_the_cut_stays", std::string(79, 'a') + "." + std::string(20, 'b'),
                                std::string(79, 'a') + "."}),
    [](const auto& info) { return std::string(info.param.name); });

// Each thumb is two code points, so a limit counted in code points would keep 40 of them instead
// of 80.
TEST(DescriptionText, SlugCountsAnEmojiWithAModifierAsOneCharacter) {
    const std::string thumb = "\U0001F44D\U0001F3FD"; // thumbs up, medium skin tone
    const std::string slug = normalizedFilenameSlug(repeated(thumb, 81));
    EXPECT_EQ(slug, repeated(thumb, 80));
}

class Caption : public ::testing::TestWithParam<CleanCase> {};

TEST_P(Caption, Cleans) { EXPECT_EQ(normalizedCaption(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    DescriptionText, Caption,
    ::testing::Values(CleanCase{"white_space_runs", "  A dog\n\tin  the park ", "A dog in the park"},
                      CleanCase{"quotes_at_the_ends", "“A cat’s nap”", "A cat’s nap"},
                      CleanCase{"straight_quotes", "\"'A walk'\"", "A walk"},
                      CleanCase{"sixty_dogs", repeated("a dog", 60, " "), repeated("a dog", 50, " ") + "…"},
                      CleanCase{"exactly_300", std::string(300, 'x'), std::string(300, 'x')},
                      CleanCase{"301_without_space", std::string(301, 'x'), std::string(300, 'x') + "…"},
                      CleanCase{"400_without_space", std::string(400, 'x'), std::string(300, 'x') + "…"},
                      CleanCase{"comma_before_the_cut", std::string(292, 'x') + " sunny, and warm",
                                std::string(292, 'x') + " sunny…"},
                      CleanCase{"empty", "", ""},
                      // regression: a NUL cut the caption short in EXIF and XMP but not in IPTC.
                      CleanCase{"nul_and_other_controls", std::string("Boats\0 at\x7F dusk\u0085now\u009B", 22),
                                "Boats at dusk now"},
                      CleanCase{"bidirectional_overrides", "\u202Egnp.exe\u202C a \u2066cat\u2069", "gnp.exe a cat"}),
    [](const auto& info) { return std::string(info.param.name); });

// 300 thumbs are 600 code points and 2400 bytes, yet they pass uncut; one more brings the cut and
// the ellipsis.
TEST(DescriptionText, CaptionCountsAnEmojiWithAModifierAsOneCharacter) {
    const std::string thumb = "\U0001F44D\U0001F3FD";
    EXPECT_EQ(normalizedCaption(repeated(thumb, 300)), repeated(thumb, 300));
    EXPECT_EQ(normalizedCaption(repeated(thumb, 301)), repeated(thumb, 300) + "…");
}

} // namespace
} // namespace pluff
