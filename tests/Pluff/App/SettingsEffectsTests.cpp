/*
 * Drives the effects settings pane as a user would, over real pack files in a scratch folder. Each
 * test builds a PaneFixture, which saves the installed packs, loads them through an
 * EffectsController and shows the pane on top of it. The tests then click buttons or call the
 * pane, let the events run with settle(), and compare three things: what the pane lists, what the
 * controller holds and what lies on disk. A check made before settle() could see the state from
 * before the action.
 */
#include "Pluff/App/Widgets/AppSettingsEffects.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Runs the pending events four times over, so that work queued by one pass can be done in the
// next. It does not wait: a timer that is not due by the last pass stays unfired.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// The one effect gets its id and name from the pack's: "a" and "Alpine" give the effect "a.look",
// named "Alpine look". Distinct pack ids therefore give distinct effect ids.
std::shared_ptr<PluffPack> packNamed(const std::string& id, const std::string& name) {
    auto effect = std::make_shared<Effect>(name + " look");
    effect->setID(id + ".look");
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, name, std::vector{effect});
    pack->setID(id);
    return pack;
}

// The pane over its own packs folder and the built-in packs.
struct PaneFixture {
    // Members are made in this order and destroyed in reverse. The application has to exist before
    // any widget, and the scratch folder before the paths and settings made from it. At the end
    // the pane goes before the controller and the defaults it was built on.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    fs::path packs = dir / "packs";
    fs::path outside = dir / "outside";
    std::unique_ptr<EffectsController> effects;
    std::unique_ptr<AppSettingsEffects> pane;

    // Each pair is a file name without its extension, which is also the pack's id, and the pack's
    // name: {"a", "Alpine"} becomes packs/a.pluffEffectPack. The files are saved before load(), so
    // the controller finds them there.
    explicit PaneFixture(const std::vector<std::pair<std::string, std::string>>& installed = {}) {
        fs::create_directories(packs);
        fs::create_directories(outside);
        for (const auto& [file, name] : installed) packNamed(file, name)->save(packs / (file + ".pluffEffectPack"));
        effects = std::make_unique<EffectsController>(
            EffectsController::Options{packs, fs::path(":/effects"), std::nullopt});
        effects->load();
        pane = std::make_unique<AppSettingsEffects>(*effects, defaults);
        pane->resize(620, pane->sizeHint().height());
        pane->show();
        settle();
    }
    // Keeps the pane's own order, so that a test can check the sorting.
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const auto& pack : pane->listedPacks()) shown.push_back(pack->name());
        return shown;
    }
    // Gives null when no listed pack has the name, and the first one when several share it.
    std::shared_ptr<PluffPack> listed(const std::string& name) const {
        for (const auto& pack : pane->listedPacks())
            if (pack->name() == name) return pack;
        return nullptr;
    }
};

TEST(AppSettingsEffects, ListsBuiltInAndInstalledPacksByNameWithTheirButtons) {
    PaneFixture only;
    ASSERT_FALSE(only.pane->listedPacks().empty());
    for (const auto& pack : only.pane->listedPacks()) EXPECT_EQ(pack->location(), PackLocation::bundle);
    EXPECT_TRUE(only.pane->exportButton()->isHidden()) << "only built-in packs";
    EXPECT_FALSE(only.pane->removeButton()->isEnabled()) << "nothing selected";
    only.pane->selectPack(only.pane->listedPacks().front());
    EXPECT_FALSE(only.pane->removeButton()->isEnabled()) << "a built-in pack";
    test::saveScreenshot(*only.pane, "effects-pane-built-in");

    // Saved as Zebra, Alpine, Zebra, so a list in the order of saving would fail the sort check.
    // The two Zebras differ in id, "b" and "c", and both must stay.
    PaneFixture f({{"b", "Zebra"}, {"a", "Alpine"}, {"c", "Zebra"}});
    std::vector<std::string> names = f.names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Zebra"), 2) << "equal names both listed";
    EXPECT_FALSE(f.pane->exportButton()->isHidden());
    f.pane->selectPack(f.listed("Alpine"));
    EXPECT_TRUE(f.pane->removeButton()->isEnabled());

    // A pack loaded from elsewhere is not listed but can be exported.
    PaneFixture external;
    packNamed("far", "Faraway")->save(external.outside / "far.pluffEffectPack");
    external.effects->loadPacks({external.outside / "far.pluffEffectPack"});
    settle();
    EXPECT_FALSE(external.listed("Faraway"));
    EXPECT_FALSE(external.pane->exportButton()->isHidden());
    external.pane->exportPacks(QString::fromStdString((external.dir / "exported").string()));
    // The call above named a folder that did not exist yet. It is made here and the same export
    // repeated, so an earlier try must not stop a later one.
    fs::create_directories(external.dir / "exported");
    external.pane->exportPacks(QString::fromStdString((external.dir / "exported").string()));
    EXPECT_TRUE(fs::exists(external.dir / "exported" / "far.pluffEffectPack"));

    for (const bool dark : {false, true}) {
        f.pane->setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        f.pane->setAutoFillBackground(true);
        settle();
        test::saveScreenshot(*f.pane, std::string("effects-pane") + (dark ? "-dark" : "-light"));
    }
}

TEST(AppSettingsEffects, SwitchingAPackSavesItsState) {
    PaneFixture f({{"a", "Alpine"}, {"z", "Zinc"}});
    const auto alpine = f.listed("Alpine");
    const int row = int(std::find(f.pane->listedPacks().begin(), f.pane->listedPacks().end(), alpine) -
                        f.pane->listedPacks().begin());
    // The pack's position in listedPacks() is used as its row in the list widget, so the two must
    // keep the same order.
    auto* toggle = f.pane->list()->itemWidget(f.pane->list()->item(row))->findChild<InspectorToggle*>();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    toggle->click();
    settle();
    EXPECT_FALSE(alpine->isEnabled());
    const auto usable = f.effects->effectPacks();
    EXPECT_EQ(std::find(usable.begin(), usable.end(), alpine), usable.end());
    // The switch has to reach the pack, the controller's usable packs and this file in the packs
    // folder. The search text has one space after the colon, so it also depends on how the JSON is
    // laid out.
    EXPECT_NE(test::readFile(f.packs / "effectPackMeta.json").find("\"enabled\": false"), std::string::npos);
    EXPECT_FALSE(f.pane->alert());
}

TEST(AppSettingsEffects, LoadingTwoFilesSelectsTheFirstNewInstalledPack) {
    PaneFixture f({{"a", "Alpine"}, {"z", "Zinc"}});
    packNamed("n1", "North")->save(f.outside / "north.pluffEffectPack");
    packNamed("n2", "South")->save(f.outside / "south.pluffEffectPack");
    // The dialog must not block: click() returns only when its handler does, and the dialog is
    // looked up after that as a child of the pane. It is then rejected, and the files go straight
    // to loadPacks().
    f.pane->loadButton()->click();
    settle();
    auto* dialog = f.pane->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->nameFilters().join(" ").contains("*.pluffEffectPack"));
    dialog->reject();

    // South is given before North, but the expected selection comes from the order of allPacks(),
    // not from this one.
    f.pane->loadPacks({QString::fromStdString((f.outside / "south.pluffEffectPack").string()),
                       QString::fromStdString((f.outside / "north.pluffEffectPack").string())});
    settle();
    ASSERT_TRUE(f.listed("North") && f.listed("South"));
    // The first of the chosen files in the pack manager's order.
    std::shared_ptr<PluffPack> first;
    for (const auto& pack : f.effects->allPacks())
        if (pack->location() == PackLocation::installed && (pack->name() == "North" || pack->name() == "South")) {
            first = pack;
            break;
        }
    EXPECT_EQ(f.pane->selectedPack(), first);
    EXPECT_TRUE(f.pane->removeButton()->isEnabled());

    // A file that does not install: the alert, and nothing selected.
    test::writeFile(f.outside / "junk.pluffEffectPack", "not a pack");
    // North or South is still selected here, so the last check shows that a failed load clears the
    // selection.
    f.pane->loadPacks({QString::fromStdString((f.outside / "junk.pluffEffectPack").string())});
    settle();
    ASSERT_TRUE(f.pane->alert());
    EXPECT_FALSE(f.pane->alert()->informativeText().isEmpty());
    f.pane->alert()->close();
    settle();
    EXPECT_FALSE(f.pane->selectedPack());
}

using test::ReadOnlyFolder;

TEST(AppSettingsEffects, RemovingAsksFirstAndAFailedDeleteKeepsTheRow) {
    PaneFixture f({{"a", "Alpine"}, {"b", "Birch"}});
    f.pane->selectPack(f.listed("Alpine"));
    f.pane->removeButton()->click();
    settle();
    ASSERT_TRUE(f.pane->alert());
    EXPECT_EQ(f.pane->alert()->text(), "Are you sure you want to remove Alpine?");
    EXPECT_EQ(f.pane->alert()->informativeText(), "This action will remove the pack from Pluff.");
    QAbstractButton* cancel = f.pane->alert()->button(QMessageBox::Cancel);
    ASSERT_TRUE(cancel);
    cancel->click();
    settle();
    EXPECT_TRUE(f.listed("Alpine"));

    // Nothing is selected again after the cancel, so the selection must have outlived it for this
    // click to ask about Alpine.
    f.pane->removeButton()->click();
    settle();
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : f.pane->alert()->buttons())
        if (button->text() == "Remove Alpine") remove = button;
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    EXPECT_FALSE(f.listed("Alpine"));
    EXPECT_FALSE(fs::exists(f.packs / "a.pluffEffectPack"));

    {
        ReadOnlyFolder readOnly(f.packs);
        // The skip leaves the test here, after the question and the successful removal have been
        // checked. Without the mount only the failed delete goes untested.
        if (!readOnly.mounted()) GTEST_SKIP() << "needs a read-only bind mount (root)";
        // Called directly, so no question comes first. The alert is told from the question by its
        // informative text, which names Birch; the question's informative text says only "the
        // pack".
        f.pane->removePack(f.listed("Birch"));
        settle();
        ASSERT_TRUE(f.pane->alert()) << "the failure is shown";
        EXPECT_NE(f.pane->alert()->informativeText().toStdString().find("Birch"), std::string::npos);
        EXPECT_TRUE(f.listed("Birch")) << "a pack whose file stays stays listed";
        EXPECT_TRUE(fs::exists(f.packs / "b.pluffEffectPack"));
        f.pane->alert()->close();
        settle();
    }
}

} // namespace
} // namespace pluff
