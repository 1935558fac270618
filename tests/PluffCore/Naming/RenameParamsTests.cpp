/*
 * Covers the rename settings from storage to result, and the smaller describe settings. Reading
 * JSON converts older forms, where text was placed before or after the name, into templates and
 * refuses incomplete or mistyped settings. The setters work out the enabled flag from the template
 * and the lowercase choice, and rename then expands the template or, when switched off, gives back
 * the cleaned original name. Most cases build their settings through withText, so they pass
 * through the same setter.
 */
#include "PluffCore/Naming/DescribeParams.h"
#include "PluffCore/Naming/RenameParams.h"

#include "NamingTestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;
using pluff::test::utcInstant;

namespace {

// Leaves the index, sizes, description and time zone at their defaults, so a test that needs one
// has to set it.
NameTemplateContext context(std::string originalName) {
    NameTemplateContext c;
    c.originalName = std::move(originalName);
    c.exportDate = utcInstant(2024, 3, 5);
    return c;
}

// Goes through setText instead of constructing the fields, because the setter also brings the
// enabled flag up to date.
RenameParams withText(std::string text) {
    RenameParams p;
    p.setText(std::move(text));
    return p;
}

// Compares the written text and not a parsed value, so the order of the keys and each default are
// fixed as well.
TEST(RenameParams, DefaultJsonIsExact) {
    EXPECT_EQ(dumpJson(Json(RenameParams())),
              R"({"enabled":false,"text":"{{original}}","textPlacement":"replace","number":false,)"
              R"("adjustFilename":false,"lowercase":false,"textWhitespace":"leave"})");
}

TEST(RenameParams, JsonRoundTrip) {
    // The values are moved away from their defaults so that one lost in writing or reading cannot
    // be hidden by an equal default. The placement is the exception and stays at replace.
    RenameParams p = withText("{{date}} {{name}}");
    p.setLowercase(true);
    p.setTextWhitespace(ExportTextWhitespace::replaceUnderscore);
    p.number = true;
    p.adjustFilename = true;
    EXPECT_EQ(Json(p).get<RenameParams>(), p);
}

struct ReadCase {
    const char* name;
    const char* json;
    const char* text;
    ExportTextPlacement placement;
    bool lowercase;
    bool enabled;
};
class RenameRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(RenameRead, ConvertsStoredForms) {
    const RenameParams p = parseJson(GetParam().json).get<RenameParams>();
    EXPECT_EQ(p.text(), GetParam().text);
    EXPECT_EQ(p.textPlacement, GetParam().placement);
    EXPECT_EQ(p.lowercase(), GetParam().lowercase);
    EXPECT_EQ(p.enabled, GetParam().enabled);
}
// Holds two of the keys that reading requires. It is a macro because neighbouring string literals
// are joined at compile time, which a variable could not do.
#define BASE R"("number":false,"adjustFilename":false)"
// Text without tokens is the older form: the prefix "holiday-###" becomes
// "holiday-{{index}}{{name}}" and the placement changes to replace. Text that already holds a
// token, even in single braces, is a template and keeps its placement. A template that yields just
// the original name reads as off, and settings stored as off lose their template and their
// lowercase choice.
INSTANTIATE_TEST_SUITE_P(RenameParams, RenameRead, ::testing::Values(
    ReadCase{"older_prefix_with_hashes",
             R"({"enabled":true,"text":"holiday-###","textPlacement":"prefix",)" BASE "}",
             "holiday-{{index}}{{name}}", ExportTextPlacement::replace, false, true},
    ReadCase{"older_suffix", R"({"enabled":true,"text":"-x","textPlacement":"suffix",)" BASE "}",
             "{{name}}-x", ExportTextPlacement::replace, false, true},
    ReadCase{"older_none", R"({"enabled":true,"text":"x","textPlacement":"none",)" BASE "}",
             "x", ExportTextPlacement::replace, false, true},
    ReadCase{"older_empty_prefix", R"({"enabled":true,"text":"","textPlacement":"prefix",)" BASE "}",
             "{{name}}", ExportTextPlacement::replace, false, false},
    ReadCase{"single_brace_is_a_template", R"({"enabled":true,"text":"{date}-x","textPlacement":"prefix",)" BASE "}",
             "{{date}}-x", ExportTextPlacement::prefix, false, true},
    ReadCase{"original_reads_as_off", R"({"enabled":true,"text":"{{original}}","textPlacement":"replace",)" BASE "}",
             "{{original}}", ExportTextPlacement::replace, false, false},
    ReadCase{"off_resets_the_template",
             R"({"enabled":false,"text":"{{date}}","textPlacement":"replace","lowercase":true,)" BASE "}",
             "{{original}}", ExportTextPlacement::replace, false, false},
    ReadCase{"lowercase_kept", R"({"enabled":true,"text":"{{name}}","textPlacement":"replace","lowercase":true,)" BASE "}",
             "{{name}}", ExportTextPlacement::replace, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
#undef BASE

TEST(RenameParams, ReadingRefusesBrokenSettings) {
    // Lowercase and textWhitespace are absent on purpose. They are optional and fall back to their
    // defaults, unlike the keys in the loop below.
    const std::string complete =
        R"({"enabled":true,"text":"x","textPlacement":"replace","number":false,"adjustFilename":false})";
    EXPECT_NO_THROW(parseJson(complete).get<RenameParams>());
    const RenameParams defaults = parseJson(complete).get<RenameParams>();
    EXPECT_EQ(defaults.textWhitespace(), ExportTextWhitespace::leave);
    for (const char* key : {"enabled", "text", "textPlacement", "number", "adjustFilename"}) {
        // A fresh copy for each pass, so that exactly one key is missing when reading is expected
        // to fail.
        Json j = parseJson(complete);
        j.erase(key);
        EXPECT_THROW(j.get<RenameParams>(), Error) << key;
    }
    Json j = parseJson(complete);
    j["textWhitespace"] = "tabs";
    EXPECT_THROW(j.get<RenameParams>(), Error);
    j = parseJson(complete);
    j["textPlacement"] = "middle";
    EXPECT_THROW(j.get<RenameParams>(), Error);
    j = parseJson(complete);
    // Text is not converted to a boolean, so a mistyped value is an error and does not silently
    // become false.
    j["number"] = "no";
    EXPECT_THROW(j.get<RenameParams>(), Error);
    EXPECT_THROW(parseJson("[]").get<RenameParams>(), Error);
}

TEST(RenameParams, EnabledFollowsTheSettings) {
    RenameParams p;
    EXPECT_FALSE(p.enabled);
    p.setLowercase(true);
    EXPECT_TRUE(p.enabled);
    // Lowercasing alone turns renaming on, and it reaches beyond ASCII: the "Ä" becomes "ä".
    EXPECT_EQ(p.rename(context("IMG_Ä1")), "img_ä1");
    p.setLowercase(false);
    EXPECT_FALSE(p.enabled);
    p.number = true;   // not one of the fields that decide
    EXPECT_FALSE(p.enabled);

    EXPECT_TRUE(withText("{name}").keepsOriginalName());
    // One trailing space is enough to make the template differ from the bare original name, and so
    // to switch renaming on.
    EXPECT_FALSE(withText("{{name}} ").keepsOriginalName());
    EXPECT_TRUE(withText("{{name}} ").enabled);
    EXPECT_TRUE(withText("{content}").usesDescribe());
    EXPECT_FALSE(withText("{content}").keepsOriginalName());
    RenameParams off = withText("{content}");
    off.enabled = false;
    // usesDescribe looks at the template alone, while rename obeys the switch. A caller that wants
    // to know whether a description will really be used has to check enabled too.
    EXPECT_TRUE(off.usesDescribe());
    EXPECT_EQ(off.rename(context("IMG_1")), "IMG_1");
    EXPECT_TRUE(withText("{{width}}").usesExportDimensions());
    EXPECT_TRUE(withText("{{dimension}}").usesPixelSize());
}

struct WhitespaceCase {
    const char* name;
    ExportTextWhitespace whitespace;
    const char* expected;
};
// The input holds a space and a tab. Only the space is changed, and the tab comes through each of
// the modes.
class RenameWhitespace : public ::testing::TestWithParam<WhitespaceCase> {};
TEST_P(RenameWhitespace, TreatsSpacesOnly) {
    RenameParams p = withText("{{name}}");
    p.setTextWhitespace(GetParam().whitespace);
    EXPECT_EQ(p.rename(context("My Photo\t1")), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(RenameParams, RenameWhitespace, ::testing::Values(
    WhitespaceCase{"leave", ExportTextWhitespace::leave, "My Photo\t1"},
    WhitespaceCase{"remove", ExportTextWhitespace::remove, "MyPhoto\t1"},
    WhitespaceCase{"hyphen", ExportTextWhitespace::replaceHyphen, "My-Photo\t1"},
    WhitespaceCase{"underscore", ExportTextWhitespace::replaceUnderscore, "My_Photo\t1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DescribeCase {
    const char* name;
    const char* text;
    bool on;
    const char* expected;
};
class SetDescribe : public ::testing::TestWithParam<DescribeCase> {};
TEST_P(SetDescribe, AddsOrRemovesTheToken) {
    RenameParams p = withText(GetParam().text);
    p.setDescribeEnabled(GetParam().on);
    EXPECT_EQ(p.text(), GetParam().expected);
    // The setter must leave the flag in step with the template: on exactly when the result is more
    // than the original name.
    EXPECT_EQ(p.enabled, !p.keepsOriginalName());
}
// Switching on replaces each name token, or else appends the token with a hyphen unless the text
// is empty or, as with "photo_", already ends in a separator. Switching off removes the token
// together with a separator beside it, so "{{name}}-{{describe}}" becomes "{{name}}". If no name
// token would remain, the describe token turns into {{name}}, which keeps the images of a batch
// apart.
INSTANTIATE_TEST_SUITE_P(RenameParams, SetDescribe, ::testing::Values(
    DescribeCase{"on_original", "{{original}}", true, "{{describe}}"},
    DescribeCase{"on_name_and_original", "{name}-{{original}}", true, "{{describe}}-{{describe}}"},
    DescribeCase{"on_plain", "photo", true, "photo-{{describe}}"},
    DescribeCase{"on_after_underscore", "photo_", true, "photo_{{describe}}"},
    DescribeCase{"on_empty", "", true, "{{describe}}"},
    DescribeCase{"on_already", "{{describe}}-{{date}}", true, "{{describe}}-{{date}}"},
    DescribeCase{"on_content", "{content}", true, "{{describe}}"},
    DescribeCase{"off_with_name", "{{name}}-{{describe}}", false, "{{name}}"},
    DescribeCase{"off_space", "{{original}} {{describe}}", false, "{{original}}"},
    DescribeCase{"off_each_separator_in_turn", "{{original}} {{describe}}_x", false, "{{original}} x"},
    DescribeCase{"off_without_name", "{{date}}-{{describe}}", false, "{{date}}-{{name}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenameParams, RenameExpandsTheTemplate) {
    RenameParams p = withText("Trip {{date}} ###");
    NameTemplateContext c = context("x");
    c.index = 4;
    // Hashes print the index as it is, counted from zero, so 4 gives 004 and not 005.
    EXPECT_EQ(p.rename(c), "Trip 2024-03-05 004");
    // The overload with separate values has to agree with the one that takes a context.
    EXPECT_EQ(p.rename("x", 4, "1x1", std::nullopt, std::nullopt, std::nullopt, utcInstant(2024, 3, 5), TimeZone::utc(),
                       "", "", "jpg", {}),
              "Trip 2024-03-05 004");
    // A missing width leaves an empty name here. Putting in a substitute is left to
    // outputFilename.
    EXPECT_EQ(withText("{{width}}").rename(c), "");
    // Renaming off still never hands out a name that climbs out of the folder.
    EXPECT_EQ(RenameParams().rename(context("../x")), "-x");
}

TEST(RenameParams, SmallHelpers) {
    EXPECT_EQ(RenameParams::dimensionLabel(4032, 3024), "4032x3024");
    EXPECT_EQ(RenameParams::paddedIndex(7), "007");
    // Three digits is a minimum width, so longer numbers are not cut.
    EXPECT_EQ(RenameParams::paddedIndex(1234), "1234");
    EXPECT_EQ(RenameParams::normalizedTemplate("{content}"), "{{describe}}");
    EXPECT_EQ(RenameParams::tokenLabel(RenameParams::paddedNumberToken), "padded number");
    // The unknown {{x}} is not a token and does not count.
    EXPECT_EQ(RenameParams::tokenMatches("{{name}}{{x}}").size(), 1u);
}

TEST(DescribeParams, Json) {
    EXPECT_EQ(dumpJson(Json(DescribeParams())), R"({"enabled":false,"filename":false})");
    // Missing keys take their defaults here, whereas RenameParams refuses to be read without its
    // required ones.
    EXPECT_EQ(parseJson("{}").get<DescribeParams>(), DescribeParams());
    const DescribeParams onlyEnabled = parseJson(R"({"enabled":true})").get<DescribeParams>();
    EXPECT_TRUE(onlyEnabled.enabled);
    // Being enabled is not enough to write the file name. The filename flag has to be set as well.
    EXPECT_FALSE(onlyEnabled.writesFilename());
    const DescribeParams both{true, true};
    EXPECT_TRUE(both.writesFilename());
    EXPECT_EQ(Json(both).get<DescribeParams>(), both);
    EXPECT_THROW(parseJson(R"({"filename":1})").get<DescribeParams>(), Error);
}

} // namespace
