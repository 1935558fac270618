/*
 * Checks the last steps from an expanded name to the names files are written under. outputFilename
 * reduces any text to one path component and adds the extension, with "image" standing in when
 * nothing usable is left. uniqueNames then numbers repeats over a whole list, and uniquedFilenames
 * does so within each folder. Both treat names as equal when they differ only in letter case or
 * Unicode composition, and the last test expects the same of the comparison key.
 */
#include "PluffCore/Naming/OutputNames.h"

#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/RenameParams.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

struct FilenameCase {
    const char* name;
    // A std::string rather than a plain pointer, because some rows hold NUL bytes and pass their
    // length explicitly.
    std::string input;
    const char* expected;
};
class OutputFilename : public ::testing::TestWithParam<FilenameCase> {};
TEST_P(OutputFilename, IsOneSafeComponent) {
    EXPECT_EQ(outputFilename(GetParam().input, "jpg"), GetParam().expected);
}
// Only the part after the last slash counts, so "a/b:c" is cut to "b:c" and the colon then becomes
// a hyphen. Control characters are removed, among them U+0085, but the no-break space U+00A0
// stays. That row's literal is split into pieces because a hex escape would otherwise swallow a
// following "b" or "c" as another digit.
INSTANTIATE_TEST_SUITE_P(OutputNames, OutputFilename, ::testing::Values(
    FilenameCase{"base_name", "Holiday", "Holiday.jpg"},
    FilenameCase{"last_component_then_colon", "a/b:c", "b-c.jpg"},
    FilenameCase{"leading_space", " photo", "photo.jpg"},
    FilenameCase{"backslashes_each", "a\\\\b", "a--b.jpg"},
    FilenameCase{"empty", "", "image.jpg"},
    FilenameCase{"only_spaces", " \t ", "image.jpg"},
    FilenameCase{"trailing_slash", "x/", "image.jpg"},
    FilenameCase{"dot_dot", "..", "image.jpg"},
    FilenameCase{"climbing", "../../x", "x.jpg"},
    FilenameCase{"hidden", ".hidden", "hidden.jpg"},
    FilenameCase{"nul", std::string("a\0b", 3), "ab.jpg"},
    FilenameCase{"nul_before_another_name", std::string("notes.txt\0x", 12), "notes.txtx.jpg"},
    FilenameCase{"inner_line_break_and_tab", "a\nb\tc\x7F", "abc.jpg"},
    FilenameCase{"c1_control_but_not_a_no_break_space", "a\xC2\x85" "b\xC2\xA0" "c", "ab\xC2\xA0" "c.jpg"},
    FilenameCase{"only_controls", std::string("\x01\x02\0", 3), "image.jpg"},
    FilenameCase{"inner_dots_kept", "v1.2", "v1.2.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNames, LongNamesLeaveRoomForNumberAndExtension) {
    std::string stem;
    for (int i = 0; i < 300; ++i) stem += "日";   // three bytes each
    const std::string name = outputFilename(stem, "jpeg");
    // The reserve is room for a number such as "-2" that may be added later, so a numbered name
    // still fits the limit.
    EXPECT_LE(name.size() + uniqueSuffixReserve, NameTemplate::maxComponentBytes);
    // Guards against the opposite mistake, cutting off far more than the limit demands.
    EXPECT_GT(name.size(), 200u);
    EXPECT_EQ(name.substr(name.size() - 5), ".jpeg");
    // Without the five bytes of ".jpeg" the rest must be whole three-byte characters.
    EXPECT_EQ((name.size() - 5) % 3, 0u) << "cut inside a character";
    // Combining marks stay with their letter.
    std::string accents;
    // The letter takes one byte and the combining accent two, so each pair is three bytes. A
    // remainder below would mean that an "e" had lost its accent.
    for (int i = 0; i < 100; ++i) accents += "e\u0301";
    const std::string cut = outputFilename(accents, "png");
    EXPECT_EQ((cut.size() - 4) % 3, 0u);
}

// Follows a description through both steps. rename turns the slashes into hyphens first, giving
// "-..-x", so outputFilename finds no slash to cut at. If the raw "../../x" reached it, the result
// would be "x.jpg" instead.
TEST(OutputNames, DescriptionThatClimbsStaysInside) {
    RenameParams rename;
    rename.setText("{{describe}}");
    NameTemplateContext context;
    context.originalName = "IMG_1";
    context.describe = "../../x";
    EXPECT_EQ(outputFilename(rename.rename(context), "jpg"), "-..-x.jpg");
    context.describe = "/etc/passwd";
    EXPECT_EQ(outputFilename(rename.rename(context), "jpg"), "-etc-passwd.jpg");
    context.describe = "..";
    EXPECT_EQ(outputFilename(rename.rename(context), "jpg"), "IMG_1.jpg");
}

struct UniqueCase {
    const char* name;
    std::vector<std::string> in;
    // True puts the number before the extension, false at the very end: "a-2.jpg" against
    // "a.jpg-2".
    bool split;
    std::vector<std::string> out;
};
class UniqueNames : public ::testing::TestWithParam<UniqueCase> {};
TEST_P(UniqueNames, NumbersRepeats) { EXPECT_EQ(uniqueNames(GetParam().in, GetParam().split), GetParam().out); }
// The first use of a name keeps it, and later ones keep their own spelling when numbered, as in
// "A-2.JPG". Numbers already taken in the list are passed over: after "a-2.jpg" and "a.jpg",
// another "a.jpg" becomes "a-3.jpg".
INSTANTIATE_TEST_SUITE_P(OutputNames, UniqueNames, ::testing::Values(
    UniqueCase{"ignores_case", {"a.jpg", "A.JPG", "a.jpg"}, true, {"a.jpg", "A-2.JPG", "a-3.jpg"}},
    UniqueCase{"existing_number", {"a.jpg", "a-2.jpg", "a.jpg"}, true, {"a.jpg", "a-2.jpg", "a-3.jpg"}},
    UniqueCase{"numbered_first", {"a-2.jpg", "a.jpg", "a.jpg"}, true, {"a-2.jpg", "a.jpg", "a-3.jpg"}},
    UniqueCase{"not_split", {"a.jpg", "a.jpg"}, false, {"a.jpg", "a.jpg-2"}},
    UniqueCase{"no_extension", {"a", "a", "A"}, true, {"a", "a-2", "A-3"}},
    UniqueCase{"hidden_has_no_extension", {".x", ".x"}, true, {".x", ".x-2"}},
    UniqueCase{"unicode_case", {"Ärger.png", "ärger.PNG"}, true, {"Ärger.png", "ärger-2.PNG"}},
    UniqueCase{"composition_ignored", {"caf\u00e9", "cafe\u0301"}, false, {"caf\u00e9", "cafe\u0301-2"}},
    UniqueCase{"batch_names", {"IMG_1", "img_1", "IMG_1"}, false, {"IMG_1", "img_1-2", "IMG_1-3"}},
    UniqueCase{"empty", {}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNames, ManyRepeatsStayFastAndUnique) {
    // regression guard: numbering must not rescan from 2 for every repeat.
    std::vector<std::string> names(20000, "photo.jpg");
    // The fifth "photo.jpg" has taken "photo-5.jpg" by the time this one is reached, so it is the
    // one to be numbered, as "photo-5-2.jpg".
    names.push_back("photo-5.jpg");
    const auto result = uniqueNames(names, true);
    EXPECT_EQ(result[0], "photo.jpg");
    EXPECT_EQ(result[4], "photo-5.jpg");
    EXPECT_EQ(result[19999], "photo-20000.jpg");
    EXPECT_EQ(result[20000], "photo-5-2.jpg");
}

struct FolderUniqueCase {
    const char* name;
    std::vector<std::string> names;
    // Holds the folder levels for the name at the same position in the list of names.
    std::vector<std::vector<std::string>> folders;
    std::vector<std::string> out;
};
class UniquedFilenames : public ::testing::TestWithParam<FolderUniqueCase> {};
TEST_P(UniquedFilenames, NumbersWithinEachFolder) {
    EXPECT_EQ(uniquedFilenames(GetParam().names, GetParam().folders, false), GetParam().out);
}
// In the first row the third "a" repeats the first one's folder x and gets a number, while the "a"
// in y is left alone. Folders are compared by all their levels, so x/y and x are different places.
INSTANTIATE_TEST_SUITE_P(OutputNames, UniquedFilenames, ::testing::Values(
    FolderUniqueCase{"same_name_two_folders", {"a", "a", "a"}, {{"x"}, {"y"}, {"x"}}, {"a", "a", "a-2"}},
    FolderUniqueCase{"folder_case_ignored", {"a", "a"}, {{"Trip"}, {"trip"}}, {"a", "a-2"}},
    FolderUniqueCase{"folder_composition_ignored", {"a", "a"}, {{"caf\u00e9"}, {"cafe\u0301"}}, {"a", "a-2"}},
    FolderUniqueCase{"levels_differ", {"a", "a"}, {{"x", "y"}, {"x"}}, {"a", "a"}},
    FolderUniqueCase{"planned_suffix_skipped", {"a-2", "a", "a"}, {{}, {}, {}}, {"a-2", "a", "a-3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNames, ComparisonKeyFoldsCaseAndComposition) {
    // Only equality between keys is tested, so the exact text of a key is not fixed here.
    EXPECT_EQ(nameComparisonKey("Caf\u00c9/X.JPG"), nameComparisonKey("cafe\u0301/x.jpg"));
    EXPECT_NE(nameComparisonKey("a"), nameComparisonKey("b"));
}

} // namespace
