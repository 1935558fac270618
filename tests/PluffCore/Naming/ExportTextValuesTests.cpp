/*
 * Fixes how {{...}} tags in free text are found, given values and replaced.
 * NameTemplate::textValues gathers the tags of several texts into an ExportTextValues table, whose
 * expand then fills in a text; expandText goes from text to result in one call. The date comes in
 * as an instant with a time zone and the variables through a callback, so tests can count how
 * often they are read. The later tests cover the helpers that normalise, locate, list and rename
 * tags.
 */
#include "PluffCore/Naming/ExportTextValues.h"

#include "NamingTestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;
using pluff::test::utcInstant;

namespace {

// The single-digit month, day, hour and minute make missing zero padding show: 03, 05 and 0907.
const Instant march5 = utcInstant(2024, 3, 5, 9, 7);

// The callback keeps its own copy of vars, so temporaries are fine, but calls is a bare pointer
// and must outlive it. Each run adds one to the counter; null means no counting.
std::function<Variables()> fixedVariables(Variables vars, int* calls = nullptr) {
    return [vars, calls] {
        if (calls) ++*calls;
        return vars;
    };
}

TEST(DateParts, FormatsInTheGivenZone) {
    EXPECT_EQ(DateParts::of(march5, TimeZone::utc()), (DateParts{"2024", "03", "05", "0907"}));
    EXPECT_EQ(DateParts::of(march5, TimeZone::utc()).date(), "2024-03-05");
    // 23:30 UTC on 31 December is already the next year in Tokyo and still 31 December in New York.
    const Instant lateNewYearsEve = utcInstant(2023, 12, 31, 23, 30);
    // UTC+9 turns 23:30 into 08:30 on the next day, and UTC-5 turns it into 18:30 on the same day.
    EXPECT_EQ(DateParts::of(lateNewYearsEve, TimeZone{"Asia/Tokyo"}), (DateParts{"2024", "01", "01", "0830"}));
    EXPECT_EQ(DateParts::of(lateNewYearsEve, TimeZone{"America/New_York"}), (DateParts{"2023", "12", "31", "1830"}));
    // An identifier may also be a plain offset: 23:30 plus 5:30 is 05:00.
    EXPECT_EQ(DateParts::of(lateNewYearsEve, TimeZone{"GMT+05:30"}).time, "0500");
    // Daylight saving time in Berlin (UTC+2 in July).
    EXPECT_EQ(DateParts::of(utcInstant(2024, 7, 1, 22, 15), TimeZone{"Europe/Berlin"}).time, "0015");
    // An unknown zone gives the UTC parts instead of failing.
    EXPECT_EQ(DateParts::of(march5, TimeZone{"Not/AZone"}), DateParts::of(march5, TimeZone::utc()));
    EXPECT_FALSE(TimeZone::current().identifier.empty());
}

TEST(TextValues, CollectsTheTagsOfEveryText) {
    int calls = 0;
    // Both texts feed one table with normalised keys: {{ date }} loses its spaces, and
    // {{var:Client}} is stored as var:client with the value of the variable "client".
    ExportTextValues values = NameTemplate::textValues({"Shot in {{Year}}", "{{var:Client}} - {{ date }}"}, march5,
                                                       TimeZone::utc(), fixedVariables({{"client", "ACME"}}, &calls));
    const std::map<std::string, std::string> expected{{"year", "2024"}, {"var:client", "ACME"}, {"date", "2024-03-05"}};
    EXPECT_EQ(values.tags(), expected);
    // One read of the variables serves the whole set of texts.
    EXPECT_EQ(calls, 1);
}

TEST(TextValues, TouchesNothingWithoutTags) {
    int calls = 0;
    // Single braces are no tags in free text, not even {var:x}, so the table stays empty and the
    // callback is not run.
    ExportTextValues values = NameTemplate::textValues({"plain", "{year}", "{var:x}"}, march5, TimeZone::utc(),
                                                       fixedVariables({{"x", "1"}}, &calls));
    EXPECT_EQ(values, ExportTextValues());
    EXPECT_EQ(calls, 0);
    // Date tags alone never read the variables.
    NameTemplate::textValues({"{{year}}"}, march5, TimeZone::utc(), fixedVariables({}, &calls));
    // The counter carries over from above, so zero covers both calls.
    EXPECT_EQ(calls, 0);
}

TEST(TextValues, ValuesAreStoredAsTheyAre) {
    // In a free text a value keeps its slashes and colons (a file name would get "a-b- c").
    EXPECT_EQ(NameTemplate::expandText("{{var:Client}}", march5, TimeZone::utc(), fixedVariables({{"Client", "a/b: c"}})),
              "a/b: c");
    // Exact name first, then ignoring letter case.
    EXPECT_EQ(NameTemplate::expandText("{{var:client}}", march5, TimeZone::utc(),
                                       fixedVariables({{"CLIENT", "upper"}, {"client", "exact"}})),
              "exact");
    // A value holding a tag is not scanned again.
    EXPECT_EQ(NameTemplate::expandText("{{var:a}}-{{year}}", march5, TimeZone::utc(), fixedVariables({{"a", "{{year}}"}})),
              "{{year}}-2024");
}

struct ExpandCase {
    const char* name;
    const char* text;
    const char* expected;
};
class ExpandWithTable : public ::testing::TestWithParam<ExpandCase> {};
TEST_P(ExpandWithTable, ReplacesKnownTags) {
    // A table holding "year" (and "var:client") but not "month".
    ExportTextValues values = NameTemplate::textValues({"{{year}} {{var:client}}"}, march5, TimeZone::utc(),
                                                       fixedVariables({{"client", "ACME"}}));
    EXPECT_EQ(values.expand(GetParam().text), GetParam().expected);
}
// What the table lacks depends on the kind of tag: a date tag stays as typed, while a variable
// turns into nothing, so x{{var:Nobody}}y becomes xy. {{ years }} stays because it is not a date
// word at all.
INSTANTIATE_TEST_SUITE_P(TextTags, ExpandWithTable,
    ::testing::Values(ExpandCase{"upper_case_word", "{{YEAR}}", "2024"},
                      ExpandCase{"missing_date_stays", "{{month}}", "{{month}}"},
                      ExpandCase{"unknown_variable_empties", "x{{var:Nobody}}y", "xy"},
                      ExpandCase{"variable_any_case_and_spaces", "{{ VAR: Client }}", "ACME"},
                      ExpandCase{"single_brace_is_literal", "{year}", "{year}"},
                      ExpandCase{"not_a_word", "{{ years }}", "{{ years }}"},
                      ExpandCase{"several_and_unicode", "© {{year}} – {{var:client}} ✓", "© 2024 – ACME ✓"},
                      ExpandCase{"no_braces", "plain text", "plain text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextTags, CanonicalTag) {
    EXPECT_EQ(NameTemplate::canonicalTextTag("{{ Month }}"), "{{month}}");
    // The prefix is lowered and the spaces go, but the name keeps its case, unlike the keys of the
    // table.
    EXPECT_EQ(NameTemplate::canonicalTextTag("{{VAR:  Client  }}"), "{{var:Client}}");
    // The first tag wins and the text around it is dropped; without a tag, as in the next line,
    // the text comes back unchanged.
    EXPECT_EQ(NameTemplate::canonicalTextTag("x {{Date}} {{year}}"), "{{date}}");
    EXPECT_EQ(NameTemplate::canonicalTextTag("hello"), "hello");
}

TEST(TextTags, MatchesReportByteRangesAndGroups) {
    const std::string text = "é {{Time}} {{var: Ü }}";
    auto matches = NameTemplate::textTagMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    // Offsets count bytes, as substr does. The é takes two, so {{Time}} starts at 3 and not at 2.
    EXPECT_EQ(text.substr(matches[0].offset, matches[0].length), "{{Time}}");
    EXPECT_EQ(matches[0].dateWord, "Time");
    EXPECT_FALSE(matches[0].variableName);
    EXPECT_EQ(text.substr(matches[1].offset, matches[1].length), "{{var: Ü }}");
    // The name comes without its surrounding spaces, though the range still covers them. Each of
    // these matches sets either dateWord or variableName and leaves the other empty.
    EXPECT_EQ(matches[1].variableName, "Ü");
    EXPECT_FALSE(matches[1].dateWord);
}

// The bytes ff and fe never occur in valid UTF-8, yet the tag between them is found and they pass
// through untouched. No variables callback is needed, as the text has only a date tag.
TEST(TextTags, InvalidUtf8KeepsItsBytes) {
    const std::string text = "\xff{{year}}\xfe";
    ExportTextValues values = NameTemplate::textValues({text}, march5, TimeZone::utc(), {});
    // The literal is split because \x would otherwise read the digits of 2024 as part of the
    // escape.
    EXPECT_EQ(values.expand(text), "\xff" "2024" "\xfe");
}

TEST(Variables, TokensAndNames) {
    EXPECT_EQ(NameTemplate::variableToken("My Client"), "{{var:My Client}}");
    EXPECT_EQ(NameTemplate::variableName("{{var:Client}}"), "Client");
    // Single and double braces both count as a variable here, but the prefix must be lower-case.
    EXPECT_EQ(NameTemplate::variableName("{var:a b}"), "a b");
    EXPECT_FALSE(NameTemplate::variableName("{{name}}"));
    EXPECT_FALSE(NameTemplate::variableName("{{VAR:x}}"));
}

TEST(Variables, FindsReferencesInEveryBraceForm) {
    using V = std::vector<std::string>;
    // Names come in order of appearance, trimmed and with repeats kept.
    EXPECT_EQ(NameTemplate::variableNames("{var:a}-{{var: b }}-{{var:a}}"), (V{"a", "b", "a"}));
    // Opening and closing braces need not match in number: {{var:x} and {var:y}} are both
    // references.
    EXPECT_EQ(NameTemplate::variableNames("{{var:x}-{var:y}}"), (V{"x", "y"}));
    // Without a lower-case "var:" nothing is looked for.
    EXPECT_EQ(NameTemplate::variableNames("{{VAR:x}}"), V{});
    EXPECT_TRUE(NameTemplate::uses("CLIENT", "{{var:client}}"));
    // The whole name must match, so "client" is not found in "clients".
    EXPECT_FALSE(NameTemplate::uses("client", "{{var:clients}}"));
}

TEST(Variables, Renaming) {
    // The old name matches in any letter case, and each renamed reference comes out in double
    // braces, whatever form it had. Other variables stay as they are.
    EXPECT_EQ(NameTemplate::renamingVariable("{var:Client}/{{var:client}}/{{var:other}}", "CLIENT", "Customer"),
              "{{var:Customer}}/{{var:Customer}}/{{var:other}}");
    // The uneven {{var:a} is replaced as a whole, so no stray brace is left before "-x".
    EXPECT_EQ(NameTemplate::renamingVariable("{{var:a}-x", "a", "b"), "{{var:b}}-x");
    EXPECT_EQ(NameTemplate::renamingVariable("{{VAR:a}}", "a", "b"), "{{VAR:a}}");
}

} // namespace
