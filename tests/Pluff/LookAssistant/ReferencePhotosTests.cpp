// The look assistant's reference photos: the folder's files and their order, working images, added
// photos with their bookmarks, reloads that overlap, and the after-renders of a watched effect.

#include "Pluff/LookAssistant/ReferencePhotos.h"

#include "Pluff/Effects/Filter.h"

#include "tests/Pluff/LookAssistant/AssistantFixture.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> fileNames(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.filename().string());
    return names;
}

std::vector<std::string> photoNames(const LookAssistant& assistant) {
    std::vector<std::string> names;
    for (const auto& photo : assistant.photos()) names.push_back(photo.name());
    return names;
}

TEST(ReferencePhotos, FolderFilesInFileManagerOrder) {
    ScratchDir dir;
    for (const char* name : {"IMG 2.jpg", "IMG 10.jpg", "IMG 1.jpg", ".hidden.jpg"})
        writeJPEG(dir / name, solidImage(8, 8, {200, 100, 50, 255}));
    writeFile(dir / "notes.txt", "text");
    fs::create_directories(dir / "sub");
    writeJPEG(dir / "sub" / "IMG 3.jpg", solidImage(8, 8, {200, 100, 50, 255}));
    EXPECT_EQ(fileNames(referenceFolderFiles(dir.path())), (std::vector<std::string>{"IMG 1.jpg", "IMG 2.jpg", "IMG 10.jpg"}));
    EXPECT_TRUE(referenceFolderFiles(dir / "missing").empty());
}

TEST(ReferencePhotos, WorkingImagesAreAtMost768PixelsLong) {
    ScratchDir dir;
    writeJPEG(dir / "portrait.jpg", solidImage(3000, 4000, {90, 120, 200, 255}));
    writeJPEG(dir / "small.jpg", solidImage(500, 300, {90, 120, 200, 255}));
    writeFile(dir / "broken.jpg", "no picture");
    EXPECT_EQ(workingImage(dir / "portrait.jpg")->size(), (PixelSize{576, 768}));
    EXPECT_EQ(workingImage(dir / "small.jpg")->size(), (PixelSize{500, 300}));
    EXPECT_FALSE(workingImage(dir / "broken.jpg"));
    EXPECT_FALSE(workingImage(dir / "missing.jpg"));
}

TEST(ReferencePhotos, AssistantLoadsTheFolderAndRestoresItLater) {
    AssistantFixture f;
    EXPECT_TRUE(f.assistant->photos().empty());
    EXPECT_EQ(f.assistant->referenceFolder(), std::nullopt);
    f.usePhotos({"IMG 2.jpg", "IMG 10.jpg", "IMG 1.jpg"}, 64, 48);
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"IMG 1.jpg", "IMG 2.jpg", "IMG 10.jpg"}));

    LookAssistant::Environment environment;
    environment.defaults = &f.defaults;
    environment.timers = &f.timers;
    LookAssistant restored(environment, true);
    EXPECT_TRUE(restored.hasAPIKey());
    EXPECT_EQ(restored.referenceFolder(), f.home / "photos");
    ASSERT_TRUE(runEventsUntil([&] { return restored.photos().size() == 3; }));
    EXPECT_NE(restored.photos()[0].id, f.assistant->photos()[0].id); // new ids on every load
}

TEST(ReferencePhotos, AddedPhotosShowEachTimeAndOneRemoveTakesThemAll) {
    AssistantFixture f;
    f.usePhotos({"folder.jpg"}, 64, 48);
    writeJPEG(f.home / "extra.jpg", fixturePhoto(3, 64, 48));
    writeFile(f.home / "notes.txt", "text");
    f.assistant->addPhotos({f.home / "extra.jpg", f.home / "notes.txt"});
    f.assistant->addPhotos({f.home / "extra.jpg"});
    ASSERT_TRUE(runEventsUntil([&] { return f.assistant->photos().size() == 3; }));
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"folder.jpg", "extra.jpg", "extra.jpg"}));
    EXPECT_FALSE(f.assistant->photos()[0].isAdded);
    EXPECT_TRUE(f.assistant->photos()[2].isAdded);

    // A folder photo cannot be removed here; an added one goes with every bookmark of its file, and
    // a bookmark that no longer resolves stays.
    auto stored = f.defaults.value(QLatin1String(addedImagesKey)).toList();
    stored.push_back(QByteArray("/nowhere/gone.jpg"));
    f.defaults.setValue(QLatin1String(addedImagesKey), stored);
    f.assistant->removePhoto(f.assistant->photos()[0]);
    f.assistant->removePhoto(f.assistant->photos()[1]);
    ASSERT_TRUE(runEventsUntil([&] { return f.assistant->photos().size() == 1; }));
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"folder.jpg"}));
    EXPECT_EQ(f.defaults.value(QLatin1String(addedImagesKey)).toList(), (QVariantList{QByteArray("/nowhere/gone.jpg")}));
}

// Background work the test runs itself, in the order it chooses.
struct ManualBackground {
    std::vector<std::function<void()>> jobs;
    LookAssistant::Environment environment() {
        LookAssistant::Environment made;
        made.background = [this](std::function<void()> work) { jobs.push_back(std::move(work)); };
        return made;
    }
    // Runs the job and delivers its result: the job posts it to the main thread before it
    // returns, so the posted calls are all there is to deliver (no wait that a late result could
    // outlast).
    void run(std::size_t index) {
        jobs.at(index)();
        QCoreApplication::sendPostedEvents();
    }
};

TEST(ReferencePhotos, ASlowEarlierReloadFinishingLastChangesNothing) {
    ManualBackground background;
    AssistantFixture f(true, background.environment());
    writeJPEG(f.home / "one.jpg", fixturePhoto(1, 32, 32));
    writeJPEG(f.home / "two.jpg", fixturePhoto(2, 32, 32));
    f.assistant->addPhotos({f.home / "one.jpg"});
    f.assistant->addPhotos({f.home / "two.jpg"});
    const std::size_t first = background.jobs.size() - 2, second = background.jobs.size() - 1;
    background.run(second);
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"one.jpg", "two.jpg"}));
    background.run(first);
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"one.jpg", "two.jpg"}));

    // Removal: a slow reload from before it cannot bring the photo back.
    f.assistant->removePhoto(f.assistant->photos()[1]);
    const std::size_t removal = background.jobs.size() - 1;
    f.assistant->reloadPhotos(); // never finishes before the removal's
    background.run(removal + 1);
    background.run(removal);
    EXPECT_EQ(photoNames(*f.assistant), (std::vector<std::string>{"one.jpg"}));
}

TEST(LookAssistantWatching, EditsRenderOnceAfterTheyPauseAndOnlyTheLatestPassPublishes) {
    ManualBackground background;
    AssistantFixture f(true, background.environment());
    writeJPEG(f.home / "one.jpg", fixturePhoto(1, 32, 32));
    f.assistant->addPhotos({f.home / "one.jpg"});
    background.run(background.jobs.size() - 1);
    ASSERT_EQ(f.assistant->photos().size(), 1u);
    const std::string id = f.assistant->photos()[0].id;

    EffectRecipe recipe{"Bright", "", {EffectRecipe::fromJsonString(R"({"name":"","summary":"","steps":[)" + brightStep + "]}").steps}};
    const auto effect = f.pack->addEffect(recipe);
    std::size_t jobs = background.jobs.size();
    f.assistant->watch(effect);
    EXPECT_EQ(background.jobs.size(), jobs + 1); // rendered at once
    background.run(jobs);
    ASSERT_TRUE(f.assistant->renders().contains(id));
    const Rgba bright = Pixels(f.assistant->renders().at(id)).at(16, 16);

    // The same effect again keeps the renders and renders nothing.
    f.assistant->watch(effect);
    EXPECT_EQ(background.jobs.size(), jobs + 1);
    EXPECT_FALSE(f.assistant->renders().empty());

    // Three edits within 150 ms: one render, 150 ms after the last.
    jobs = background.jobs.size();
    for (double ev : {0.1, -1.0, -1.5}) {
        effect->apply(EffectRecipe::fromJsonString(R"({"name":"","summary":"","steps":[{"exposure":{"ev":)" +
                                                   std::to_string(ev) + "}}]}"),
                      EffectRecipe::allKinds());
        f.timers.advance(100ms);
    }
    EXPECT_EQ(background.jobs.size(), jobs);
    f.timers.advance(50ms);
    EXPECT_EQ(background.jobs.size(), jobs + 1);

    // A second pass after another edit; the first pass finishing last is dropped.
    effect->apply(EffectRecipe::fromJsonString(R"({"name":"","summary":"","steps":[{"exposure":{"ev":1.5}}]})"),
                  EffectRecipe::allKinds());
    f.timers.advance(150ms);
    ASSERT_EQ(background.jobs.size(), jobs + 2);
    background.run(jobs + 1);
    const Rgba latest = Pixels(f.assistant->renders().at(id)).at(16, 16);
    background.run(jobs);
    EXPECT_EQ(Pixels(f.assistant->renders().at(id)).at(16, 16), latest);
    EXPECT_GT(int(latest[0]), int(bright[0]) - 1);

    // Another effect: the renders go at once.
    f.assistant->watch(f.pack->addNewEffect());
    EXPECT_TRUE(f.assistant->renders().empty());
}

} // namespace
} // namespace pluff
