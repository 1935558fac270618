/*
 * Checks the controller that loads effect packs from a folder, keeps them in order and finds packs
 * and effects by ID. The tests share a scratch folder layout with three good packs, a damaged one
 * and an unrelated file, then compare the controller's lists with the files on disk. A load on the
 * test's own thread has its lists ready on return, while one on another thread hands them over
 * through the main thread's event loop. Order and on/off flags are read from a metadata file in
 * the folder, so a second controller on it acts as a restart.
 */
#include "Pluff/Effects/EffectsController.h"

#include "Pluff/Params/ProcessParams.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace pluff {
namespace {

using namespace test;

// Builds a pack of one effect in memory; nothing reaches the disk until the caller saves it. The
// effect and its pack get the same type, and both IDs are fixed so tests can look them up.
std::shared_ptr<PluffPack> packWithEffect(const std::string& packID, const std::string& effectID,
                                          PackEffectType type = PackEffectType::effect) {
    auto effect = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}}, type);
    effect->setID(effectID);
    auto pack = std::make_shared<PluffPack>(type, packID + " looks", std::vector{effect});
    pack->setID(packID);
    return pack;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for whatever reads it next. Binary mode keeps the bytes as given on each
    // platform.
    std::ofstream(path, std::ios::binary) << text;
}

class Controller : public ::testing::Test {
protected:
    // The file names a, b and c sort in the same order as the IDs alpha, beta and frames, which is
    // the order expected when no metadata file exists. The folder has to be made first, since
    // opening a file for writing doesn't create its parents.
    void SetUp() override {
        std::filesystem::create_directories(folder);
        packWithEffect("alpha", "warm")->save(folder / "a.pluffEffectPack");
        packWithEffect("beta", "cool")->save(folder / "b.pluffEffectPack");
        packWithEffect("frames", "thin", PackEffectType::border)->save(folder / "c.pluffEffectPack");
        writeText(folder / "broken.pluffEffectPack", "not a pack");
        writeText(folder / "notes.txt", "ignored");
    }
    // One test installs a resolver taken from its own controller, which is gone by now; clearing
    // it keeps later tests from resolving effects through it.
    void TearDown() override { setEffectResolver(nullptr); }

    std::unique_ptr<EffectsController> loaded() {
        auto controller = std::make_unique<EffectsController>(EffectsController::Options{folder, std::nullopt, std::nullopt});
        controller->load();
        return controller;
    }
    // Keeps the order of the list, so comparing the result checks the packs' order as well as
    // which ones are there.
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<PluffPack>>& packs) {
        std::vector<std::string> list;
        for (const auto& p : packs) list.push_back(p->id());
        return list;
    }

    // Must stay above folder: members are initialised in the order they are declared, and folder
    // is built from this path.
    ScratchDir dir;
    std::filesystem::path folder = dir / "Effect Packs";
};

TEST_F(Controller, LoadsThePacksFolderSkippingFilesThatWontOpen) {
    auto controller = loaded();
    EXPECT_EQ(ids(controller->allPacks()), (std::vector<std::string>{"alpha", "beta", "frames"}));
    EXPECT_EQ(ids(controller->effectPacks()), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(ids(controller->borderPacks()), (std::vector<std::string>{"frames"}));
    ASSERT_TRUE(controller->effect("cool"));
    EXPECT_EQ(controller->effect("cool")->name(), "Test");
    EXPECT_FALSE(controller->effect("none"));
}

TEST_F(Controller, APresetsEffectResolvesOnceItsPackLoads) {
    auto controller = std::make_unique<EffectsController>(EffectsController::Options{folder, std::nullopt, std::nullopt});
    setEffectResolver(controller->resolver());
    const Json stored = Json::parse(R"({"enabled":true,"intensity":0.5,"filter":"Warm","effect":"warm"})");
    // The preset names its effect by ID, and no pack holding "warm" is loaded yet, so decoding
    // succeeds but yields no effect. The same JSON is decoded afresh after the load; the test
    // doesn't claim that parameters decoded earlier catch up.
    EXPECT_FALSE(stored.get<EffectsParams>().effect.currentEffect());
    controller->load();
    auto params = stored.get<EffectsParams>();
    ASSERT_TRUE(params.effect.currentEffect());
    EXPECT_EQ(params.effect.currentEffect()->id(), "warm");
}

TEST_F(Controller, TheStoredOrderAndFlagsComeBackAndUnlistedPacksFollowEnabled) {
    {
        auto controller = loaded();
        controller->setEnabled(*controller->pack("beta"), false);
    }
    // Takes the place of any metadata file left by the block above, so the results below come from
    // these three entries. The listed packs come first in the listed order, "gone" matches no pack
    // and is passed over, and alpha, which isn't listed, goes last and enabled.
    writeText(folder / "effectPackMeta.json", R"([{"id":"frames","enabled":true},{"id":"beta","enabled":false},{"id":"gone","enabled":true}])");
    auto controller = loaded();
    EXPECT_EQ(ids(controller->allPacks()), (std::vector<std::string>{"frames", "beta", "alpha"}));
    EXPECT_FALSE(controller->pack("beta")->isEnabled());
    EXPECT_TRUE(controller->pack("alpha")->isEnabled());
    // Of the three packs, frames is a border pack and beta is switched off, which leaves alpha.
    EXPECT_EQ(ids(controller->effectPacks()), (std::vector<std::string>{"alpha"}));

    // Metadata that doesn't parse must not stop the load: the packs come back in the order of
    // their file names.
    writeText(folder / "effectPackMeta.json", "{damaged");
    EXPECT_EQ(ids(loaded()->allPacks()), (std::vector<std::string>{"alpha", "beta", "frames"}));
}

TEST_F(Controller, ChangeID) {
    auto controller = loaded();
    auto& alpha = *controller->pack("alpha");
    // An ID is trimmed before it is judged. Blank text trims to nothing and is refused, and so is
    // an ID another pack holds; "alpha " trims to the pack's own ID, which must not count as
    // taken.
    EXPECT_FALSE(controller->changeID(alpha, "  \n"));
    EXPECT_FALSE(controller->changeID(alpha, "beta"));
    EXPECT_TRUE(controller->changeID(alpha, "alpha "));
    EXPECT_EQ(alpha.id(), "alpha");
    EXPECT_TRUE(controller->changeID(alpha, " gamma"));
    EXPECT_EQ(alpha.id(), "gamma");
    EXPECT_TRUE(controller->pack("gamma"));
    EXPECT_FALSE(controller->pack("alpha"));
    // The setup writes no such file, so finding it shows that the controller stored its metadata
    // during the changes above.
    EXPECT_TRUE(std::filesystem::exists(folder / "effectPackMeta.json"));
}

TEST_F(Controller, InstallOpensFirstSoABadFileNeverReplacesAGoodPack) {
    auto controller = loaded();
    ScratchDir outside;
    packWithEffect("delta", "vivid")->save(outside / "d.pluffEffectPack");
    writeText(outside / "a.pluffEffectPack", "garbage with a good pack's name");
    writeText(outside / "readme.txt", "skipped");

    // A file without the pack extension is passed over silently, so it doesn't keep the pack
    // listed after it from being installed.
    controller->installPacks({outside / "readme.txt", outside / "d.pluffEffectPack"});
    EXPECT_TRUE(controller->pack("delta"));
    EXPECT_TRUE(std::filesystem::exists(folder / "d.pluffEffectPack"));
    EXPECT_TRUE(controller->effect("vivid"));

    // The size stands in for the content: the garbage shares this file's name, so copying it
    // before opening it would have overwritten alpha's file and changed the size.
    const auto before = std::filesystem::file_size(folder / "a.pluffEffectPack");
    EXPECT_THROW(controller->installPacks({outside / "a.pluffEffectPack"}), Error);
    EXPECT_EQ(std::filesystem::file_size(folder / "a.pluffEffectPack"), before);
    EXPECT_TRUE(controller->pack("alpha"));
}

TEST_F(Controller, APreviewIsNeitherLoadedNorInstalled) {
    ScratchDir outside;
    auto preview = packWithEffect("sneak", "peek");
    // Saved before the controller loads, so this preview is met by the folder scan; the one
    // outside goes through the install path instead.
    preview->savePreview(folder / "sneak.pluffEffectPack");
    preview->savePreview(outside / "a.pluffEffectPack"); // a good pack's file name
    auto controller = loaded();
    EXPECT_FALSE(controller->pack("sneak"));
    EXPECT_FALSE(controller->effect("peek"));

    const auto before = std::filesystem::file_size(folder / "a.pluffEffectPack");
    // Written as try and catch because the message matters too: it has to name the preview as the
    // reason. ADD_FAILURE records a missing exception without ending the test, so the checks on
    // alpha's file still run.
    try {
        controller->installPacks({outside / "a.pluffEffectPack"});
        ADD_FAILURE() << "a preview was installed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("preview"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(folder / "a.pluffEffectPack"), before);
    EXPECT_TRUE(controller->pack("alpha"));
    EXPECT_FALSE(controller->effect("peek"));
}

TEST_F(Controller, InstallingLoadsOnlyTheNewPackAndDropsThePackItsFileReplaced) {
    auto controller = loaded();
    const auto beta = controller->pack("beta");
    const auto frames = controller->pack("frames");
    ScratchDir outside;
    packWithEffect("delta", "vivid")->save(outside / "a.pluffEffectPack"); // replaces alpha's file

    controller->installPacks({outside / "a.pluffEffectPack"});
    // The new pack takes alpha's file name but not its place in the list: alpha is dropped and
    // delta is added at the end.
    EXPECT_EQ(ids(controller->allPacks()), (std::vector<std::string>{"beta", "frames", "delta"}));
    // The packs already loaded are the same objects: nothing else was read again.
    EXPECT_EQ(controller->pack("beta"), beta);
    EXPECT_EQ(controller->pack("frames"), frames);
    EXPECT_FALSE(controller->effect("warm"));
    EXPECT_TRUE(controller->effect("vivid"));
    EXPECT_EQ(controller->pack("delta")->packURL(), folder / "a.pluffEffectPack");
}

// regression: a pack installed while the first load ran on its worker (a pack file handed to the
// program as it starts) vanished when that load's lists arrived on the main thread.
TEST_F(Controller, APackInstalledWhileTheFirstLoadRunsIsKept) {
    // The load's lists reach the main thread through its event loop, which needs an application
    // object.
    coreApp();
    EffectsController controller(EffectsController::Options{folder, std::nullopt, std::nullopt});
    // Joining makes the order certain: the folder has been read in full, but the lists can't
    // arrive until this thread runs its events. The installs below therefore fall exactly between
    // the two.
    std::thread([&] { controller.load(); }).join(); // read before the install, published after it
    ScratchDir outside;
    packWithEffect("delta", "vivid")->save(outside / "d.pluffEffectPack");
    packWithEffect("alpha", "warmer")->save(outside / "a.pluffEffectPack"); // a newer alpha
    controller.installPacks({outside / "d.pluffEffectPack", outside / "a.pluffEffectPack"});
    const auto delta = controller.pack("delta");
    ASSERT_TRUE(delta);

    // The installs alone give two packs, delta and the newer alpha, so a count above two means
    // that the load's lists have arrived.
    ASSERT_TRUE(runEventsUntil([&] { return controller.allPacks().size() > 2; }));
    // The merge keeps the loaded order and puts delta, which the load hadn't seen, at the end.
    // Alpha stays first but must be the newer one, as "warmer" in place of "warm" shows below.
    EXPECT_EQ(ids(controller.allPacks()), (std::vector<std::string>{"alpha", "beta", "frames", "delta"}));
    EXPECT_EQ(controller.pack("delta"), delta);
    EXPECT_TRUE(controller.effect("warmer"));
    EXPECT_FALSE(controller.effect("warm"));
}

TEST_F(Controller, ChosenFilesAndFoldersLoadWhereTheyLie) {
    auto controller = loaded();
    ScratchDir outside;
    std::filesystem::create_directories(outside / "more");
    packWithEffect("ext", "far")->save(outside / "e.pluffEffectPack");
    packWithEffect("gamma", "g1")->save(outside / "more" / "g.pluffEffectPack");
    packWithEffect("delta", "d1")->save(outside / "more" / "d.pluffEffectPack");
    writeText(outside / "more" / "bad.pluffEffectPack", "garbage");
    writeText(outside / "more" / "notes.txt", "skipped");

    // A folder in the list is opened up and its packs are taken by file name, so d comes before g
    // although g was saved first. The damaged pack is reported and the rest still load; the text
    // file isn't counted as a failure.
    const auto failures = controller->loadPacks({outside / "e.pluffEffectPack", outside / "more"});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("“bad.pluffEffectPack”"), std::string::npos) << failures[0];
    EXPECT_EQ(ids(controller->allPacks()), (std::vector<std::string>{"alpha", "beta", "frames", "ext", "delta", "gamma"}));
    EXPECT_EQ(controller->pack("ext")->location(), PackLocation::external);
    EXPECT_EQ(controller->pack("ext")->packURL(), outside / "e.pluffEffectPack");
    EXPECT_TRUE(controller->effect("d1"));
    // Nothing was copied into the packs folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "e.pluffEffectPack"));
}

TEST_F(Controller, DeleteRemovesFilesOnlyInsideThePacksFolder) {
    auto controller = loaded();
    ScratchDir outside;
    auto external = packWithEffect("ext", "far");
    external->save(outside / "e.pluffEffectPack");
    // Opens the pack by hand and adds it, so the controller holds a pack whose file lies outside
    // its folder.
    controller->add(PluffPack::open(outside / "e.pluffEffectPack", PackLocation::external));
    ASSERT_TRUE(controller->effect("far"));

    controller->deletePack(*controller->pack("ext"));
    EXPECT_TRUE(std::filesystem::exists(outside / "e.pluffEffectPack"));
    EXPECT_FALSE(controller->pack("ext"));
    EXPECT_FALSE(controller->effect("far"));

    controller->deletePack(*controller->pack("alpha"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.pluffEffectPack"));
    // A fresh controller reads the folder again, so this checks the disk and not just the first
    // controller's lists.
    EXPECT_EQ(ids(loaded()->allPacks()), (std::vector<std::string>{"beta", "frames"}));
}

TEST_F(Controller, TheBuiltInPacksLoadFirstAndEveryLookDraws) {
    // The second option is where the built-in packs lie, here a path into Qt's compiled-in
    // resources. The other tests leave it empty and so see just the packs in their folder.
    const EffectsController::Options options{folder, std::filesystem::path(":/effects"), std::nullopt};
    auto controller = std::make_unique<EffectsController>(options);
    controller->load();
    EXPECT_EQ(ids(controller->allPacks()), (std::vector<std::string>{"pluff-builtin-borders", "pluff-builtin-looks",
                                                                       "alpha", "beta", "frames"}));
    EXPECT_EQ(ids(controller->effectPacks()).front(), "pluff-builtin-looks");
    EXPECT_EQ(ids(controller->borderPacks()).front(), "pluff-builtin-borders");

    const Image picture = testPicture(64, 48);
    for (const char* id : {"pluff-builtin-looks", "pluff-builtin-borders"}) {
        const auto pack = controller->pack(id);
        ASSERT_TRUE(pack) << id;
        EXPECT_EQ(pack->location(), PackLocation::bundle);
        EXPECT_FALSE(pack->isPreview());
        EXPECT_GE(pack->effects().size(), 2u);
        for (const auto& effect : pack->effects()) {
            EXPECT_EQ(effect->type(), pack->type()) << effect->name();
            // Without this, an effect with no filters would pass the loop below without a single
            // check.
            ASSERT_FALSE(effect->filters().empty()) << effect->name();
            for (const auto& step : effect->filters()) EXPECT_TRUE(step->filter()) << effect->name();
            // At full intensity each look must change the test picture by more than 12 at some
            // point, so one that does nothing is caught. At zero it must give the picture back
            // exactly.
            EXPECT_GT(maxDifference(effect->apply(picture, 1), picture), 12) << effect->name();
            EXPECT_EQ(maxDifference(effect->apply(picture, 0), picture), 0) << effect->name();
        }
    }
    // A border frames the picture and leaves its middle.
    const Pixels framed(controller->effect("5b8f0c52-3f4e-4b8e-9d61-0a7c2e9b1f11")->apply(picture, 1));
    const Pixels original(picture);
    // On the 64×48 picture these are the top left corner and the middle of the right edge, both
    // white within 2; (32, 24) is the centre, which must match the original as closely.
    EXPECT_TRUE(near(framed.at(0, 0), Rgba{255, 255, 255, 255}, 2));
    EXPECT_TRUE(near(framed.at(63, 24), Rgba{255, 255, 255, 255}, 2));
    EXPECT_TRUE(near(framed.at(32, 24), original.at(32, 24), 2));

    // Built-in packs are never exported, and one switched off stays off on the next start.
    ScratchDir target;
    // Five packs are loaded, and the three from the folder are copied.
    EXPECT_EQ(controller->exportPacks(target.path()).copied, 3);
    controller->setEnabled(*controller->pack("pluff-builtin-looks"), false);
    auto restarted = std::make_unique<EffectsController>(options);
    restarted->load();
    EXPECT_FALSE(restarted->pack("pluff-builtin-looks")->isEnabled());
    EXPECT_EQ(ids(restarted->effectPacks()), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(Controller, ExportCopiesPackFiles) {
    auto controller = loaded();
    ScratchDir target;
    writeText(target / "c.pluffEffectPack", "the user's own file");
    auto exported = controller->exportPacks(target.path());
    // Alpha and beta are copied while frames, whose file is c, meets the file already there. One
    // failure doesn't stop the others.
    EXPECT_EQ(exported.copied, 2);
    EXPECT_EQ(PluffPack::open(target / "b.pluffEffectPack", PackLocation::external)->id(), "beta");
    // A file already in the folder is never replaced; that pack is reported.
    ASSERT_EQ(exported.failures.size(), 1u);
    EXPECT_NE(exported.failures[0].find("“c.pluffEffectPack”"), std::string::npos) << exported.failures[0];
    std::ifstream kept(target / "c.pluffEffectPack");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own file");
    // A folder that isn't there fails every pack, with a message each.
    exported = controller->exportPacks(target / "missing");
    // All three packs are counted as failures, so the missing folder isn't created for them.
    EXPECT_EQ(exported.copied, 0);
    EXPECT_EQ(exported.failures.size(), 3u);
}

} // namespace
} // namespace pluff
