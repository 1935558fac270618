// The pack editor's model: texture search and choices, renames and removals, file imports, and the
// edit notice with the caches it empties.

#include "Pluff/PackEditor/PackEditorModel.h"

#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Pluff/Encode/EncodeFixtures.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace std::chrono_literals;

// One string fills both constructor arguments, so a test can compare display names and look a
// texture up in the pack with the name it passed here.
std::shared_ptr<Texture> texture(const std::string& name, std::vector<std::string> tags = {}) {
    auto t = std::make_shared<Texture>(name, name);
    t->setTags(std::move(tags));
    return t;
}

// Keeps the order of the list it is given, so a comparison with its result checks the sorting as
// well as the contents.
std::vector<std::string> names(const std::vector<std::shared_ptr<Texture>>& textures) {
    std::vector<std::string> list;
    for (const auto& t : textures) list.push_back(t->displayName());
    return list;
}

// The pack has no effects and is called "Film", the name the title test expects to read back.
std::shared_ptr<PluffPack> packWith(std::vector<std::shared_ptr<Texture>> textures) {
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Film", std::vector<std::shared_ptr<Effect>>{});
    pack->addTextures(textures);
    return pack;
}

// Shared setup for the model tests: time moves only when a test advances the timers, and imports
// go through a queue that a test can suspend, so pending edits and pending imports can be examined
// before they complete.
class EditorModel : public ::testing::Test {
protected:
    void SetUp() override { coreApp(); }

    // Runs the import queue and the main thread's events until every import asked for has arrived.
    void waitForImports() {
        // A failed ASSERT leaves only this helper, not the test that called it. After a timeout
        // the test is marked as failed but still runs its remaining checks.
        ASSERT_TRUE(runEventsUntil([&] { return model.pendingImports() == 0; }));
    }

    // The model holds pointers to the timers and the queue, so both are declared before it.
    // Members are destroyed in reverse order, which lets the model go first, and it can still send
    // a pending edit notice while it goes.
    ManualTimers timers;
    OperationQueue queue{1, QualityOfService::userInitiated};
    PackEditorModel model{PackEditorModel::Environment{&timers, &queue}};
};

TEST_F(EditorModel, TitleIsThePacksNameOrUntitled) {
    EXPECT_EQ(model.title(), "Untitled Pack");
    model.setPack(packWith({}));
    EXPECT_EQ(model.title(), "Film");
}

struct SearchCase {
    const char* name;
    const char* search;
    // The expected display names in the order the model returns them, not just as a set.
    std::vector<std::string> found;
};

class TextureSearch : public EditorModel, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(TextureSearch, MatchesNamesAndJoinedTagsIgnoringCase) {
    // Speckle and Rough carry the same two tags in opposite order. Joined with a comma they read
    // "noise,grain" and "grain,noise", so the search ",n" can match only Rough, and "unge,pa"
    // matches Card across the comma of "grunge,paper".
    model.setPack(packWith({texture("film grain.png"), texture("Speckle", {"noise", "grain"}),
                            texture("Rough", {"grain", "noise"}), texture("Card", {"grunge", "paper"}),
                            texture("Éclair"), texture("Blank")}));
    EXPECT_EQ(names(model.filteredTextures(GetParam().search)), GetParam().found);
}

// The expected order is by character code, not by alphabet: capitals come before the small f of
// "film grain.png", and É comes after both. The search "GRAIN" finds "film grain.png" by its name
// and the other two by their tags.
INSTANTIATE_TEST_SUITE_P(
    EditorModel, TextureSearch,
    ::testing::Values(
        SearchCase{"empty_keeps_all_by_display_name", "",
                   {"Blank", "Card", "Rough", "Speckle", "film grain.png", "Éclair"}},
        SearchCase{"upper_case_finds_name_and_tag", "GRAIN", {"Rough", "Speckle", "film grain.png"}},
        SearchCase{"across_the_comma_between_tags", ",n", {"Rough"}},
        SearchCase{"across_two_tags", "unge,pa", {"Card"}},
        SearchCase{"full_unicode_lower_casing", "ÉCL", {"Éclair"}},
        SearchCase{"nothing", "zebra", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorModel, ChoicesAndTagsAreSortedAndUniqueAndEmptyWithoutAPack) {
    // No pack has been set yet, so each kind of query has to cope with a null pack and give an
    // empty list.
    for (TextureSearchType type : allTextureSearchTypes) EXPECT_TRUE(model.textureChoices(type).empty());
    EXPECT_TRUE(model.allTags().empty());
    EXPECT_TRUE(model.filteredTextures("").empty());

    // The tag y is on all three textures and the names are added out of order, so the lists below
    // come out right only if they are both sorted and freed of duplicates.
    model.setPack(packWith({texture("b", {"z", "y"}), texture("a", {"y"}), texture("c", {"x", "y"})}));
    EXPECT_EQ(model.textureChoices(TextureSearchType::name), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(model.textureChoices(TextureSearchType::tag), (std::vector<std::string>{"x", "y", "z"}));
    // With no search type chosen the choices are the tags, the same list as for a tag search, and
    // the names are left out.
    EXPECT_EQ(model.textureChoices(TextureSearchType::none), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(model.allTags(), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(EditorModel, RenameThenRemoveKeepsTheIndexTagsAndChoicesConsistent) {
    auto grain = texture("Grain", {"noise"});
    auto paper = texture("Paper", {"fibre"});
    model.setPack(packWith({grain, paper}));
    int changes = 0;
    // Connected after setPack, so the count covers only the rename and the removal.
    QObject::connect(&model, &PackEditorModel::changed, [&] { ++changes; });

    model.renameTexture(*grain, "Dust");
    EXPECT_EQ(model.textureChoices(TextureSearchType::name), (std::vector<std::string>{"Dust", "Paper"}));
    // The pack's lookup by name has to follow the rename and return the same object, not a copy of
    // it.
    EXPECT_EQ(model.pack()->textures()->texture("Dust"), grain);

    model.removeTexture(*grain);
    EXPECT_EQ(names(model.filteredTextures("")), std::vector<std::string>{"Paper"});
    // If the rename had left an entry under "Grain", or the removal had used the old name, the
    // dictionary would hold more than Paper here. The two lookups that follow check both names.
    EXPECT_EQ(model.pack()->textures()->texturesDict().size(), 1u);
    EXPECT_EQ(model.pack()->textures()->texture("Dust"), nullptr);
    EXPECT_EQ(model.pack()->textures()->texture("Grain"), nullptr);
    // Only the removed texture carried "noise", so the tag has to vanish with it.
    EXPECT_EQ(model.allTags(), std::vector<std::string>{"fibre"});
    EXPECT_EQ(model.textureChoices(TextureSearchType::name), std::vector<std::string>{"Paper"});
    EXPECT_EQ(model.textureChoices(TextureSearchType::tag), std::vector<std::string>{"fibre"});
    // One signal for the rename and one for the removal. A view that redraws on this signal gets
    // no repeats.
    EXPECT_EQ(changes, 2);
}

// MARK: Imports

void writeBytes(const fs::path& path, const std::string& bytes) { writeFile(path, bytes); }

TEST_F(EditorModel, AFolderImportWalksSubfoldersAndSkipsHiddenAndOtherFiles) {
    ScratchDir dir;
    const fs::path folder = dir / "textures";
    writeBytes(folder / "a.png", "png bytes");
    writeBytes(folder / ".hidden.png", "hidden");
    writeBytes(folder / "sub" / "b.jpg", "jpeg bytes");
    writeBytes(folder / "notes.txt", "text");
    // A folder whose name ends in .png: the extension alone must not make it count as an image
    // file.
    fs::create_directories(folder / "looks-like.png");
    model.setPack(packWith({}));
    std::vector<PackImportResult> results;
    QObject::connect(&model, &PackEditorModel::importFinished, [&](PackImportResult r) { results.push_back(r); });

    model.importTextureFiles({folder});
    waitForImports();

    auto imported = names(model.filteredTextures(""));
    EXPECT_EQ(imported, (std::vector<std::string>{"a.png", "b.jpg"}));
    // One request gives one result, however many files the folder holds. The two added are a.png
    // and sub/b.jpg; the hidden file, the text file and the folder named like an image are not
    // counted as too large either.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].added, 2);
    EXPECT_EQ(results[0].tooLarge, 0);
    // A texture from a subfolder is found under its bare file name, without "sub" in front.
    const auto b = model.pack()->textures()->texture("b.jpg");
    ASSERT_TRUE(b && b->imageData());
    EXPECT_EQ(std::string(b->imageData()->begin(), b->imageData()->end()), "jpeg bytes");
    EXPECT_EQ(b->fileName(), "b.jpg");
    EXPECT_TRUE(b->tags().empty());
}

TEST_F(EditorModel, UnreadableFilesComeInWithoutDataAndOversizedOnesAreCounted) {
    ScratchDir dir;
    // The link's target does not exist, so the file has a name but nothing can be read from it.
    fs::create_symlink(dir / "gone.png", dir / "dangling.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0); // reading it would block
    fs::create_symlink(dir / "gone.wav", dir / "dangling.wav");
    for (const char* name : {"huge.png", "huge.wav"}) {
        std::ofstream(dir / name).close();
        // One byte above the limit, the smallest size that has to be refused.
        fs::resize_file(dir / name, maxImportFileBytes + 1); // sparse: nothing is written
    }
    writeBytes(dir / "song.mp3", "mp3 bytes");
    model.setPack(packWith({}));
    std::vector<PackImportResult> results;
    QObject::connect(&model, &PackEditorModel::importFinished, [&](PackImportResult r) { results.push_back(r); });

    model.importTextureFiles({dir / "dangling.png", dir / "huge.png"});
    model.importSoundTrackFiles({dir / "pipe.wav", dir / "dangling.wav", dir / "huge.wav", dir / "song.mp3"});
    waitForImports();

    // Each request reports its own result, in the order asked: first the textures, then the sound
    // tracks.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, PackImportResult::Kind::textures);
    EXPECT_EQ(results[0].added, 1);
    EXPECT_EQ(results[0].tooLarge, 1);
    EXPECT_EQ(results[1].kind, PackImportResult::Kind::soundTracks);
    // The pipe, the dangling link and the song are added. The huge file is counted only as too
    // large and does not enter the pack, so added and tooLarge together make up the four files
    // asked for.
    EXPECT_EQ(results[1].added, 3);
    EXPECT_EQ(results[1].tooLarge, 1);

    const auto textures = model.pack()->textures()->textures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0]->displayName(), "dangling.png");
    // An unreadable file still gets its entry, so code that uses imageData has to expect it to be
    // empty.
    EXPECT_FALSE(textures[0]->imageData());
    const auto& tracks = model.pack()->soundTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->displayName(), "pipe.wav");
    EXPECT_FALSE(tracks[0]->soundTrackData());
    EXPECT_EQ(tracks[1]->displayName(), "dangling.wav");
    EXPECT_FALSE(tracks[1]->soundTrackData());
    EXPECT_EQ(tracks[2]->displayName(), "song.mp3");
    ASSERT_TRUE(tracks[2]->soundTrackData());
    EXPECT_EQ(tracks[2]->soundTrackData()->size(), 9u);
    EXPECT_NE(tracks[2]->id(), tracks[1]->id());
}

std::string numbered(int i) {
    std::string name = "t";
    name += std::to_string(i);
    name += ".png";
    return name;
}

TEST_F(EditorModel, ImportsArriveInTheOrderAskedAndNoneIsDropped) {
    ScratchDir dir;
    for (int i = 0; i < 6; ++i) writeBytes(dir / numbered(i), "x");
    model.setPack(packWith({}));
    queue.setSuspended(true); // all six are asked for before the first is read
    for (int i = 0; i < 6; ++i) model.importTextureFiles({dir / numbered(i)});
    model.importTextureFiles({dir / "t0.png"}); // the same file twice gives two textures
    // Six single files and the repeated t0.png. Requests are counted when they are asked for,
    // before any of them has run.
    EXPECT_EQ(model.pendingImports(), 7);
    queue.setSuspended(false);
    waitForImports();

    std::vector<std::string> order;
    // Reads the pack's own list, because filteredTextures sorts by name and would hide the order
    // of arrival.
    for (const auto& t : model.pack()->textures()->textures()) order.push_back(t->displayName());
    EXPECT_EQ(order, (std::vector<std::string>{"t0.png", "t1.png", "t2.png", "t3.png", "t4.png", "t5.png", "t0.png"}));
}

TEST_F(EditorModel, ImportingWithoutAPackChangesNoPackAndCancelledPanelsDoNothing) {
    ScratchDir dir;
    writeBytes(dir / "a.png", "x");
    auto other = packWith({});
    int changes = 0;
    QObject::connect(&model, &PackEditorModel::changed, [&] { ++changes; });

    model.texturePanelCompleted(std::nullopt);
    model.soundTrackPanelCompleted(std::nullopt);
    EXPECT_EQ(model.pendingImports(), 0);

    // No pack is set, yet the request is accepted and runs to its end. It signals one change and
    // leaves the unrelated pack empty.
    model.texturePanelCompleted(std::vector<fs::path>{dir / "a.png"});
    waitForImports();
    EXPECT_TRUE(other->textures()->textures().empty());
    EXPECT_EQ(changes, 1);

    // An import goes to the pack being edited when it was asked for.
    model.setPack(other);
    model.importTextureFiles({dir / "a.png"});
    // The pack is switched before waitForImports runs any events, so the import finishes while
    // another pack is being edited. It must still land in the pack that was current at the
    // request.
    auto next = packWith({});
    model.setPack(next);
    waitForImports();
    EXPECT_EQ(other->textures()->textures().size(), 1u);
    EXPECT_TRUE(next->textures()->textures().empty());
}

// MARK: Edit notice

class EditNotice : public EditorModel {
protected:
    void SetUp() override {
        EditorModel::SetUp();
        // The subject outlives the fixture and the connection has no receiver object to end it.
        // Without the disconnect in TearDown, a later test's notice would write to a destroyed
        // list.
        connection = QObject::connect(&effectEditedSubject(), &EffectEditedSubject::effectEdited,
                                      [&](const std::shared_ptr<const Effect>& e) { sent.push_back(e->id()); });
    }
    void TearDown() override { QObject::disconnect(connection); }

    QMetaObject::Connection connection;
    std::vector<std::string> sent;
};

TEST_F(EditNotice, TypingANameSendsOneNoticeAfterTheLastKeyAndSelectingSendsNone) {
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    effect->setID("look");
    model.setSelectedEffect(effect);
    // Selecting an effect is not an edit, so even a full second brings no notice.
    timers.advance(1s);
    EXPECT_TRUE(sent.empty());

    for (const char* name : {"W", "Wa", "War", "Warm"}) {
        effect->setName(name);
        // Each pause is shorter than the 100 ms delay, and each key starts the delay again. A
        // delay counted from the first key would already have run out during the second pause.
        timers.advance(60ms);
    }
    EXPECT_TRUE(sent.empty());
    // The loop ended 60 ms after the last key, so this makes 99 ms, and the single millisecond
    // below completes the 100.
    timers.advance(39ms);
    EXPECT_TRUE(sent.empty());
    timers.advance(1ms);
    EXPECT_EQ(sent, std::vector<std::string>{"look"});
    timers.advance(1s);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(EditNotice, EditsOfADeselectedEffectSendNoneButAPendingOneStillGoes) {
    auto first = makeEffect({});
    first->setID("first");
    auto second = makeEffect({});
    second->setID("second");
    model.setSelectedEffect(first);
    first->setName("edited");
    model.setSelectedEffect(second); // the edit made while it was selected still counts
    timers.advance(100ms);
    EXPECT_EQ(sent, std::vector<std::string>{"first"});

    first->setName("later");
    // Neither effect is selected when it is edited: the first was replaced by the second, and the
    // second is deselected here before its rename. The list therefore stays at the one earlier
    // notice.
    model.setSelectedEffect(nullptr);
    second->setName("later");
    timers.advance(1s);
    EXPECT_EQ(sent, std::vector<std::string>{"first"});
}

TEST_F(EditNotice, AnEditJustBeforeTheModelGoesIsStillSent) {
    auto effect = makeEffect({});
    effect->setID("closing");
    {
        PackEditorModel closing{PackEditorModel::Environment{&timers, &queue}};
        closing.setSelectedEffect(effect);
        effect->setName("renamed");
    }
    // No time has been advanced, so the notice comes from the model's destruction and not from the
    // timer.
    EXPECT_EQ(sent, std::vector<std::string>{"closing"});
    effect->setName("after");
    timers.advance(1s);
    // The later rename adds nothing, and neither does the delay that was running when the model
    // went: no second notice follows.
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(EditNotice, AStepEditDropsThatEffectsEncodingsAndThumbnailsAndKeepsTheOthers) {
    ScratchDir dir;
    const fs::path folder = dir / "Effect Packs";
    fs::create_directories(folder);
    auto x = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    x->setID("x");
    auto y = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    y->setID("y");
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Looks", std::vector{x, y});
    pack->setID("looks");
    pack->save(folder / "looks.pluffEffectPack");
    EffectsController controller(EffectsController::Options{folder, std::nullopt, std::nullopt});
    controller.load();
    // The settings below name their effects only by ID, and the resolver is what turns "x" and "y"
    // into the effects loaded from the folder.
    setEffectResolver(controller.resolver());
    const auto loaded = controller.pack("looks");
    ASSERT_TRUE(loaded);

    const auto source = dir / "photo.jpg";
    writeOrientedJpeg(source, quadrantImage(60, 40), 1, false);
    ProcessParams underX, underY;
    underX.effects.effect = EffectChoice("x");
    underY.effects.effect = EffectChoice("y");
    auto itemX = itemFor(source), itemY = itemFor(source);
    // Puts one entry for each photo straight into the cache without encoding anything. The
    // geometry comes from the same item and settings that the lookups below use.
    for (auto [item, settings] : {std::pair{itemX, &underX}, std::pair{itemY, &underY}})
        ProcessedImageEncoder::storeEncoding(EncodedImage{Bytes(10, 7), quadrantImage(30, 20),
                                                          settings->compression.format, geometry(*item, *settings)},
                                             *item, *settings, {});
    auto& thumbnails = EffectThumbnailCache::shared();
    thumbnails.store("y-thumbnail", quadrantImage(8, 8), thumbnails.generation());
    // The cache is shared by the whole process, so this also makes sure that no entry from
    // elsewhere distorts the counts below.
    ASSERT_EQ(thumbnails.count(), 1u);

    model.setPack(loaded);
    model.setSelectedEffect(controller.effect("x"));
    // The controller and the pack must hand out the same object, or the edit below would change an
    // effect the pack does not hold.
    ASSERT_EQ(model.selectedEffect(), loaded->effects()[0]);
    // Changes a value inside a filter, not the effect itself, so the notice depends on the edit
    // being passed up from the step to its effect.
    model.selectedEffect()->filters()[0]->filter()->decode(Json::parse(R"({"ev":2})"));
    timers.advance(99ms);
    // At 99 ms the notice has not been sent, so the old encoding and the thumbnail are both still
    // there.
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*itemX, underX));
    EXPECT_EQ(thumbnails.count(), 1u);
    timers.advance(1ms);
    EXPECT_FALSE(ProcessedImageEncoder::cachedData(*itemX, underX));
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*itemY, underY));
    // Encodings are dropped by effect, but the thumbnail cache is emptied whole: the entry goes
    // although its key does not name the edited effect.
    EXPECT_EQ(thumbnails.count(), 0u);
    // The resolver comes from the controller, which is local to this test, so it is taken out
    // before the controller is destroyed.
    setEffectResolver(nullptr);
}

} // namespace
} // namespace pluff
