/*
 * Checks the functions that turn photos and filters into gallery pairs, turn pairs into render
 * jobs, and order or compare the records. No model and no image files are involved: the photos are
 * bare paths, and the filters come from packs made in memory. Pairs and jobs are flattened to
 * short texts, so one comparison covers both the content and the order of a whole list.
 */
#include "Pluff/Showcase/ShowcaseRecords.h"

#include "Pluff/Runtime/FileHelpers.h"

#include "tests/Pluff/Showcase/ShowcaseTestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

ShowcasePhoto photo(const char* path) { return {path, std::nullopt, std::nullopt}; }

// Filters with the ids a to e, given in the order asked.
std::vector<ShowcaseFilterRef> filtersWithIDs(const std::string& ids) {
    // Every effect has the same name, so only the ids set below can influence an order.
    auto pack = test::makePack("P", std::vector<std::string>(ids.size(), "F"));
    std::vector<ShowcaseFilterRef> refs;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        pack->effects()[i]->setID(std::string(1, ids[i]));
        refs.push_back(test::filterRef(pack, i, "p", std::string(1, ids[i])));
    }
    return refs;
}

// Writes each pair as "photo:filter id", in the order dealt.
std::vector<std::string> dealt(const std::vector<ShowcaseGalleryPair>& pairs) {
    std::vector<std::string> text;
    for (const auto& pair : pairs) text.push_back(pair.photo.url.string() + ":" + pair.filter.id());
    return text;
}

using Texts = std::vector<std::string>;

TEST(ShowcasePairing, SpreadDealsTheShuffledFiltersOverThePhotos) {
    // Sorted by id, the shuffle seeded from "pluff-filter-showcase" gives c, d, a, e, b.
    const auto photos3 = std::vector{photo("1"), photo("2"), photo("3")};
    // Three photos with two filters each make six places for five filters, so the deal wraps round
    // and c comes up again for the last place.
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::spread, photos3, filtersWithIDs("abcde"), 2)),
              (Texts{"1:c", "1:d", "2:a", "2:e", "3:b", "3:c"}));
    const auto photos2 = std::vector{photo("1"), photo("2")};
    // One filter per photo would use only two of five. No filter is left out, so the count per
    // photo rises and the first photo takes the odd one: 3 + 2.
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::spread, photos2, filtersWithIDs("abcde"), 1)),
              (Texts{"1:c", "1:d", "1:a", "2:e", "2:b"}));
    // The same ids in another order give the same deal, because they are sorted before the
    // shuffle.
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::spread, photos2, filtersWithIDs("ebdac"), 1)),
              (Texts{"1:c", "1:d", "1:a", "2:e", "2:b"}));
    // Five per photo are asked for but only two exist. A photo does not get the same filter twice,
    // so the result is two pairs.
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::spread, {photo("1")}, filtersWithIDs("ab"), 5)).size(), 2u);
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::spread, photos3, filtersWithIDs("a"), 3)), (Texts{"1:a", "2:a", "3:a"}));
    EXPECT_TRUE(galleryPairs(ShowcasePairing::spread, {}, filtersWithIDs("a"), 3).empty());
}

TEST(ShowcasePairing, EveryCombinationKeepsTheGivenOrder) {
    // The last argument, 1 filter per photo, has no effect here: 2 photos x 3 filters = 6 pairs,
    // unsorted and unshuffled.
    EXPECT_EQ(dealt(galleryPairs(ShowcasePairing::everyCombination, {photo("1"), photo("2")}, filtersWithIDs("cab"), 1)),
              (Texts{"1:c", "1:a", "1:b", "2:c", "2:a", "2:b"}));
}

TEST(ShowcaseJobs, EachPhotosBeforeImageComesOncePerPackFolderAheadOfItsAfterImages) {
    auto refs = filtersWithIDs("abc");
    auto other = test::makePack("Q", {"G"});
    refs.push_back(test::filterRef(other, 0, "q", "g"));
    ShowcaseOutputSettings settings;
    settings.format = ShowcaseFormat::jpeg;
    // The beach photo is used by packs p and q, so it needs a before image in both folders. Four
    // pairs and three before images make seven jobs.
    const std::vector<ShowcaseGalleryPair> pairs{{photo("/x/Beach.jpg"), refs[0]}, {photo("/x/Beach.jpg"), refs[1]},
                                                 {photo("/x/Beach.jpg"), refs[3]}, {photo("/x/Hill.png"), refs[2]}};
    // Only the beach photo has a name in the map. The hill photo falls back to its own file name
    // in lower case.
    const auto jobs = galleryJobs(pairs, {{"/x/Beach.jpg", "beach"}}, settings);
    Texts paths;
    // The manifest name is appended only where a job has one, so the expected texts also show that
    // before images have none.
    for (const auto& job : jobs) paths.push_back(job.outputs.front().path + (job.manifestFile ? " " + *job.manifestFile : ""));
    EXPECT_EQ(paths, (Texts{"p/gallery/beach-before.jpg", "p/gallery/p-a-beach-after.jpg p-a-beach-after.jpg",
                            "p/gallery/p-b-beach-after.jpg p-b-beach-after.jpg", "q/gallery/beach-before.jpg",
                            "q/gallery/q-g-beach-after.jpg q-g-beach-after.jpg", "p/gallery/hill-before.jpg",
                            "p/gallery/p-c-hill-after.jpg p-c-hill-after.jpg"}));
    EXPECT_EQ(jobs[0].look.effect, nullptr);
    EXPECT_EQ(jobs[1].look.intensity, 1.0);

    // One photo and three filters: four jobs, the before job first.
    const auto one = galleryJobs(galleryPairs(ShowcasePairing::everyCombination, {photo("/x/a.jpg")}, filtersWithIDs("abc"), 3),
                                 {}, settings);
    ASSERT_EQ(one.size(), 4u);
    EXPECT_FALSE(one[0].filter.has_value());
}

TEST(ShowcaseRecords, ModesOrdersAndEquality) {
    EXPECT_EQ(showcaseMode("hero"), ShowcaseMode::hero);
    // The match is exact: a capital letter or empty text gives no mode.
    EXPECT_EQ(showcaseMode("Hero"), std::nullopt);
    EXPECT_EQ(showcaseMode(""), std::nullopt);
    EXPECT_EQ(label(ShowcaseStage::altText), "Gallery alt text");

    // Letter case is ignored and digits compare by value, so a9 precedes a10 and both precede
    // IMG_2. Byte order would put IMG_10 first.
    std::vector<std::filesystem::path> files{"/f/IMG_10.jpg", "/f/IMG_2.jpg", "/f/a10.png", "/f/a9.png"};
    sortPhotoFiles(files);
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/f/a9.png", "/f/a10.png", "/f/IMG_2.jpg", "/f/IMG_10.jpg"}));

    std::vector<std::shared_ptr<PluffPack>> packs{test::makePack("B", {}), test::makePack("A", {}), test::makePack("A", {})};
    // B has the lowest id and still ends up last: the name decides, and the id only separates the
    // two packs called A.
    packs[0]->setID("1");
    packs[1]->setID("3");
    packs[2]->setID("2");
    sortPacks(packs);
    EXPECT_EQ(packs[0]->id(), "2");
    EXPECT_EQ(packs[2]->id(), "1");

    ShowcasePhoto bare = photo("/p.jpg");
    ShowcasePhoto withBookmark = bare;
    withBookmark.bookmark = QByteArray("/p.jpg");
    // The path is the same, so the bookmark alone makes the two photos differ.
    EXPECT_NE(bare, withBookmark);
    EXPECT_EQ(bare, photo("/p.jpg"));
    EXPECT_EQ(ShowcaseHero{}, (ShowcaseHero{std::nullopt, std::nullopt, 1.0}));
}

} // namespace
} // namespace pluff
