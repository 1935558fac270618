/*
 * Builds a ShowcaseModel through ShowcaseFixture and checks what it restores, stores, counts and
 * runs. Packs, stored settings and files are put in place before f.make(), because the
 * expectations read straight after it already depend on them. Calling make() again stands for a
 * later launch: what the new model knows of earlier edits can only have come through the settings.
 * The runner tests hold back or cancel work by hand, so that the number of jobs in flight and the
 * order of completion can be checked exactly.
 */
#include "tests/Pluff/Showcase/ShowcaseModelTestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::ShowcaseFixture;

TEST(ShowcaseModelStore, RestoresWhatWasStoredAndStoresChangesAtOnce) {
    ShowcaseFixture f;
    // Added in the order C, A, B, so the default selection of "a" below shows a choice by name and
    // not by order of insertion.
    auto c = f.addPack("C", {"c1"}), a = f.addPack("A", {"a1"}), b = f.addPack("B", {"b1"});
    c->setID("c");
    a->setID("a");
    b->setID("b");
    const fs::path references = f.dir / "references";
    // Numbers in the names count as numbers: a9.png comes before a10.png, although plain text
    // order would put a10.png first. The text file in the same folder must not be picked.
    for (const char* name : {"b.jpg", "a10.png", "a9.png"}) test::writePhoto(references / name, 40, 30);
    test::writeFile(references / "notes.txt", "x");
    f.setReferenceFolder(references);
    // heroWidth is left out on purpose. A stored record with a missing key keeps the keys it has
    // and takes the default, 2800, for the rest.
    f.defaults.setValue("FilterShowcase.output", QByteArray(R"({"format":"jpeg","quality":70})"));

    auto& model = f.make();
    ASSERT_TRUE(model.showcasePhoto());
    EXPECT_EQ(model.showcasePhoto()->url.filename(), "a9.png");
    EXPECT_EQ(model.output().format, ShowcaseFormat::jpeg);
    EXPECT_EQ(model.output().heroWidth, 2800);
    EXPECT_EQ(model.selectedPackIds(), std::set<std::string>{"a"}); // nothing stored: the first pack by name
    model.setSelectedPackIds({"c", "a", "b"});
    // Read while the model is still alive, so the write must happen in the setter and not at
    // destruction.
    EXPECT_EQ(f.defaults.value("FilterShowcase.packs").toStringList(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(model.showcaseFilters().size(), 3u);

    // Deselecting unticks the pack's filters in both sets; a new model restores the selection.
    model.setPack(*b, false);
    EXPECT_FALSE(model.showcaseFilters().contains(b->effects()[0]->id()));
    EXPECT_FALSE(model.galleryFilters().contains(b->effects()[0]->id()));
    f.model.reset();
    EXPECT_EQ(f.make().selectedPackIds(), (std::set<std::string>{"a", "c"}));

    // Bytes that are not JSON at all give the full default settings instead of an error.
    f.defaults.setValue("FilterShowcase.output", QByteArray("not json"));
    EXPECT_EQ(f.make().output(), ShowcaseOutputSettings{});
}

TEST(ShowcaseModelStore, AnUndecodablePackInfoFileSurvivesTheNextEdit) {
    ShowcaseFixture f;
    auto pack = f.addPack("Film", {"Warm"});
    // Valid JSON, but tagline is a number where text is expected, so decoding into the pack info
    // records fails.
    test::writeFile(f.packInfoURL(), R"({"x": {"tagline": 1}})");
    auto& model = f.make();
    EXPECT_TRUE(model.packInfo().empty());
    model.setTagline("New", *pack);
    // The edit must not overwrite what could not be read: the old bytes move unchanged to a
    // sibling file, and the regular file then holds the new tagline.
    const fs::path setAside = f.packInfoURL().parent_path() / "pack-info-unreadable.json";
    EXPECT_EQ(test::readFile(setAside), R"({"x": {"tagline": 1}})");
    const auto stored = readJSON<std::map<std::string, ShowcasePackInfo>>(f.packInfoURL());
    EXPECT_EQ(stored->at(pack->id()).tagline, "New");
}

TEST(ShowcaseModelStore, HeroesAreReadRecordByRecord) {
    ShowcaseFixture f;
    auto film = f.addPack("Film", {"Warm"});
    const fs::path photo = f.photo("hero.jpg");
    const std::string bookmark = makeBookmark(photo).toBase64().toStdString();
    const std::string gone = makeBookmark(f.dir / "gone.jpg").toBase64().toStdString();
    // One record per case. "good" is complete apart from nothing optional, "broken" has no
    // intensity and is dropped alone, and "moved" has no filterId, which is allowed, and a
    // bookmark to a file that was never made.
    const SortedJson stored = {{"good", {{"bookmark", bookmark}, {"filterId", "f"}, {"intensity", 0.5}}},
                               {"broken", {{"bookmark", bookmark}}},
                               {"moved", {{"bookmark", gone}, {"intensity", 0.7}}}};
    f.defaults.setValue("FilterShowcase.heroes", QByteArray::fromStdString(stored.dump()));
    auto& model = f.make();
    // Two of three: a bad record costs only itself, and a photo that cannot be found costs the
    // hero its photo but not its other values.
    ASSERT_EQ(model.heroes().size(), 2u);
    EXPECT_EQ(model.heroes().at("good").photo->url, photo);
    EXPECT_EQ(model.heroes().at("good").intensity, 0.5);
    EXPECT_FALSE(model.heroes().at("moved").photo);
    // The photo that did not resolve keeps its stored bookmark for a later launch.
    const Json rewritten = parseJson(f.defaults.value("FilterShowcase.heroes").toByteArray().toStdString());
    EXPECT_EQ(rewritten["moved"]["bookmark"], gone);
    EXPECT_FALSE(rewritten.contains("broken"));
}

TEST(ShowcaseModelPacks, SlugsTitlesAndSummaries) {
    ShowcaseFixture f;
    auto film1 = f.addPack("Film", {"A", "B", "C"}), film2 = f.addPack("Film", {}), film3 = f.addPack("Film 2", {});
    // Fixed ids let the selections further down name the packs.
    film1->setID("1");
    film2->setID("2");
    film3->setID("3");
    auto motley = f.addPack("Mötley's Café", {});
    auto& model = f.make();
    EXPECT_EQ(model.slug(*film1), "film");
    // The second pack called Film gets the suffix -2. The pack called "Film 2" would by itself
    // also be film-2, which is now taken, so it becomes film-2-2.
    EXPECT_EQ(model.slug(*film2), "film-2");
    EXPECT_EQ(model.slug(*film3), "film-2-2");
    // Accents are reduced to their base letters, the apostrophe vanishes without a hyphen, and the
    // space becomes one.
    EXPECT_EQ(model.slug(*motley), "motleys-cafe");

    model.setSelectedPackIds({});
    EXPECT_EQ(model.packsMenuTitle(), "No Packs");
    model.setSelectedPackIds({"1"});
    EXPECT_EQ(model.packsMenuTitle(), "Film");
    // The three filters are those of the only selected pack. Zero takes the plural.
    EXPECT_EQ(model.gallerySummary(), "0 images from 0 photos and 3 filters");
    model.setPairing(ShowcasePairing::everyCombination);
    // Four paths give two photos: the repeated a.jpg counts once and the text file is left out.
    // With every combination that makes 2 x 3 = 6 images.
    model.addGalleryPhotos({f.photo("a.jpg"), f.photo("b.jpg"), f.photo("a.jpg"), f.dir / "notes.txt"});
    EXPECT_EQ(model.gallerySummary(), "6 images from 2 photos and 3 filters");
    model.setGalleryFilters({film1->effects()[0]->id()});
    model.removeGalleryPhoto(f.photo("b.jpg"));
    // One photo and one filter give one image, and each of the three nouns turns singular by its
    // own count.
    EXPECT_EQ(model.gallerySummary(), "1 image from 1 photo and 1 filter");
    model.setSelectedPackIds({"1", "2", "3"});
    EXPECT_EQ(model.packsMenuTitle(), "3 Packs");
}

TEST(ShowcaseModelProgress, ReportsTheStageAndTheWholeRun) {
    ShowcaseFixture f;
    auto& model = f.make();
    model.setStagesInRun({ShowcaseStage::showcaseImages, ShowcaseStage::galleryImages, ShowcaseStage::heroImages,
                          ShowcaseStage::packDescriptions});
    // Each stage is an equal share of the run, whatever its number of items. One finished stage
    // plus 7/40 of the second gives (1 + 0.175) / 4 = 0.29375.
    model.reportProgress(ShowcaseStage::galleryImages, 7, 40);
    EXPECT_EQ(model.status(), "Gallery images: 7 of 40 (step 2 of 4)");
    EXPECT_DOUBLE_EQ(model.fraction(), (1 + 7.0 / 40) / 4);
    // A stage with no items must not divide by zero. It adds nothing, leaving the two stages
    // before it: 2 / 4.
    model.reportProgress(ShowcaseStage::heroImages, 0, 0);
    EXPECT_DOUBLE_EQ(model.fraction(), 2.0 / 4);
    // altText is not among the stages of this run, and it is then reported as step 1.
    model.reportProgress(ShowcaseStage::altText, 1, 2);
    EXPECT_EQ(model.status(), "Gallery alt text: 1 of 2 (step 1 of 4)");
}

TEST(ShowcaseModelRunner, AtMostTheLimitRunAndNoneStartsAfterTheFlag) {
    ShowcaseFixture f;
    auto& model = f.make();
    bool finished = false;
    // With no items the start function must not be called, yet the end must still be reported, and
    // before the call returns.
    model.forEachBounded(0, 2, [](std::size_t, ShowcaseModel::Done) { ADD_FAILURE(); }, [&] { finished = true; });
    EXPECT_TRUE(finished);

    // Each Done kept here stands for a job that has not finished, so the size of this vector is
    // the number in flight.
    std::vector<ShowcaseModel::Done> running;
    std::vector<std::size_t> started;
    std::size_t most = 0;
    finished = false;
    model.forEachBounded(
        5, 2,
        [&](std::size_t i, ShowcaseModel::Done done) {
            started.push_back(i);
            running.push_back(std::move(done));
            most = std::max(most, running.size());
        },
        [&] { finished = true; });
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    // Taken out of the vector before the call, because calling it starts item 2, which pushes into
    // the same vector and could move or invalidate the element being run.
    auto first = std::move(running.front());
    running.erase(running.begin());
    first();
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2}));
    // Items 1 and 2 are still in flight and 3 and 4 have not started. After the flag the two must
    // drain and end the run without starting another, so started stays at 3.
    model.cancel();
    while (!running.empty()) {
        auto done = std::move(running.front());
        running.erase(running.begin());
        done();
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(started.size(), 3u);
    EXPECT_EQ(most, 2u);
}

TEST(ShowcaseModelRunner, RenderWithNothingQueuedOrEverythingCancelled) {
    ShowcaseFixture f;
    auto pack = f.addPack("Film", {"Warm"});
    auto& model = f.make();
    std::optional<std::set<std::string>> finished;
    model.render({}, ShowcaseStage::showcaseImages, f.dir / "out", [&](std::set<std::string> files) { finished = files; });
    // The answer is awaited through the event loop, so the test does not depend on whether render
    // calls back at once or later.
    ASSERT_TRUE(test::runEventsUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(finished->empty());

    std::vector<ShowcaseJob> jobs;
    for (int i = 0; i < 6; ++i)
        jobs.push_back({{pack->effects()[0], 1, f.photo("p.jpg"), "p"}, {{100, "p/" + std::to_string(i) + ".webp", false}},
                        std::to_string(i) + ".webp", std::nullopt});
    model.setStagesInRun({ShowcaseStage::galleryImages});
    // Cancelled before render is called: the jobs are still counted through to 6 of 6, but no file
    // is reported and not even the output folder is made.
    model.cancel();
    // Without this the wait below would end at once on the answer of the first render.
    finished.reset();
    model.render(jobs, ShowcaseStage::galleryImages, f.dir / "out", [&](std::set<std::string> files) { finished = files; });
    ASSERT_TRUE(test::runEventsUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(finished->empty());
    EXPECT_EQ(model.status(), "Gallery images: 6 of 6 (step 1 of 1)");
    EXPECT_FALSE(fs::exists(f.dir / "out"));
}

} // namespace
} // namespace pluff
