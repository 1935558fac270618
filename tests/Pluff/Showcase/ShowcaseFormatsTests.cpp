/*
 * Checks the showcase's value types and pure functions in memory: output settings, pack info,
 * manifests, projects and photo credits. The decoding tests fix which keys may be missing and
 * which make the whole value fail. The merge tests pass the result of one merge into the next, as
 * repeated exports do, to show what is kept, replaced or dropped. Several tests compare complete
 * key lists or exact orders, so a new field or another sort rule will show up here.
 */
#include "Pluff/Showcase/ShowcaseCredits.h"
#include "Pluff/Showcase/ShowcaseFormats.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

ShowcaseOutputSettings decodedSettings(const char* text) { return parseJson(text).get<ShowcaseOutputSettings>(); }

TEST(ShowcaseOutputSettings, MissingKeysTakeDefaultsAndWrongValuesFailTheWhole) {
    const ShowcaseOutputSettings defaults = decodedSettings("{}");
    EXPECT_EQ(defaults.format, ShowcaseFormat::webp);
    EXPECT_EQ(defaults.quality, 82);
    EXPECT_EQ(defaults.longEdge, 1600);
    EXPECT_FALSE(defaults.writesExtraSize);
    EXPECT_EQ(defaults.extraSize, 800);
    EXPECT_TRUE(defaults.replacesExisting);
    for (bool on : {defaults.includesShowcase, defaults.includesGallery, defaults.includesDescriptions,
                    defaults.includesAltText, defaults.includesPackManifest, defaults.includesHero})
        EXPECT_TRUE(on);
    EXPECT_EQ(defaults.heroWidth, 2800);
    // A null counts as missing and takes the default, even when other keys in the object are set.
    EXPECT_EQ(decodedSettings(R"({"quality":null,"heroWidth":3000})").quality, 82);

    // An unknown format, a string for a number and a number for a boolean. One bad value rejects
    // the whole object and doesn't fall back to its default.
    for (const char* wrong : {R"({"format":"png"})", R"({"quality":"high"})", R"({"writesExtraSize":1})"})
        EXPECT_THROW(decodedSettings(wrong), Error) << wrong;

    ShowcaseOutputSettings changed;
    changed.format = ShowcaseFormat::avif;
    changed.writesExtraSize = true;
    changed.heroWidth = 3100;
    SortedJson written = changed;
    // One key for each setting, whether changed or not. A new setting has to raise this number.
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(Json(written).get<ShowcaseOutputSettings>(), changed);
}

TEST(ShowcaseOutputSettings, ExtraSizeGoesBeforeTheExtension) {
    ShowcaseOutputSettings settings;
    settings.writesExtraSize = true;
    // The main size keeps the plain name and the extra one gets "@800" before the extension, so
    // both can stand in one folder.
    EXPECT_EQ(settings.outputs("p/showcase/p-before.webp"),
              (std::vector<ShowcaseOutput>{{1600, "p/showcase/p-before.webp", false}, {800, "p/showcase/p-before@800.webp", false}}));
    // The extra size now equals the default long edge of 1600, so a second file would add nothing
    // and is left out.
    settings.extraSize = 1600;
    EXPECT_EQ(settings.outputs("p/a.webp").size(), 1u);
    EXPECT_EQ(fileExtension(ShowcaseFormat::jpeg), "jpg");
}

struct PriceCase {
    const char* name;
    const char* text;
    // Empty when the text must be refused as a price.
    std::optional<std::string> amount;
};

class Prices : public ::testing::TestWithParam<PriceCase> {};

TEST_P(Prices, ReadDigitsWithAtMostTwoDecimals) {
    ShowcasePackInfo info;
    info.priceText = GetParam().text;
    const auto price = info.price();
    EXPECT_EQ(price ? std::optional(price->amount) : std::nullopt, GetParam().amount);
    if (price) {
        EXPECT_EQ(price->currency, "USD");
        EXPECT_FALSE(price->free);
    }
    // Being free wins over the text, so the result is "0.00" even in the cases whose text is no
    // price at all.
    info.isFree = true;
    EXPECT_EQ(info.price(), (ShowcasePrice{"0.00", "USD", true}));
}

// The amount is completed as text and not converted to a number: "7.5" gains a zero and "007"
// keeps its leading ones. Spaces and tabs around it are dropped, but a line break is refused, and
// so are digits outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Showcase, Prices,
    ::testing::Values(PriceCase{"plain", "4.99", "4.99"}, PriceCase{"spaces_around", " 12 ", "12.00"},
                      PriceCase{"tab_before", "\t9", "9.00"}, PriceCase{"one_decimal", "7.5", "7.50"},
                      PriceCase{"leading_zeros", "007", "007.00"}, PriceCase{"empty", "", std::nullopt},
                      PriceCase{"point_last", "5.", std::nullopt}, PriceCase{"point_first", ".5", std::nullopt},
                      PriceCase{"three_decimals", "5.999", std::nullopt}, PriceCase{"two_points", "1.2.3", std::nullopt},
                      PriceCase{"dollar", "$5", std::nullopt}, PriceCase{"comma", "5,00", std::nullopt},
                      PriceCase{"inner_space", "5 00", std::nullopt}, PriceCase{"line_break", "9\n", std::nullopt},
                      PriceCase{"arabic_digits", "٥", std::nullopt}, PriceCase{"free_word", "free", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowcasePackInfo, ProductPathsAndTheirCheck) {
    using Info = ShowcasePackInfo;
    // An address is cut down to its last path part, with or without a scheme. If it has no path
    // the text is returned unchanged, and so is text that isn't an address, spaces included.
    EXPECT_EQ(Info::normalizedProductPath("https://shop.example.org/packs/film-noir"), "film-noir");
    EXPECT_EQ(Info::normalizedProductPath("www.example.org/film-noir"), "film-noir");
    EXPECT_EQ(Info::normalizedProductPath("https://example.org"), "https://example.org");
    EXPECT_EQ(Info::normalizedProductPath("https://example.org/"), "https://example.org/");
    EXPECT_EQ(Info::normalizedProductPath(" film-noir "), " film-noir ");
    // Lower-case ASCII letters, digits and hyphens pass. An upper-case letter, underscore, space,
    // slash, accented letter or empty text does not.
    EXPECT_TRUE(Info::isValidProductPath("film-noir-2"));
    for (const char* bad : {"Film-Noir", "film_noir", "film noir", "", "film/noir", "fïlm"}) EXPECT_FALSE(Info::isValidProductPath(bad)) << bad;

    // The entries are sorted by id before they are joined, so the order in which the filters are
    // given doesn't change the key.
    EXPECT_EQ(filtersKey({{"b", 2, 7}, {"a", 1, 3}}), "a:1:3,b:2:7");
    EXPECT_EQ(filtersKey({}), "");
}

TEST(ShowcasePackInfo, OnlyTheProductPathMayBeMissing) {
    const auto info = parseJson(R"({"productPath":null,"priceText":"","isFree":false,"tagline":"t","description":"d",
                                    "descriptionEdited":false,"filtersKey":""})").get<ShowcasePackInfo>();
    EXPECT_EQ(info.productPath, std::nullopt);
    // Both the product path and the tagline are absent here. The path may be, so it is the tagline
    // that makes this throw.
    EXPECT_THROW(parseJson(R"({"priceText":"","isFree":false,"description":"d","descriptionEdited":false,"filtersKey":""})")
                     .get<ShowcasePackInfo>(),
                 Error);
    SortedJson written = ShowcasePackInfo{};
    // An absent path is left out of the object and not written as null.
    EXPECT_FALSE(written.contains("productPath"));
}

TEST(ShowcaseManifest, WritesSortedKeysPlainSlashesAndNoNulls) {
    ShowcaseManifest manifest;
    // The last two values are absent, which leaves the three keys counted below.
    manifest.pack = {"id-1", "Film/Noir", "film-noir", std::nullopt, std::nullopt};
    manifest.photo = {"beach.jpg", "Ana", "https://example.org/a/b"};
    manifest.settings = {ShowcaseFormat::jpeg, 80, 1600, 0.75};
    manifest.generated = "2026-03-01T09:05:30Z";
    const std::string text = prettyJSONText(manifest);
    EXPECT_NE(text.find("\"https://example.org/a/b\""), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    const Json read = parseJson(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.items()) keys.push_back(key);
    // "filters" and "pluffVersion" were never set above, yet they are written. Only optional
    // values are left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"filters", "generated", "pack", "photo", "pluffVersion", "settings"}));
    EXPECT_EQ(read["pack"].size(), 3u);
    EXPECT_EQ(read.get<ShowcaseManifest>(), manifest);

    Json withoutSlug = read;
    // Unlike the optional pack values, the slug is required, and losing it fails the whole
    // manifest.
    withoutSlug["pack"].erase("slug");
    EXPECT_THROW(withoutSlug.get<ShowcaseManifest>(), Error);
}

// The name and slug are built from the id, so they differ from the old ones in the existing copy
// and show which side a merged value came from.
ShowcaseExportedFilter exported(std::string id, std::string file, long long version = 1) {
    return {id, "Name " + id, "slug-" + id, std::move(file), version, 0};
}

TEST(ShowcaseManifest, MergeKeepsWrittenCopyAndFollowsThePack) {
    ShowcaseManifest existing;
    // This copy was written for version 3 of the filter, while the export below brings version 4.
    ShowcaseFilterCopy kept{"a", "Old A", "old-a", "old-a.webp", "Tag", "Desc", {"portraits"}, "Alt", true, 3, 0};
    ShowcaseFilterCopy gone{"z", "Z", "z", "z.webp", "T", "D", {}, "", false, 1, 0};
    existing.filters = {gone, kept};

    // "z" is not among the pack's ids, so its entry is dropped although it has copy. The exported
    // filters arrive as b, a and are put into the order of the id list.
    const auto merged = ShowcaseManifest::merging({exported("b", "b.webp"), exported("a", "a.webp", 4)}, existing, {},
                                                  {"a", "b"}, {}, {}, {}, "now", "1.0");
    ASSERT_EQ(merged.filters.size(), 2u);
    EXPECT_EQ(merged.filters[0].id, "a"); // pack order, not export order
    EXPECT_EQ(merged.filters[0].file, "a.webp");
    EXPECT_EQ(merged.filters[0].description, "Desc");
    // The version belongs to the copy and not to the image: it stays at 3 although version 4 was
    // exported, so the text can still be recognised as older than the filter.
    EXPECT_EQ(merged.filters[0].version, 3);
    EXPECT_EQ(merged.filters[1].description, "");

    ShowcaseFilterCopy newer = kept;
    newer.description = "New";
    newer.version = 4;
    ShowcaseFilterCopy stray = gone;
    stray.id = "q";
    // A run that writes only copy: no images are passed, so the file name has to come from the
    // previous manifest. "q" is not in the pack, so its copy is ignored.
    const auto rewritten = ShowcaseManifest::merging({}, merged, {{"a", newer}, {"q", stray}}, {"a", "b"}, {}, {}, {}, "now", "1.0");
    EXPECT_EQ(rewritten.filters.size(), 2u);
    EXPECT_EQ(rewritten.filters[0].description, "New");
    EXPECT_EQ(rewritten.filters[0].version, 4);
    EXPECT_EQ(rewritten.filters[0].file, "a.webp");
}

TEST(ShowcaseGallery, MergeKeepsImagesStillOnDiskAndTheirAltText) {
    // The after image is named by pack, filter and photo, the before image by the photo alone,
    // because filters can share it.
    auto entry = [](std::string photo, std::string filter, std::string alt) {
        return ShowcaseGalleryEntry{photo, "p", filter, "p-" + filter + "-" + photo + "-after.webp", photo + "-before.webp", alt};
    };
    const std::vector<ShowcaseGalleryEntry> existing{entry("sea", "warm", "Old sea"), entry("beach", "cool", "Gone"),
                                                     entry("beach", "warm", "Old beach")};
    // The file for "beach" with "cool" is missing from this set, so that old entry must disappear.
    const std::set<std::string> onDisk{"p-warm-sea-after.webp", "p-warm-beach-after.webp"};
    // The new "beach" entry has no alt text and takes over the old one. "hill" isn't in the set of
    // files on disk and is kept all the same: only existing entries are checked against it.
    const auto merged = mergeGalleryEntries(existing, {entry("beach", "warm", ""), entry("hill", "cool", "")},
                                            [&](const std::string& file) { return onDisk.contains(file); });
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].file, "p-cool-hill-after.webp");
    EXPECT_EQ(merged[1].file, "p-warm-beach-after.webp");
    EXPECT_EQ(merged[1].alt, "Old beach");
    EXPECT_EQ(merged[2].alt, "Old sea");
}

ShowcasePacksManifest::Pack packEntry(std::string id, std::string name) {
    ShowcasePacksManifest::Pack pack;
    pack.id = std::move(id);
    pack.name = std::move(name);
    // Read from the pack and not from the parameter, which has been moved from by now.
    pack.slug = pack.id;
    return pack;
}

TEST(ShowcasePacksManifest, RunsAccumulateSortedByNameThenId) {
    const auto first = ShowcasePacksManifest::merging(std::nullopt, {packEntry("a", "A"), packEntry("b", "B")},
                                                      {{"beach", "originals/beach.jpg", "beach.jpg", "", ""}}, "t1", "1.0");
    auto rerun = packEntry("b", "B");
    rerun.filterCount = 9;
    // The second run replaces "b", adds "c" and keeps "a", which it didn't export. Originals from
    // both runs are kept too, sorted by slug, so "alps" comes before "beach".
    const auto second = ShowcasePacksManifest::merging(first, {rerun, packEntry("c", "C")},
                                                       {{"alps", "originals/alps.jpg", "alps.jpg", "", ""}}, "t2", "1.1");
    ASSERT_EQ(second.packs.size(), 3u);
    EXPECT_EQ(second.packs[0].id, "a");
    EXPECT_EQ(second.packs[1].filterCount, 9);
    EXPECT_EQ(second.packs[2].id, "c");
    EXPECT_EQ(second.originals->size(), 2u);
    EXPECT_EQ(second.originals->front().slug, "alps");
    EXPECT_EQ(second.pluffVersion, "1.1");

    const auto ties = ShowcasePacksManifest::merging(std::nullopt, {packEntry("b", "Same"), packEntry("a", "Same"),
                                                                   packEntry("z", "alpine"), packEntry("y", "Zen")}, {}, "t", "");
    std::vector<std::string> order;
    for (const auto& p : ties.packs) order.push_back(p.id);
    // Equal names are ordered by id. Names are compared with upper case first, so "Zen" (y) comes
    // before "alpine" (z).
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "y", "z"}));

    // Every key is written, absent values as null, and a reader takes missing ones as absent.
    const SortedJson written = second;
    // This differs from the showcase manifest, which leaves absent values out.
    EXPECT_TRUE(written["packs"][0]["hero"].is_null());
    EXPECT_TRUE(written["packs"][0]["productPath"].is_null());
    Json trimmed = Json(written);
    trimmed["packs"][0].erase("hero");
    EXPECT_EQ(trimmed.get<ShowcasePacksManifest>().packs[0], second.packs[0]);
    // Only optional values may be missing when reading. The version is required.
    trimmed.erase("pluffVersion");
    EXPECT_THROW(trimmed.get<ShowcasePacksManifest>(), Error);
}

TEST(ShowcaseProject, ResolvesFiltersByIdThenByRecordedName) {
    const std::vector<std::pair<std::string, std::string>> current{{"new-id", "Noir"}, {"b", "Bright"}};
    // The names recorded when the project was saved, by filter id. They are the way from an old id
    // to the filter that has that name now.
    const std::map<std::string, std::string> names{{"old-id", "Noir"}, {"lost", "Gone"}};
    EXPECT_EQ(resolveFilterID("b", names, current), "b");
    // "old-id" was recorded as "Noir", and "Noir" is now "new-id".
    EXPECT_EQ(resolveFilterID("old-id", names, current), "new-id");
    // The recorded name "Gone" belongs to no current filter, and the id on the next line has no
    // recorded name at all. Neither gives a guess.
    EXPECT_EQ(resolveFilterID("lost", names, current), std::nullopt);
    EXPECT_EQ(resolveFilterID("unknown", names, current), std::nullopt);

    std::vector<ShowcaseProject::GalleryAlt> alts{{"sea", "warm", ""}, {"beach", "warm", ""}, {"sea", "cool", ""}};
    // Sorted by filter first and then by photo: cool/sea, warm/beach, warm/sea.
    sortGalleryAlts(alts);
    EXPECT_EQ(alts[0].filter, "cool");
    EXPECT_EQ(alts[1].photo, "beach");
}

TEST(ShowcaseProject, WrittenKeysAreSortedAndOptionalOnesLeftOut) {
    ShowcaseProject project;
    project.saved = "2026-03-01T09:05:30Z";
    project.galleryPhotos = {"originals/beach.jpg"};
    project.originals = {{"beach", "originals/beach.jpg", "Beach.jpg", "", ""}};
    ShowcaseProject::Pack pack;
    pack.id = "p";
    // A hero without its optional values, so the round trip below covers absent ones inside a
    // nested object too.
    pack.hero = ShowcaseProject::Hero{std::nullopt, std::nullopt, 0.5};
    project.packs = {pack};
    const Json read = parseJson(prettyJSONText(project));
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.items()) keys.push_back(key);
    // The showcase photo was never set and has no key here, while plain values that were left at
    // their defaults are written.
    EXPECT_EQ(keys, (std::vector<std::string>{"filtersPerPhoto", "galleryPhotos", "intensity", "originals", "output",
                                              "packs", "pairing", "saved", "version"}));
    EXPECT_NE(prettyJSONText(project).find("\"originals/beach.jpg\""), std::string::npos);
    EXPECT_EQ(read.get<ShowcaseProject>(), project);

    Json noFilterNames = read;
    // The list of names is required even when empty, since filters are matched by these names once
    // their ids have changed.
    noFilterNames["packs"][0].erase("filterNames");
    EXPECT_THROW(noFilterNames.get<ShowcaseProject>(), Error);
}

TEST(ShowcaseCredits, ReadsTheTableRowsThatGiveAnAddress) {
    // The lines end in CRLF, a lone CR or LF, and the last has no line end. All of these have to
    // separate rows.
    const char* text = "# Credits\r\n"
                       "| File | Title | Photographer | Source |\r"
                       "|---|---|---|---|\n"
                       "| a.jpg | | Ana | https://example.org/a |\n"
                       "| b.jpg || Ben | https://example.org/b |\n"
                       "| c.jpg | C | [Ana Ruiz](https://example.org/ana) | https://example.org/c | x | y |\n"
                       "| d.jpg | D | [Ana Ruiz | http://example.org/d |\n"
                       "| e.jpg | E | Ana [Ruiz] | https://example.org/e |\n"
                       "| f.jpg | F | Fay | HTTPS://EXAMPLE.ORG/f |\n"
                       "| g.jpg | G | Gil | www.example.org/g |\n"
                       "  | h.jpg | H | Hal | https://example.org/h |\n"
                       "| c.jpg | C2 | Cy | https://example.org/c2 |";
    const auto credits = parseShowcaseCredits(text);
    // The rows for a, c, d and e count. Left out are b, whose empty cell has no space in it, f
    // with its upper-case scheme, g without a scheme, and h, which is indented.
    EXPECT_EQ(credits.size(), 4u);
    EXPECT_EQ(credits.at("a.jpg"), (ShowcaseCredit{"Ana", "https://example.org/a"}));
    // The file appears twice and the later row wins. The extra cells in its first row do no harm.
    EXPECT_EQ(credits.at("c.jpg"), (ShowcaseCredit{"Cy", "https://example.org/c2"}));
    // The bracket is never closed, so this isn't a link and the text is kept as it stands.
    EXPECT_EQ(credits.at("d.jpg").photographer, "[Ana Ruiz");
    EXPECT_EQ(credits.at("e.jpg").photographer, "Ana [Ruiz]");
    EXPECT_TRUE(parseShowcaseCredits("| File | Title | Photographer | Source |\n|---|---|---|---|\n").empty());
}

} // namespace
} // namespace pluff
