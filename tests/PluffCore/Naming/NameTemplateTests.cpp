/*
 * Pins down what a name template becomes for one exported image: the plain expansion, the
 * rewriting of a template to its standard form, the queries about its tokens, and the folder paths
 * and labels made from it. The table tests start from one shared context, let a row change it, and
 * compare the result with exact text. A second table feeds in hostile-looking values, such as
 * names with slashes, leading dots or NUL bytes, and expects one harmless path component. The last
 * test expands from several threads at once, so whatever state the expansion shares between calls
 * must hold up to that.
 */
#include "PluffCore/Naming/NameTemplate.h"

#include "NamingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pluff;
using pluff::test::utcInstant;

namespace {

// The index counts from zero, so 6 shows as 007 through {number:3} but as 006 through {{index}}.
// The preset and the client variable hold a colon and a slash so that plain rows also exercise the
// path cleaning. No description is set, which makes the describe tokens fall back to the original
// name unless a row sets one.
NameTemplateContext sampleContext() {
    NameTemplateContext c;
    c.originalName = "IMG_0001";
    c.index = 6;
    c.dimension = "4032x3024";
    c.exportWidth = 1920;
    c.exportHeight = 1080;
    c.exportDate = utcInstant(2024, 3, 5, 9, 7);
    c.timeZone = TimeZone::utc();
    c.originalFolderName = "Trip";
    c.presetName = "Web: large";
    c.formatExtension = "jpg";
    // The two names differ in case and in a leading space. {{var:Client}} finds "client" because
    // case is ignored, while {{var: Client}} finds " Client" because the space counts.
    c.variables = {{"client", "A/B"}, {" Client", "spaced"}};
    return c;
}

// The name becomes the test's suffix in GoogleTest, so it must be unique within the table and made
// of letters, digits and underscores.
struct ExpandCase {
    const char* name;
    const char* templateText;
    const char* expected;
    // Rows that fit the sample context as it stands leave this out and get an empty function.
    std::function<void(NameTemplateContext&)> adjust = {};
};
class Expand : public ::testing::TestWithParam<ExpandCase> {};
TEST_P(Expand, FillsInOneImage) {
    NameTemplateContext context = sampleContext();
    // Calling an empty std::function throws std::bad_function_call, so rows without an adjustment
    // skip the call.
    if (GetParam().adjust) GetParam().adjust(context);
    EXPECT_EQ(NameTemplate::expand(GetParam().templateText, context), GetParam().expected);
}
// The numbers count from one and stop at the ends of the range: index -5 gives 1, and the largest
// int64_t stays as it is because adding one would overflow. The aspect is the export size divided
// by its greatest common divisor: 1920 and 1080 share 120, which gives 16x9. When a describe token
// falls back right beside the original name, the name appears once and the separator between them
// goes too, but "-x-" between them keeps both. Text that looks like a token inside a value is not
// expanded again.
INSTANTIATE_TEST_SUITE_P(NameTemplate, Expand, ::testing::Values(
    ExpandCase{"original", "{{original}}", "IMG_0001"},
    ExpandCase{"trimmed", " \t {{original}}\u2028 ", "IMG_0001"},
    ExpandCase{"single_brace_padded_number", "{name}_{number:3}", "IMG_0001_007"},
    ExpandCase{"padded_number_not_cut", "{name}_{number:3}", "IMG_0001_1000", [](auto& c) { c.index = 999; }},
    ExpandCase{"hashes_first_image", "photo-###", "photo-000", [](auto& c) { c.index = 0; }},
    ExpandCase{"index", "{{index}}", "042", [](auto& c) { c.index = 42; }},
    ExpandCase{"index_wide", "{{index}}", "1234", [](auto& c) { c.index = 1234; }},
    ExpandCase{"number_first", "{{number}}", "1", [](auto& c) { c.index = 0; }},
    ExpandCase{"number_negative_index", "{{counter}}", "1", [](auto& c) { c.index = -5; }},
    ExpandCase{"number_largest_index", "{{number}}", "9223372036854775807",
               [](auto& c) { c.index = std::numeric_limits<int64_t>::max(); }},
    ExpandCase{"near_tokens_are_literal", "{{number:0}}{{number:05}}{{Number}}{{size}}{{{name}}}{name}}{{name}",
               "{{number:0}}{{number:05}}{{Number}}{{size}}{{{name}}}{name}}{{name}"},
    ExpandCase{"describe_absent", "{{describe}}", "IMG_0001"},
    ExpandCase{"describe_empty", "{{content}}", "IMG_0001", [](auto& c) { c.describe = ""; }},
    ExpandCase{"describe_present", "{content}", "red-bicycle", [](auto& c) { c.describe = "red-bicycle"; }},
    // regression: "{{original}}{{describe}}" gave the original name twice while no slug existed.
    ExpandCase{"describe_after_original_falls_back_once", "{{original}}{{describe}}", "IMG_0001"},
    ExpandCase{"describe_after_original_and_separator", "{{original}}-{{describe}}.v2", "IMG_0001.v2"},
    ExpandCase{"describe_before_name", "{{describe}} _{name}", "IMG_0001"},
    ExpandCase{"describe_apart_from_original", "{{original}}-x-{{describe}}", "IMG_0001-x-IMG_0001"},
    ExpandCase{"describe_after_original_with_slug", "{{original}}-{{describe}}", "IMG_0001-red-bicycle",
               [](auto& c) { c.describe = "red-bicycle"; }},
    ExpandCase{"value_not_expanded_again", "{{describe}}", "a-{{name}}-###", [](auto& c) { c.describe = "a-{{name}}-###"; }},
    ExpandCase{"aspect", "{{aspect}}", "16x9"},
    ExpandCase{"aspect_square", "{{aspect}}", "1x1", [](auto& c) { c.exportWidth = c.exportHeight = 1000; }},
    ExpandCase{"aspect_without_height", "a{{aspect}}", "a", [](auto& c) { c.exportHeight.reset(); }},
    ExpandCase{"aspect_zero_width", "a{{aspect}}", "a", [](auto& c) { c.exportWidth = 0; }},
    ExpandCase{"sizes_absent", "{{width}}x{{height}}", "x", [](auto& c) { c.exportWidth.reset(); c.exportHeight.reset(); }},
    ExpandCase{"dimension_and_format", "{{dimension}}.{{format}}", "4032x3024.jpg"},
    ExpandCase{"dates", "{{date}} {{year}}{{month}}{{day}}-{{time}}", "2024-03-05 20240305-0907"},
    ExpandCase{"date_in_zone", "{{date}}", "2024-03-04", [](auto& c) {
        // 03:00 UTC on 5 March is 19:00 on 4 March in Los Angeles, so this row fails if the date
        // is taken in UTC.
        c.exportDate = pluff::test::utcInstant(2024, 3, 5, 3, 0);
        c.timeZone = TimeZone{"America/Los_Angeles"};
    }},
    ExpandCase{"folder", "{{folder}}", "Trip"},
    ExpandCase{"preset_path_safe", "{{preset}}", "Web- large"},
    ExpandCase{"preset_runs_not_merged", "{{preset}}", "a--b-c-d", [](auto& c) { c.presetName = "a:/b\\c\nd"; }},
    ExpandCase{"variable_path_safe", "{{var:Client}}", "A-B"},
    ExpandCase{"variable_missing", "x{{var:Nobody}}y", "xy"},
    ExpandCase{"variable_name_keeps_space", "{{var: Client}}", "spaced"},
    ExpandCase{"object_replacement_removed", "{{name}}\uFFFC-\uFFFC{{index}}", "IMG_0001-006"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SafetyCase {
    const char* name;
    const char* templateText;
    // There is no default here, since the test calls this without checking it. Each row has to
    // supply a function.
    std::function<void(NameTemplateContext&)> adjust;
    const char* expected;
};
class ExpandSafety : public ::testing::TestWithParam<SafetyCase> {};
// Slashes turn into hyphens and leading dots are dropped: "../../x" becomes "..-..-x" and then
// "-..-x". A value of dots alone ends up empty, and for a description that means the original name
// is used instead.
TEST_P(ExpandSafety, ValuesFromOutsideStayOneComponent) {
    NameTemplateContext context = sampleContext();
    GetParam().adjust(context);
    const std::string result = NameTemplate::expand(GetParam().templateText, context);
    EXPECT_EQ(result, GetParam().expected);
    // Checked apart from the exact text, so a row that wrongly expected a slash would still fail.
    EXPECT_EQ(result.find('/'), std::string::npos);
    EXPECT_EQ(result.find('\0'), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(NameTemplate, ExpandSafety, ::testing::Values(
    SafetyCase{"describe_climbs", "{{describe}}", [](auto& c) { c.describe = "../../x"; }, "-..-x"},
    SafetyCase{"original_climbs", "{{original}}", [](auto& c) { c.originalName = "../../x"; }, "-..-x"},
    SafetyCase{"original_dot_dot", "{{original}}", [](auto& c) { c.originalName = ".."; }, ""},
    SafetyCase{"describe_only_dots_falls_back", "{{describe}}", [](auto& c) { c.describe = ".."; }, "IMG_0001"},
    SafetyCase{"hidden_original", "{{name}}", [](auto& c) { c.originalName = ".hidden"; }, "hidden"},
    SafetyCase{"nul_in_name", "{{name}}", [](auto& c) { c.originalName = std::string("a\0b", 3); }, "ab"},
    SafetyCase{"folder_value", "{{folder}}", [](auto& c) { c.originalFolderName = "../up"; }, "-up"},
    SafetyCase{"variable_dot_dot", "{{var:client}}", [](auto& c) { c.variables = {{"client", ".."}}; }, ""},
    SafetyCase{"preset_climbs", "{{preset}}", [](auto& c) { c.presetName = "../x"; }, "-x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Recognised tokens in single braces gain double ones, and content becomes describe, while counter
// keeps its own spelling. Anything that is not exactly a token, such as one with a capital letter
// or three braces, has to come back untouched.
TEST(NameTemplate, Normalisation) {
    EXPECT_EQ(NameTemplate::normalizedTemplate("{original}-{number:3}"), "{{original}}-{{number:3}}");
    EXPECT_EQ(NameTemplate::normalizedTemplate("{{content}} {content}"), "{{describe}} {{describe}}");
    // The object replacement character U+FFFC is taken out wherever it stands, but the ordinary
    // space after it stays.
    EXPECT_EQ(NameTemplate::normalizedTemplate("\uFFFC{{name}}\uFFFC{date}\uFFFC x"), "{{name}}{{date}} x");
    EXPECT_EQ(NameTemplate::normalizedTemplate("{{Name}} {{{name}}} ###"), "{{Name}} {{{name}}} ###");
    const std::string once = NameTemplate::normalizedTemplate("é{var:Kunde}_{counter:12}");
    EXPECT_EQ(once, "é{{var:Kunde}}_{{counter:12}}");
    // Normalising a normalised template changes nothing, so callers may repeat the step without
    // harm.
    EXPECT_EQ(NameTemplate::normalizedTemplate(once), once);
}

TEST(NameTemplate, TokenMatchesAndLabels) {
    const std::string text = "ü{{name}}-{var:Client}";
    auto matches = NameTemplate::tokenMatches(text);
    // This has to stop the test on failure, because the next lines index both matches.
    ASSERT_EQ(matches.size(), 2u);
    // Offsets and lengths are in bytes. The "ü" takes two bytes in UTF-8, so the first token
    // starts at 2, and a count in characters would cut the text in the wrong place.
    EXPECT_EQ(text.substr(matches[0].offset, matches[0].length), "{{name}}");
    EXPECT_EQ(matches[1].text, "{var:Client}");
    EXPECT_EQ(NameTemplate::tokenName("{{number:3}}"), "number:3");
    EXPECT_EQ(NameTemplate::tokenLabel("{{counter}}"), "number");
    // Only a width of three has a label of its own, for number and counter alike. Other widths
    // show the bare token name, as with "number:4".
    EXPECT_EQ(NameTemplate::tokenLabel("{{number:3}}"), "padded number");
    EXPECT_EQ(NameTemplate::tokenLabel("{counter:3}"), "padded number");
    EXPECT_EQ(NameTemplate::tokenLabel("{{number:4}}"), "number:4");
    EXPECT_EQ(NameTemplate::tokenLabel("{{var:Client}}"), "Client");
    // A variable name is 1 to 40 characters.
    EXPECT_EQ(NameTemplate::tokenMatches("{{var:" + std::string(40, 'x') + "}}").size(), 1u);
    EXPECT_TRUE(NameTemplate::tokenMatches("{{var:" + std::string(41, 'x') + "}}").empty());
    EXPECT_TRUE(NameTemplate::tokenMatches("{{var:a/b}}").empty());
}

// usesToken compares the name as written, so the width is part of it and content does not match
// describe. The other queries sort tokens by what they need: aspect needs the export size,
// dimension the pixel size. Year, variables, preset and format do not count as varying per image,
// while the name and a run of hashes do.
TEST(NameTemplate, Queries) {
    EXPECT_TRUE(NameTemplate::usesToken("{number:3}", {"number:3"}));
    EXPECT_FALSE(NameTemplate::usesToken("{number:3}", {"number"}));
    EXPECT_TRUE(NameTemplate::usesToken("{{content}}", {"content"}));
    EXPECT_FALSE(NameTemplate::usesToken("{{content}}", {"describe"}));
    EXPECT_TRUE(NameTemplate::usesExportDimensions("{aspect}"));
    EXPECT_FALSE(NameTemplate::usesExportDimensions("{{dimension}}"));
    EXPECT_TRUE(NameTemplate::usesPixelSize("{{dimension}}"));
    EXPECT_FALSE(NameTemplate::usesPerImageTags("{{year}}-{{var:x}}-{{preset}}{{format}}"));
    EXPECT_TRUE(NameTemplate::usesPerImageTags("{{year}}-{{name}}"));
    EXPECT_TRUE(NameTemplate::usesPerImageTags("x###"));
    EXPECT_FALSE(NameTemplate::usesPerImageTags("{{Name}}"));
}

TEST(NameTemplate, RelativeFolder) {
    using V = std::vector<std::string>;
    NameTemplateContext c = sampleContext();
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The ".." level disappears without removing "03" before it.
    EXPECT_EQ(NameTemplate::relativeFolder("{{year}}/{{month}}/../{{preset}}", c), (V{"2024", "03", "Web- large"}));
    // The depth is capped at five levels, and the deeper ones are dropped rather than joined to
    // the last.
    EXPECT_EQ(NameTemplate::relativeFolder("a/b/c/d/e/f/g", c), (V{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(NameTemplate::relativeFolder("/ /", c), V{});
    // Levels that come out empty do not count towards the depth.
    EXPECT_EQ(NameTemplate::relativeFolder("{{var:none}}/./a/b/c/d/e/f", c), (V{"a", "b", "c", "d", "e"}));
    c.originalFolderName = "a:b";
    // A colon in the original folder name is dropped here, whereas the one in the preset name
    // above became a hyphen.
    EXPECT_EQ(NameTemplate::relativeFolder("{{folder}}", c), V{"ab"});
    // A value never adds a level or climbs out.
    c.originalFolderName = "..";
    c.variables = {{"client", "x/../../y"}};
    // The folder value ".." leaves nothing, so its level vanishes. The slashes in the variable
    // become hyphens before the path is put together, which keeps "x/../../y" a single level.
    EXPECT_EQ(NameTemplate::relativeFolder("{folder}/{{var:client}}", c), V{"x-..-..-y"});
    c.describe = "../../etc";
    EXPECT_EQ(NameTemplate::relativeFolder("{{describe}}", c), V{"-..-etc"});
}

TEST(NameTemplate, FolderComponentAndTemplateCleaning) {
    // Nothing usable is reported as no value, not as an empty string. Here trimming leaves only
    // dots, and in the next case removing the slash leaves only spaces.
    EXPECT_FALSE(NameTemplate::sanitizedFolderComponent(" .. "));
    EXPECT_FALSE(NameTemplate::sanitizedFolderComponent(" / "));
    EXPECT_EQ(NameTemplate::sanitizedFolderComponent(" a/b "), "ab");
    EXPECT_EQ(NameTemplate::sanitizedFolderComponent(std::string("a\0b", 3)), "ab");
    // Long names are cut to the file system's limit on a character boundary.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "é";
    auto cut = NameTemplate::sanitizedFolderComponent(longName);
    // Stops the test when there is no value, since the next line dereferences it.
    ASSERT_TRUE(cut);
    // Each "é" takes two bytes in UTF-8, so the input is 400 bytes long. A limit of 255 bytes has
    // room for 127 whole characters, which is 254 bytes, and a 128th would be split.
    EXPECT_EQ(cut->size(), 254u);

    // The colon inside the variable token belongs to its syntax and survives, while the colons in
    // the literal text are dropped. The empty level between the two slashes goes as well.
    EXPECT_EQ(NameTemplate::sanitizedFolderTemplate("Exports:/{{var:Client}}//x:y"), "Exports/{{var:Client}}/xy");
    EXPECT_EQ(NameTemplate::sanitizedFolderTemplate("{year}/ a\\b /.."), "{{year}}/ab");
    EXPECT_EQ(NameTemplate::sanitizedFolderTemplate("1/2/3/4/5/6"), "1/2/3/4/5");
    EXPECT_FALSE(NameTemplate::sanitizedFolderTemplate("/./"));
    EXPECT_FALSE(NameTemplate::sanitizedFolderTemplate(""));
}

TEST(NameTemplate, FolderDisplayName) {
    // The angle brackets show which parts of the result went through the callback and which were
    // copied as plain text.
    auto label = [](std::string_view token) { return "<" + NameTemplate::tokenLabel(token) + ">"; };
    EXPECT_EQ(NameTemplate::displayName("Out/{year}/{{var:Client}}-{{counter}}", label),
              "Out/<year>/<Client>-<number>");
    EXPECT_EQ(NameTemplate::displayName("plain", label), "plain");
}

TEST(NameTemplate, ExpandsOnManyThreadsAtOnce) {
    // Zones alternate so every thread keeps switching its cached calendar.
    const std::vector<std::pair<const char*, const char*>> zones{
        {"Asia/Tokyo", "2024-03-05-1807"}, {"America/New_York", "2024-03-05-0407"}, {"UTC", "2024-03-05-0907"}};
    // The threads only count mismatches, and the main thread makes the single assertion after they
    // have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value because it changes while the thread runs. The
        // rest is captured by reference and outlives the threads thanks to the joins below.
        threads.emplace_back([&, t] {
            // Each thread has a context of its own, so the only state they can share lies inside
            // the expansion.
            NameTemplateContext c = sampleContext();
            for (int i = 0; i < 300; ++i) {
                // Adding the thread's number staggers the starts: thread 0 begins with Tokyo,
                // thread 1 with New York, thread 2 with UTC. The sample time of 09:07 UTC reads
                // 18:07 in Tokyo and 04:07 in New York, so using another thread's zone shows up in
                // the text.
                const auto& [zone, expected] = zones[std::size_t(i + t) % zones.size()];
                c.timeZone = TimeZone{zone};
                if (NameTemplate::expand("{date}-{{time}}", c) != expected) ++wrong;
            }
        });
    }
    // Destroying a thread that was not joined ends the program, and the count is complete only
    // after the joins.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
