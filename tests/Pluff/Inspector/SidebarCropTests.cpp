/*
 * Drives the crop section and its ratio pop-up offscreen, then checks what lands in the stored
 * settings and which rows are shown. Data goes both ways: clicks, key presses and emitted signals
 * must reach the store, and edits made straight in the store must show up in a section that
 * already exists. Section and fixture share one UserDefaults object, so the fixture has to outlive
 * the section. The steps inside a test build on the values left by earlier steps, so their order
 * matters. The last test paints the section in both palettes and measures the pixels.
 */
#include "Pluff/Inspector/Widgets/SidebarCrop.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct CropFixture {
    // Declared first because members are set up in order: the comma expression runs widgetsApp()
    // for its effect, so the application exists before the other members.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    // The ini file lies in `dir`, which is declared above and therefore outlives the settings that
    // use it.
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // Reads the whole settings, edits the crop part and writes everything back, so the other
    // values survive.
    void store(const std::function<void(CropParams&)>& edit) {
        ProcessParams settings = stored();
        edit(settings.crop);
        storeSettings(defaults, settings);
    }
};

// Matches the exact text among the menu's own entries, not those in submenus; a nested entry takes
// a second call on the submenu. Null when nothing matches.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

TEST(CropRatioPopUp, EntriesCheckMarksAndRebuilds) {
    test::widgetsApp();
    CropRatioPopUp popUp;
    popUp.update("X Post · 16:9", "x.post");
    QMenu* menu = popUp.ratioMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 13);
    int inSubmenus = 0;
    for (QAction* action : menu->actions()) {
        // Goes one level down only; the entries that open the submenus are part of the 13 above.
        if (action->menu()) inSubmenus += int(action->menu()->actions().size());
    }
    EXPECT_EQ(inSubmenus, 31);
    EXPECT_EQ(popUp.text(), QString::fromUtf8("X Post · 16:9"));
    QAction* x = findAction(menu, "X");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->isChecked());
    QAction* post = findAction(x->menu(), QString::fromUtf8("Post — 16:9 · 1600×900"));
    ASSERT_TRUE(post);
    EXPECT_TRUE(post->isChecked());
    EXPECT_FALSE(findAction(menu, "Ratio")->isChecked());
    EXPECT_FALSE(findAction(menu, "Free")->isChecked());
    // Only the top level is counted: "X" is the one checked entry there, and its checked "Post"
    // lies in the submenu.
    int checked = 0;
    for (QAction* action : menu->actions()) checked += action->isChecked();
    EXPECT_EQ(checked, 1);

    // The same id and title leave the menu alone; a new title rebuilds.
    popUp.update("X Post · 16:9", "x.post");
    // Two updates so far, but the second repeated both arguments, so one build.
    EXPECT_EQ(popUp.builds(), 1);
    EXPECT_EQ(popUp.ratioMenu(), menu);
    popUp.update("Other", "x.post");
    EXPECT_EQ(popUp.builds(), 2);

    // A plain ratio is found under "Ratio", so both that entry and its child carry the mark. The
    // menu is fetched again after each update, as a rebuild may have replaced it.
    popUp.update("16:9", "16:9");
    EXPECT_TRUE(findAction(popUp.ratioMenu(), "Ratio")->isChecked());
    EXPECT_TRUE(findAction(findAction(popUp.ratioMenu(), "Ratio")->menu(), "16:9")->isChecked());
    // This id has no entry of its own, so no mark may be left over from 16:9.
    popUp.update("original", "original");
    for (QAction* action : popUp.ratioMenu()->actions()) EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    // Picking the entry that is already chosen still reports it.
    QStringList picked;
    QObject::connect(&popUp, &CropRatioPopUp::chosen, [&](const QString& id) { picked << id; });
    popUp.update("Free", "free");
    findAction(popUp.ratioMenu(), "Free")->trigger();
    findAction(findAction(popUp.ratioMenu(), "Instagram")->menu(), QString::fromUtf8("Portrait — 4:5 · 1080×1350"))
        ->trigger();
    EXPECT_EQ(picked, (QStringList{"free", "instagram.portrait"}));
}

TEST(SidebarCrop, RowsFollowTheRatioAndEveryControlWritesItsField) {
    CropFixture f;
    SidebarCrop crop(&f.defaults);
    // With nothing stored the crop is off: the pop-up still names the 3:2 default, but no row
    // below it appears.
    EXPECT_EQ(crop.ratioPopUp()->text(), "Custom 3:2");
    EXPECT_EQ(crop.shownRows(), QStringList{"Ratio"});

    // Emitting the signal stands in for a pick from the menu; a pick must also switch the crop on.
    emit crop.ratioPopUp()->chosen("custom");
    EXPECT_TRUE(f.stored().crop.enabled);
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Custom", "Placement", "Match orientation"}));

    crop.swapButton()->click();
    EXPECT_EQ(f.stored().crop.customWidth, 2);
    EXPECT_EQ(f.stored().crop.customHeight, 3);
    EXPECT_EQ(crop.ratioPopUp()->text(), "Custom 2:3");

    // A term of 0 leaves the crop without a shape, but the Custom row stays so it can be mended.
    crop.customWidthField()->selectAll();
    // The old 2 is selected, so the typed 0 replaces it. The value is stored on the key press,
    // without Enter.
    QTest::keyClicks(crop.customWidthField(), "0");
    EXPECT_EQ(f.stored().crop.customWidth, 0);
    EXPECT_EQ(crop.ratioPopUp()->text(), "Custom 0:3");
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Custom"}));
    emit crop.ratioPopUp()->chosen("custom");
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Custom"}));
    // Written past the widgets: 5:3 is a shape again, so the rows return without any call on the
    // section.
    f.store([](CropParams& c) { c.customWidth = 5; });
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Custom", "Placement", "Match orientation"}));

    emit crop.placementPicker()->selectionChosen(int(CropPlacement::top));
    EXPECT_EQ(f.stored().crop.placement, CropPlacement::top);
    crop.matchOrientationBox()->click();
    EXPECT_FALSE(f.stored().crop.matchOrientation);

    emit crop.ratioPopUp()->chosen("free");
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Draw each image's crop in the preview"}));

    emit crop.ratioPopUp()->chosen("instagram.portrait");
    EXPECT_EQ(crop.ratioPopUp()->text(), QString::fromUtf8("Instagram Portrait · 4:5"));
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Placement", "Resize to preset size", "Enlarge smaller images"}));
    // The box starts checked, so this click unchecks it and hides the enlarging row, which only
    // matters while resizing; the next click brings it back.
    crop.resizeToPresetBox()->click();
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Placement", "Resize to preset size"}));
    crop.resizeToPresetBox()->click();
    crop.enlargeBox()->click();
    EXPECT_TRUE(f.stored().crop.allowUpscale);

    emit crop.ratioPopUp()->chosen("16:9");
    EXPECT_EQ(crop.shownRows(), (QStringList{"Ratio", "Placement", "Match orientation"}));

    // Switched off elsewhere: only Ratio; the values survive.
    f.store([](CropParams& c) { c.enabled = false; });
    EXPECT_EQ(crop.shownRows(), QStringList{"Ratio"});
    EXPECT_EQ(f.stored().crop.placement, CropPlacement::top);
    EXPECT_TRUE(f.stored().crop.allowUpscale);

    // A stored "original" reads as a switched-off custom crop.
    storeSettings(f.defaults, ProcessParams());
    // Edits the serialized text, since the ratio has to be "original" in the store itself. Had the
    // replacement found nothing, an enabled 3:2 crop would be stored and the row check below would
    // fail.
    f.defaults.setValue("settingsKey", QString::fromStdString(
        [] { ProcessParams p; p.crop.enabled = true; auto t = p.rawValue(); return t; }()).replace(
            "\"ratio\":\"custom\"", "\"ratio\":\"original\""));
    EXPECT_EQ(crop.ratioPopUp()->text(), "Custom 3:2");
    EXPECT_EQ(crop.shownRows(), QStringList{"Ratio"});
}

TEST(SidebarCrop, Screenshots) {
    CropFixture f;
    for (const bool dark : {false, true}) {
        for (const char* ratio : {"default", "instagram.portrait"}) {
            ProcessParams settings;
            // "default" is no ratio id here: it stands for untouched settings and names the
            // picture.
            if (std::string(ratio) != "default") {
                settings.crop.enabled = true;
                settings.crop.ratio = ratio;
            }
            storeSettings(f.defaults, settings);
            f.defaults.setValue(inspectorSectionExpandedKey("Crop"), true);
            SidebarCrop crop(&f.defaults);
            crop.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
            crop.setAutoFillBackground(true);
            crop.resize(300, 200);
            test::saveScreenshot(crop, std::string("crop-section-") + ratio + (dark ? "-dark" : "-light"));
            // Drawn in the palette asked for, the ratio's pop-up showing its choice, and with a
            // ratio chosen, the placement picker too.
            const QImage shown = test::picture(crop);
            // A 6 by 6 square that stops 4 pixels short of the right and bottom edges; in a
            // picture of 300 by 200 it covers x 290 to 295 and y 190 to 195.
            const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
            EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, crop, *crop.ratioPopUp())), 80) << ratio;
            if (std::string(ratio) != "default")
                EXPECT_GT(test::greySpread(shown, test::areaOf(shown, crop, *crop.placementPicker())), 80) << ratio;
        }
    }
}

} // namespace
} // namespace pluff
