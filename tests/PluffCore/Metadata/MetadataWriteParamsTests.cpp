#include "PluffCore/Metadata/MetadataWriteParams.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

using W = MetadataWriteParams;

TEST(MetadataWriteParams, EmptyMeansNothingToWrite) {
    W p;
    EXPECT_TRUE(p.isEmpty());
    p.creator = " \n\t";
    // Text made of blanks and commas holds no keyword. The remove mode does not count as something
    // to write either, so the settings are still empty.
    p.keywords = " , ,, ";
    p.keywordsMode = W::KeywordsMode::remove;
    EXPECT_TRUE(p.isEmpty());
    W shifted;
    shifted.date.mode = MetadataDateParams::Mode::shift;
    EXPECT_FALSE(shifted.isEmpty());
    W titled;
    titled.titleSource = W::TitleSource::filename;
    EXPECT_FALSE(titled.isEmpty());
}

TEST(MetadataWriteParams, KeywordListSplitsAtEveryComma) {
    W p;
    // The ASCII, full-width and ideographic commas all separate. Parts are trimmed, blank ones are
    // dropped and the first of equal ones stays; upper and lower case differ, so Sunset survives
    // beside sunset.
    p.keywords = "sunset, beach\uFF0Csea \u3001 sunset,,  Sunset";
    EXPECT_EQ(p.keywordList(), (std::vector<std::string>{"sunset", "beach", "sea", "Sunset"}));
    // Canonically equivalent spellings count as one keyword.
    p.keywords = "caf\u00E9, cafe\u0301";
    EXPECT_EQ(p.keywordList(), (std::vector<std::string>{"caf\u00E9"}));
}

struct TitleCase {
    const char* name;
    W::TitleSource source;
    const char* filename;
    std::optional<std::string> newName;
    const char* locale;
    std::optional<std::string> expected;
};
class Title : public ::testing::TestWithParam<TitleCase> {};
TEST_P(Title, MadeFromNames) {
    W p;
    p.titleSource = GetParam().source;
    EXPECT_EQ(p.title(GetParam().filename, GetParam().newName, GetParam().locale), GetParam().expected);
}
// A new name is split at hyphens and underscores and the first letter of each word is raised by
// the rules of the locale, leaving other letters alone. A file name used as it is only loses its
// outer blanks.
INSTANTIATE_TEST_SUITE_P(Metadata, Title,
    ::testing::Values(
        TitleCase{"none", W::TitleSource::none, "a", std::nullopt, "en_US", std::nullopt},
        TitleCase{"words", W::TitleSource::newName, "x", "my-holiday__photo--2024", "en_US", "My Holiday Photo 2024"},
        TitleCase{"keeps_capitals", W::TitleSource::newName, "x", "iPhone_shots", "en_US", "iPhone Shots"},
        TitleCase{"accented", W::TitleSource::newName, "x", "\u00E9mile-zola", "en_US", "\u00C9mile Zola"},
        TitleCase{"turkish_dotted_i", W::TitleSource::newName, "x", "istanbul", "tr_TR", "\u0130stanbul"},
        TitleCase{"falls_back_to_file_name", W::TitleSource::newName, "old_name", std::nullopt, "en_US", "Old Name"},
        TitleCase{"file_name_only_trimmed", W::TitleSource::filename, "  my-photo_01 ", std::nullopt, "en_US", "my-photo_01"},
        TitleCase{"only_separators", W::TitleSource::newName, "x", "-__-", "en_US", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataWriteParams, CopyrightYear) {
    W p;
    // The tag is found with blanks inside it and in capitals, and the finished text is trimmed.
    p.copyright = "Studio {{ YEAR }} ";
    EXPECT_EQ(p.copyrightText(2024), "Studio 2024");
    p.copyright = "  Studio  ";
    EXPECT_EQ(p.copyrightText(2024), "Studio");
}

TEST(MetadataWriteParams, Json) {
    W p;
    EXPECT_EQ(Json(p).size(), 9u);
    EXPECT_EQ(Json(p).begin().key(), "titleSource");
    p.titleSource = W::TitleSource::newName;
    p.descriptionSource = W::DescriptionSource::describe;
    p.keywords = "a, b";
    p.keywordsMode = W::KeywordsMode::replace;
    p.creator = "Me";
    p.copyright = "(c) {{year}}";
    p.website = "https://example.com";
    p.date.mode = MetadataDateParams::Mode::set;
    p.location.mode = MetadataLocationParams::Mode::approximate;
    EXPECT_EQ(Json(p).get<W>(), p);

    // An unknown source and a date of the wrong type fall back to defaults, and a null creator is
    // accepted, but a number as keywords throws.
    auto odd = parseJson(R"({"titleSource":"later","date":5,"location":{"mode":"set"},"creator":null})").get<W>();
    EXPECT_EQ(odd.titleSource, W::TitleSource::none);
    EXPECT_EQ(odd.date, MetadataDateParams());
    EXPECT_EQ(odd.location.mode, MetadataLocationParams::Mode::set);
    EXPECT_THROW(parseJson(R"({"keywords":3})").get<W>(), Error);
}

TEST(MetadataValues, YearIsTakenInTheHostZone) {
    // 1 January 2024 01:00 in Tokyo is still 2023 in every zone west of +09:00; the values' own zone
    // plays no part.
    auto instant = std::chrono::sys_days{std::chrono::year{2023} / 12 / 31} + std::chrono::hours{16};
    MetadataValues v(std::nullopt, std::nullopt, instant, std::nullopt, 0, std::nullopt, TimeZone{"Asia/Tokyo"}, {});
    // The expected year is computed from the host's zone at run time, so the test does not depend
    // on where it runs.
    EXPECT_EQ(std::to_string(v.year), DateParts::of(instant, TimeZone::current()).year);
    EXPECT_EQ(DateParts::of(instant, TimeZone{"Asia/Tokyo"}).year, "2024");
}

} // namespace
