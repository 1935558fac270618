/*
 * Drives a ShowcaseModel through whole runs against a scratch folder and a test server, then reads
 * back the images, manifests and project file it wrote. Runs are asynchronous: a command starts
 * one, waitForRun waits for its end, and only then do the final status, issues and files mean
 * anything. Tests that reopen a project use a second fixture with its own packs, as another
 * computer would have, so the stored choices must be matched by id or by name. The describe-all
 * tests hold back a server answer to look at a run halfway through.
 */
#include "tests/Pluff/Showcase/ShowcaseModelTestSupport.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using test::ShowcaseFixture;

struct Export : ShowcaseFixture {
    // The scratch folder belongs to the base class, which is constructed before this member, so it
    // can be used in the initialiser.
    fs::path out = dir / "export";
    std::shared_ptr<PluffPack> film, mono;

    Export() {
        film = addPack("Film", {"Warm", "Cool"});
        mono = addPack("Mono Tones", {"Silver", "Ink"});
    }
    // Sets up a model that can export at once: both packs, one landscape showcase photo, a square
    // and a portrait gallery photo, and a long edge of 120 to keep the images small. Heroes are
    // off, and the hero test turns them on itself.
    ShowcaseModel& ready(ShowcaseFormat format = ShowcaseFormat::webp) {
        auto& m = make();
        m.setSelectedPackIds({film->id(), mono->id()});
        m.setShowcasePhoto(ShowcasePhoto::fromFile(photo("Beach.jpg", 360, 240)));
        m.addGalleryPhotos({photo("Hill.jpg", 300, 300), photo("Lake.png", 240, 360)});
        ShowcaseOutputSettings output;
        output.format = format;
        output.longEdge = 120;
        output.includesHero = false;
        m.setOutput(output);
        m.setDestination(out);
        return m;
    }
    // True means only that the run came to an end, not that it succeeded. With a blocked
    // destination this returns true while statusIsFailure() is true as well.
    bool run(ShowcaseModel& m) {
        m.exportShowcase();
        return waitForRun();
    }
};

PixelSize sizeOf(const fs::path& path) { return Image::probe(path).size; }

TEST(ShowcaseExport, WritesImagesManifestsAndThePacksFileThatAnotherModelReopens) {
    Export f;
    auto& model = f.ready();
    ASSERT_TRUE(f.run(model));
    EXPECT_TRUE(model.issues().empty()) << model.issues().front();
    // The count is one per filter, two packs with two filters each, and leaves out the before
    // images. Searching backwards from position 0 makes rfind a prefix test.
    EXPECT_EQ(model.status().rfind("Finished: 4 showcase images, ", 0), 0u) << model.status();
    EXPECT_DOUBLE_EQ(model.fraction(), 1.0);

    // 360x240 with a long edge of 120 becomes 120x80. The before image is shared by the pack's
    // filters, so its name has the pack slug but no filter slug.
    EXPECT_EQ(sizeOf(f.out / "film/showcase/film-before.webp"), (PixelSize{120, 80}));
    EXPECT_EQ(sizeOf(f.out / "film/showcase/film-warm-after.webp"), (PixelSize{120, 80}));
    EXPECT_EQ(sizeOf(f.out / "mono-tones/showcase/mono-tones-ink-after.webp"), (PixelSize{120, 80}));
    const auto gallery = readJSON<std::vector<ShowcaseGalleryEntry>>(f.out / "film/gallery/manifest.json");
    ASSERT_TRUE(gallery && !gallery->empty());
    for (const auto& entry : *gallery) {
        // Only an upper bound holds for every entry, since the width depends on the photo's shape:
        // the 240x360 portrait comes out 80 wide and 120 high.
        EXPECT_EQ(sizeOf(f.out / "film/gallery" / entry.file).width <= 120, true);
        EXPECT_EQ(entry.alt, "A photo with the look.");
    }
    const auto showcase = readJSON<ShowcaseManifest>(f.out / "film/showcase/manifest.json");
    ASSERT_TRUE(showcase);
    ASSERT_EQ(showcase->filters.size(), 2u);
    EXPECT_EQ(showcase->filters[0].description, "Warm and soft.");
    EXPECT_EQ(showcase->photo.file, "Beach.jpg");
    const auto packs = readJSON<ShowcasePacksManifest>(f.out / "packs.json");
    ASSERT_TRUE(packs);
    ASSERT_EQ(packs->packs.size(), 2u);
    EXPECT_EQ(packs->packs[0].name, "Film");
    EXPECT_EQ(packs->packs[0].before, "film/showcase/film-before.webp");
    EXPECT_EQ(packs->packs[1].tagline, "A pack");
    // One showcase photo and two gallery photos.
    EXPECT_EQ(packs->originals->size(), 3u);

    // Hand-written copy survives the next export.
    ShowcaseFilterRef warm = model.filterRefs(*f.film)[0];
    model.setFilterDescription(warm, "Written by hand.");
    ASSERT_TRUE(f.run(model));
    // The count runs over both exports: four filters were asked for in the first, and the second
    // must add nothing, neither for the edited filter nor for the other three.
    EXPECT_EQ(f.requestsWithRequired(4), 4u) << "copy written before was asked for again";
    EXPECT_EQ(readJSON<ShowcaseManifest>(f.out / "film/showcase/manifest.json")->filters[0].description, "Written by hand.");

    // Another model opening the folder shows the same choices.
    ShowcaseFixture other;
    // These packs stand in for the same ones installed elsewhere. Looking up the description by
    // the first fixture's warm.id() further down relies on the copies keeping their filter ids.
    auto film = other.makePackLike(f.film), mono = other.makePackLike(f.mono);
    auto& reopened = other.make();
    reopened.openProject(f.out / "showcase-project.json");
    EXPECT_EQ(reopened.selectedPackIds(), (std::set<std::string>{film->id(), mono->id()}));
    EXPECT_EQ(reopened.galleryPhotos().size(), 2u);
    ASSERT_TRUE(reopened.showcasePhoto());
    EXPECT_EQ(reopened.showcasePhoto()->name(), "Beach.jpg");
    EXPECT_EQ(reopened.description(warm.id()), "Written by hand.");
    EXPECT_EQ(reopened.output().longEdge, 120);
    EXPECT_EQ(reopened.status(), "Opened export.");
}

// regression: copy written before the export was counted as "0 descriptions", and an export that
// wrote nothing ("Not a directory" for every image) ended as a normal finish.
TEST(ShowcaseExport, TheSummaryCountsTheManifestsCopyAndATotalFailureSaysWhy) {
    Export f;
    auto& model = f.ready();
    // The copy is written in a run of its own, so the export finds all of it done. The summary
    // must still say 4, for two packs with two filters each.
    model.describeTickedFilters();
    ASSERT_TRUE(f.waitForRun());
    ASSERT_TRUE(f.run(model));
    EXPECT_NE(model.status().find(", 4 descriptions"), std::string::npos) << model.status();
    EXPECT_FALSE(model.statusIsFailure());

    // A plain file at the destination path makes it impossible to create folders below it, so no
    // image can be written.
    test::writeFile(f.dir / "blocked", "a file where the folder should be");
    model.setDestination(f.dir / "blocked");
    ASSERT_TRUE(f.run(model));
    EXPECT_TRUE(model.statusIsFailure());
    EXPECT_EQ(model.status().rfind("The export failed: ", 0), 0u) << model.status();
    ASSERT_FALSE(model.issues().empty());
    // The status must quote one of the listed issues word for word. Any of them will do, so the
    // test doesn't depend on the order in which issues are collected.
    EXPECT_TRUE(std::any_of(model.issues().begin(), model.issues().end(),
                            [&](const std::string& issue) { return model.status().find(issue) != std::string::npos; }))
        << "the first image's reason: " << model.status();
}

TEST(ShowcaseExport, PacksFileAloneAndStagesWithoutAKey) {
    Export f;
    // Set before ready() builds the model, so the whole run sees no key.
    f.noKey = true;
    auto& model = f.ready();
    ASSERT_TRUE(f.run(model));
    // Three stages are skipped for the same reason, yet the issue is listed once and not once per
    // stage.
    EXPECT_EQ(std::count(model.issues().begin(), model.issues().end(), "Add your Claude API key in the Look Assistant"), 1);
    EXPECT_NE(model.status().find(" Skipped descriptions (no API key), pack descriptions (no API key), alt text (no API key)."),
              std::string::npos)
        << model.status();
    EXPECT_TRUE(f.server.requests().empty());

    // Settings start with every part included. Clearing these five leaves the pack manifest as the
    // only thing to write.
    ShowcaseOutputSettings only;
    only.includesShowcase = only.includesGallery = only.includesDescriptions = only.includesAltText = only.includesHero = false;
    model.setOutput(only);
    model.setSelectedPackIds({f.film->id()});
    ASSERT_TRUE(f.run(model));
    // With one pack selected the noun is singular, and a missing price or product path is
    // mentioned without making the run fail.
    EXPECT_EQ(model.status(), "Finished: packs.json with 1 pack. No price for Film. No product path for Film.");
}

TEST(ShowcaseExport, CancelInTheGalleryStageStillSavesTheProject) {
    Export f;
    auto& model = f.ready();
    // Without a context object the lambda is called directly from the signal, so the cancel
    // arrives while the gallery stage is still working.
    QObject::connect(&model, &ShowcaseModel::changed, [&] {
        if (model.status().starts_with("Gallery images:")) model.cancel();
    });
    ASSERT_TRUE(f.run(model));
    EXPECT_EQ(model.status(), "Cancelled");
    // A fraction below 1 shows that the run really stopped early, while the project file was still
    // saved.
    EXPECT_LT(model.fraction(), 1.0);
    EXPECT_TRUE(fs::exists(f.out / "showcase-project.json"));
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(ShowcaseExport, HeroesAreNeverEnlargedAndJPEGFilesEndInJpg) {
    Export f;
    auto& model = f.ready(ShowcaseFormat::jpeg);
    // Starts from the model's own settings to keep the JPEG format, then leaves heroes as the only
    // images to make.
    ShowcaseOutputSettings output = model.output();
    output.includesShowcase = output.includesGallery = output.includesDescriptions = output.includesAltText = false;
    output.includesHero = true;
    model.setOutput(output);
    // 1800 is below the default hero width of 2800, so the photo keeps its 1800x900 and the status
    // says why.
    model.setHeroPhoto(ShowcasePhoto::fromFile(f.photo("Wide.jpg", 1800, 900)), *f.film);
    // Index 1 is "Cool", which gives the "cool" in the after file's name. The Mono pack gets no
    // hero photo, hence a single comparison.
    model.setHeroFilter(f.film->effects()[1]->id(), *f.film);
    ASSERT_TRUE(f.run(model));
    EXPECT_NE(model.status().find("1 hero comparison"), std::string::npos) << model.status();
    EXPECT_NE(model.status().find("The hero photo for Film is only 1800px wide, so it wasn't enlarged to 2800px."),
              std::string::npos);
    const auto hero = readJSON<ShowcaseHeroManifest>(f.out / "film/hero/manifest.json");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->after, "film-hero-cool-after.jpg");
    EXPECT_EQ(hero->format, ShowcaseFormat::jpeg);
    EXPECT_EQ(hero->width, 1800);
    EXPECT_EQ(sizeOf(f.out / "film/hero/film-hero-before.jpg"), (PixelSize{1800, 900}));
}

TEST(ShowcaseDescriptions, PackCopyIsSampledEvenlyOverItsFilters) {
    ShowcaseFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("F" + std::to_string(i));
    auto pack = f.addPack("Ten", names);
    auto& model = f.make();
    model.setShowcasePhoto(ShowcasePhoto::fromFile(f.photo("p.jpg", 64, 48)));
    model.describePack(*pack);
    // An empty set of packs being described would also hold before anything had started, so a
    // request must have arrived too.
    ASSERT_TRUE(test::runEventsUntil([&] { return model.describingPacks().empty() && !f.server.requests().empty(); }));
    const auto content = parseJSONValue(f.server.requests().back().body.toStdString())["messages"][0]["content"];
    std::vector<std::string> sampled;
    // Each sampled filter is introduced by a text block such as "With F0:". Other blocks in the
    // message are passed over.
    for (const auto& block : content)
        if (block["type"] == "text" && block["text"].get<std::string>().starts_with("With "))
            sampled.push_back(block["text"]);
    // Six of the ten filters are sent, at i * 10 / 6 rounded down: 0, 1, 3, 5, 6 and 8.
    EXPECT_EQ(sampled, (std::vector<std::string>{"With F0:", "With F1:", "With F3:", "With F5:", "With F6:", "With F8:"}));
    EXPECT_EQ(model.packInfo(*pack).tagline, "A pack");
    // The key stored with the copy equals the key of the filters as they are now, which ties the
    // text to the filters it was written for.
    EXPECT_EQ(model.packInfo(*pack).filtersKey, model.filtersKey(*pack));
}

TEST(ShowcaseDescriptions, DescribeAllSummarisesAndSkipsHandEditedCopy) {
    ShowcaseFixture f;
    auto pack = f.addPack("Film", {"A", "B", "C"});
    auto& model = f.make();
    model.setShowcasePhoto(ShowcasePhoto::fromFile(f.photo("p.jpg", 64, 48)));
    // Copy set by hand takes filter C out of the run, so the total below is 2 and not 3.
    model.setFilterDescription(model.filterRefs(*pack)[2], "Mine.");
    model.describeTickedFilters();
    // Checked before any events are processed: the command sets the progress text before it
    // returns.
    EXPECT_EQ(model.status(), "Describing 0 of 2…");
    ASSERT_TRUE(f.waitForRun());
    EXPECT_EQ(model.status(), "Wrote 2 descriptions. Export to save them to manifest.json.");
    EXPECT_EQ(f.requestsWithRequired(4), 2u);
    // Nothing is left to write, so the command answers in the status straight away and no run has
    // to be waited for.
    model.describeTickedFilters();
    EXPECT_EQ(model.status(), "All the ticked filters have up-to-date descriptions");
}

// Both describe-all commands count alike: a failed item counts as done and failed, the progress
// moves with each item, and a cancel ends the run as "Cancelled" whatever was written.
struct DescribeAllCase {
    // Becomes the end of the generated test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
    // Chooses the command: pack copy when true, filter copy when false.
    bool packs;
    bool cancel;
    // The whole status expected once the run has ended.
    const char* summary;
};
class DescribeAll : public ::testing::TestWithParam<DescribeAllCase> {};

TEST_P(DescribeAll, CountsEachItemAndSaysHowItEnded) {
    ShowcaseFixture f;
    auto film = f.addPack("Film", {"A", "B"});
    auto mono = f.addPack("Mono", {"C"});
    auto& model = f.make();
    model.setShowcasePhoto(ShowcasePhoto::fromFile(f.photo("p.jpg", 64, 48)));
    // The filter copy run has two filters to write for, the pack copy run two packs.
    model.setPack(*film, true);
    // Mono is unticked for the filter copy run, because its filter C would make three items. Both
    // variants can then expect "of 2".
    model.setPack(*mono, GetParam().packs);
    // The first request is refused, the second held until the test answers it.
    int asked = 0;
    // Returning no response keeps the request open. That makes the halfway state stable: the run
    // can't pass "1 of 2" until the test answers or cancels.
    f.server.setResponder([&](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        if (asked++ > 0) return std::nullopt;
        test::HttpResponse refused;
        refused.status = 400;
        refused.body = R"({"type":"error","error":{"type":"invalid_request_error","message":"No."}})";
        return refused;
    });
    GetParam().packs ? model.describeSelectedPacks() : model.describeTickedFilters();
    ASSERT_TRUE(model.isExporting());
    EXPECT_EQ(model.status(), "Describing 0 of 2…");
    ASSERT_TRUE(test::runEventsUntil([&] { return model.status() == "Describing 1 of 2…"; }));
    // The only item done so far is the refused one, so a failure moves the progress as a success
    // does: 1 / 2.
    EXPECT_DOUBLE_EQ(model.fraction(), 0.5);
    // The second request must have reached the server before it is released below, because the
    // answer is built from the latest request.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.server.heldCount() == 1; }));
    if (GetParam().cancel)
        model.cancel();
    else
        f.server.releaseHeld(test::copywriterAnswer(f.server.requests().back()).value());
    ASSERT_TRUE(f.waitForRun());
    EXPECT_EQ(model.status(), GetParam().summary);
}

// In the cancelled cases one item has already failed by then, yet the status is plain "Cancelled"
// without any counts.
INSTANTIATE_TEST_SUITE_P(
    ShowcaseDescriptions, DescribeAll,
    ::testing::Values(DescribeAllCase{"filter_copy", false, false, "Wrote 1 description, 1 failed. Export to save them to manifest.json."},
                      DescribeAllCase{"pack_copy", true, false, "Wrote 1 pack description, 1 failed."},
                      DescribeAllCase{"filter_copy_cancelled", false, true, "Cancelled"},
                      DescribeAllCase{"pack_copy_cancelled", true, true, "Cancelled"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Projects

struct Project : Export {
    // Returns a model whose project file is already on disk. The wait is checked with EXPECT
    // because ASSERT can be used only in functions that return void.
    ShowcaseModel& saved() {
        auto& m = ready();
        m.saveProject();
        EXPECT_TRUE(waitForRun());
        return m;
    }
};

TEST(ShowcaseProjects, SavingTwiceChangesOnlyTheTimeAndCopiesEachPhotoOnce) {
    Project f;
    auto& model = f.ready();
    // Beach.jpg is now both the showcase photo and a gallery photo, and must still be copied once.
    model.addGalleryPhotos({f.photo("Beach.jpg")});
    model.addGalleryPhotos({f.dir / "other" / "beach.jpeg"}); // not there yet: skipped below
    test::writePhoto(f.dir / "other/beach.jpeg", 50, 40);
    model.addGalleryPhotos({f.dir / "other" / "beach.jpeg"});
    model.saveProject();
    ASSERT_TRUE(f.waitForRun());
    EXPECT_EQ(model.status(), "Saved showcase-project.json.");
    auto first = readJSON<ShowcaseProject>(f.out / "showcase-project.json");
    ASSERT_TRUE(first);
    std::vector<std::string> files;
    for (const auto& original : first->originals) files.push_back(original.file);
    // The showcase photo comes first, then the gallery in order. The second file called beach gets
    // a number because "beach" is taken, and keeps its own .jpeg extension.
    EXPECT_EQ(files, (std::vector<std::string>{"originals/beach.jpg", "originals/hill.jpg", "originals/lake.png",
                                               "originals/beach2.jpeg"}));
    EXPECT_EQ(first->showcasePhoto, "originals/beach.jpg");
    // Hill and Lake are entries 0 and 1. The repeated Beach is entry 2 and points to the copy the
    // showcase photo uses.
    EXPECT_EQ(first->galleryPhotos[2], "originals/beach.jpg");

    model.saveProject();
    ASSERT_TRUE(f.waitForRun());
    auto second = readJSON<ShowcaseProject>(f.out / "showcase-project.json");
    // The time is the one field allowed to differ. With it made equal, comparing the whole structs
    // covers everything else.
    second->saved = first->saved;
    EXPECT_EQ(*second, *first);
}

TEST(ShowcaseProjects, OpeningFollowsPacksAndFiltersByIdThenName) {
    Project f;
    auto& model = f.saved();
    const auto warm = model.filterRefs(*f.film)[0];
    model.setFilterDescription(warm, "Kept.");
    model.setHeroFilter(warm.id(), *f.film);
    model.setShowcaseFilters({warm.id()});
    model.saveProject();
    ASSERT_TRUE(f.waitForRun());
    // Removes one copied original, so reopening has to report one issue and keep the other gallery
    // photo.
    fs::remove(f.out / "originals/lake.png");

    // Here the film pack was renamed (same id) and the mono pack rebuilt (new id, same name), and
    // the warm filter got a new id with its old name.
    ShowcaseFixture other;
    auto film = other.addPack("Film Stock", {"Warm", "Cool"});
    // Gives the renamed pack the stored id, so it can be found by id although its name no longer
    // matches.
    film->setID(f.film->id());
    film->effects()[0]->setID("warm-rebuilt");
    auto mono = other.addPack("Mono Tones", {"Silver"});
    auto& reopened = other.make();
    reopened.openProjectFolder(f.out);
    EXPECT_EQ(reopened.selectedPackIds(), (std::set<std::string>{film->id(), mono->id()}));
    // The copy, the ticked filter and the hero filter were all stored under the old id, and each
    // must now be found under the new one.
    EXPECT_EQ(reopened.description("warm-rebuilt"), "Kept.");
    EXPECT_TRUE(reopened.showcaseFilters().contains("warm-rebuilt"));
    EXPECT_EQ(reopened.hero(*film).filterId, "warm-rebuilt");
    EXPECT_EQ(reopened.issues(), std::vector<std::string>{"Couldn't find originals/lake.png."});
    EXPECT_EQ(reopened.galleryPhotos().size(), 1u);
    EXPECT_EQ(reopened.status(), "Opened export.");
    // regression: the pack matched by its name was still listed as not installed.
    for (const auto& notice : reopened.projectNotices())
        EXPECT_EQ(notice.find("isn't installed"), std::string::npos) << notice;
}

TEST(ShowcaseProjects, NewerOrMissingProjectsLeaveTheModelAlone) {
    Project f;
    f.saved();
    ShowcaseFixture other;
    other.addPack("Unrelated", {"X"});
    auto& reopened = other.make();
    // Goes through JSON so that the version alone can be changed while the rest stays a valid
    // project.
    Json project = Json(SortedJson(*readJSON<ShowcaseProject>(f.out / "showcase-project.json")));
    project["version"] = 2;
    test::writeFile(f.out / "showcase-project.json", project.dump());
    const auto before = reopened.selectedPackIds();
    reopened.openProjectFolder(f.out);
    // The newer file is refused before anything is applied: the selection stays as it was and no
    // destination is set.
    EXPECT_EQ(reopened.issues(), std::vector<std::string>{"showcase-project.json was saved by a newer Pluff."});
    EXPECT_EQ(reopened.selectedPackIds(), before);
    EXPECT_FALSE(reopened.destination());

    project["version"] = 1;
    test::writeFile(f.out / "showcase-project.json", project.dump());
    // The same content with version 1 opens. Neither of its packs is installed in this fixture, so
    // both are listed as missing. The folder is passed here, where another test passes the file
    // itself.
    reopened.openProject(f.out);
    EXPECT_EQ(reopened.status(), "Opened export. 2 missing from this computer: see Packs.") << (reopened.issues().empty() ? "" : reopened.issues().front());
    EXPECT_EQ(reopened.missingProjectPacks(), (std::vector<std::string>{"Film", "Mono Tones"}));

    // Valid JSON, but without the keys of a project. The last issue is checked, since earlier ones
    // may still be in the list.
    test::writeFile(f.out / "notes.json", "{}");
    reopened.openProject(f.out / "notes.json");
    ASSERT_FALSE(reopened.issues().empty());
    EXPECT_EQ(reopened.issues().back(), "notes.json isn't a Filter Showcase project.");
}

} // namespace
} // namespace pluff
