/*
 * Runs the whole side panel in a real window and checks how rows, settings, packs, section menu,
 * keyboard, drag and reveal act on each other. User actions go in through the panel, its menus or
 * sent events, and results are read back from the stored settings, the row ids or the widgets. The
 * panel reacts to changes in the defaults, so most tests let the event loop run between a write
 * and a check. Time, sounds, the reset confirmation and the pointer position are supplied by the
 * fixture, which keeps throttling and hover rules repeatable. The section drag state and the
 * reduced-motion switch are shared by the process, so tests have to set or clear them themselves.
 */
#include "Pluff/Inspector/Widgets/SidePanel.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/SidebarRotate.h"

#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/PresetActions.h"
#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Interface/Widgets/InspectorSectionDrag.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Several rounds, because handling one event can post another, such as a layout request after a
// settings change. A single round could leave the follow-up work undone.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// A side panel in a window of its own, with its own settings, model, packs, reveal channel,
// clock, sounds and pointer.
struct PanelFixture {
    bool appReady = (test::widgetsApp(), true); // before any widget
    test::ScratchDir dir;
    // The panel receives plain pointers to the objects below. Members are destroyed in reverse
    // order, so window, declared after them, takes the panel down while they still exist.
    std::shared_ptr<QSettings> settings;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PluffState> state;
    std::unique_ptr<Model> model;
    std::unique_ptr<EffectsController> effects;
    std::unique_ptr<InspectorReveal> reveal;
    std::unique_ptr<PresetSelection> selection;
    InspectorSectionBypass bypass;
    // Stands still until a test advances it. The start lies 10,000 seconds after the epoch, so a
    // last move set to time 0 is long past and does not hold back the first drag.
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(10'000'000, Qt::UTC);
    std::vector<Sound> sounds;
    // While empty, the pointer counts as being at the centre of the window; a test sets it to
    // place the pointer elsewhere.
    std::optional<QPoint> cursor;
    QWidget window;
    SidePanel* panel = nullptr;

    explicit PanelFixture(bool withPacks = true, QSize size = {340, 760}) {
        test::widgetsApp();
        // Process-wide, so the destructor has to clear it again for the tests that follow.
        InspectorToggle::setReducedMotionOverride(true);
        settings = std::make_shared<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                               QSettings::IniFormat);
        defaults = std::make_unique<UserDefaults>(settings);
        state = std::make_unique<PluffState>(*defaults, nullptr);
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
        fs::create_directories(dir / "packs");
        effects = std::make_unique<EffectsController>(EffectsController::Options{dir / "packs", std::nullopt, std::nullopt});
        // One pack of each type, without any effects inside, is enough for the effects and borders
        // rows to appear.
        if (withPacks) {
            effects->add(std::make_shared<PluffPack>(PackEffectType::effect, "Looks", std::vector<std::shared_ptr<Effect>>{}));
            effects->add(std::make_shared<PluffPack>(PackEffectType::border, "Frames", std::vector<std::shared_ptr<Effect>>{}));
        }
        reveal = std::make_unique<InspectorReveal>(defaults.get());
        selection = std::make_unique<PresetSelection>(*defaults);
        SidePanel::Parts parts;
        parts.defaults = defaults.get();
        parts.model = model.get();
        parts.state = state.get();
        parts.effects = effects.get();
        parts.reveal = reveal.get();
        parts.bypass = &bypass;
        parts.selection = selection.get();
        // This callback and the ones below capture the fixture's address, so the fixture must stay
        // where it was built.
        parts.now = [this] { return clock; };
        parts.play = [this](Sound sound) { sounds.push_back(sound); };
        // Answers yes at once; a real dialog would stop the test until someone closed it.
        parts.confirmResetAll = [] { return true; };
        parts.cursorPosition = [this] { return cursor.value_or(window.frameGeometry().center()); };
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and deletes the panel, so the fixture keeps only a plain
        // pointer.
        panel = new SidePanel(parts, &window);
        layout->addWidget(panel);
    }
    ~PanelFixture() { InspectorToggle::setReducedMotionOverride(std::nullopt); }

    QStringList rowIDs() const {
        QStringList ids;
        for (SidePanelRow* row : panel->rows()) ids.append(row->sectionID());
        return ids;
    }
    ProcessParams stored() const { return loadStoredSettings(*defaults); }
    // Stores and then lets the panel react, so a following stored() also shows corrections the
    // panel made. Where nothing may run between the write and the next step, storeSettings has to
    // be called directly.
    void store(const ProcessParams& p) {
        storeSettings(*defaults, p);
        settle();
    }
    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        // A failure here ends this helper only, not the test that called it, but the test is still
        // marked as failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
};

TEST(SidePanel, ScreenshotsOfTheTwelveSectionsInTheirDefaultOrder) {
    for (const bool dark : {false, true}) {
        PanelFixture f(true, {340, 980});
        f.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        f.window.setAutoFillBackground(true);
        // Expanded through the stored keys before the window is shown, so the picture also covers
        // the controls of two open sections.
        f.defaults->setValue(inspectorSectionExpandedKey("Rotate"), true);
        f.defaults->setValue(inspectorSectionExpandedKey("Adjustments"), true);
        ProcessParams settings;
        settings.adjustments.setBrightness(0.2);
        settings.rotate.enabled = true;
        settings.rotate.degrees = 90;
        settings.rotate.automatic = false;
        settings.resize.enabled = true;
        settings.bypassed = {"resize"};
        f.store(settings);
        f.window.show();
        settle();
        EXPECT_EQ(f.rowIDs(), SectionLayout::defaultOrder());
        test::saveScreenshot(f.window, dark ? "side-panel-dark" : "side-panel-light");
        // Drawn in the palette asked for, and each row that fits on the panel shows its header.
        const QImage shown = test::picture(f.window);
        // A patch of 6 by 6 pixels near the bottom right corner, used as a sample of the
        // background.
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        int drawn = 0;
        for (SidePanelRow* row : f.panel->rows()) {
            // Rows that are scrolled out or cut off are skipped, since their header may be missing
            // from the picture.
            if (!row->isVisible() || !row->visibleRegion().boundingRect().contains(row->rect())) continue;
            QRect header = test::areaOf(shown, f.window, *row);
            // The picture is measured in device pixels, so the 28 is scaled too: at a ratio of 2
            // the header strip is at most 56 pixels high.
            header.setHeight(std::min(header.height(), int(28 * shown.devicePixelRatio())));
            // An evenly coloured strip would have almost no spread of grey, so a large one shows
            // that text or symbols were drawn on it.
            EXPECT_GT(test::greySpread(shown, header), 80) << row->sectionID().toStdString();
            ++drawn;
        }
        // Guards against the loop skipping so many rows that its checks prove nothing.
        EXPECT_GE(drawn, 6) << "most of the twelve fit";
    }
}

TEST(SidePanel, EachRowShowsItsSectionsView) {
    PanelFixture f;
    f.window.show();
    settle();
    ASSERT_EQ(std::size_t(f.panel->rows().size()), sectionRows().size());
    for (SidePanelRow* row : f.panel->rows()) {
        const SectionRow* section = findSection(row->sectionID().toStdString());
        ASSERT_TRUE(section) << row->sectionID().toStdString();
        // The expansion key is built from the section's title and not from its id, so a view
        // placed in the wrong row is caught here.
        EXPECT_EQ(row->section()->expansionKey().toStdString(),
                  inspectorSectionExpandedKey(QString::fromLatin1(section->title)).toStdString());
    }
}

TEST(SidePanel, ASectionExpandedInAShortPanelScrollsInsteadOfSqueezingItsControls) {
    PanelFixture f(true, {340, 420});
    f.window.show();
    settle();
    auto* rotate = f.panel->findChild<SidebarRotate*>();
    ASSERT_NE(rotate, nullptr);
    // Setting the key is all it takes to expand the section; the open view follows the stored
    // value.
    f.defaults->setValue(rotate->expansionKey(), true);
    settle();
    for (QCheckBox* box : {rotate->autoRotateBox(), rotate->straightenBox()}) {
        ASSERT_TRUE(box->isVisible());
        // A layout short of space would press the boxes below their preferred height; the panel
        // has to scroll instead.
        EXPECT_GE(box->height(), box->sizeHint().height()) << box->text().toStdString() << " is squeezed";
    }
    test::saveScreenshot(f.window, "side-panel-rotate-expanded");
}

TEST(SidePanel, TheWheelOverUnfocusedSlidersAndPickersChangesNothing) {
    PanelFixture f(true, {340, 420});
    f.defaults->setValue(inspectorSectionExpandedKey("Adjustments"), true);
    f.window.show();
    settle();
    const ProcessParams before = f.stored();
    auto wheelOver = [](QWidget* control) {
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
        settle();
    };
    auto* slider = f.panel->findChild<DoubleSlider*>();
    auto* picker = f.panel->findChild<InspectorPicker*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(picker, nullptr);
    const int sliderValue = slider->value();
    const int pickerIndex = picker->currentIndex();
    wheelOver(slider);
    wheelOver(picker);
    EXPECT_EQ(slider->value(), sliderValue);
    EXPECT_EQ(picker->currentIndex(), pickerIndex);
    EXPECT_TRUE(f.stored().adjustments == before.adjustments);
    EXPECT_TRUE(f.stored().compression == before.compression);
    // The wheel must not hand the slider the focus either, or the next notch would change its
    // value.
    EXPECT_FALSE(slider->hasFocus());
}

TEST(SidePanel, EffectsAndBordersFollowTheirPacksWhileTheirMenuItemsStay) {
    // Starts without packs, so both rows are missing at first.
    PanelFixture f(false);
    EXPECT_FALSE(f.rowIDs().contains("effects"));
    EXPECT_FALSE(f.rowIDs().contains("borders"));
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Looks", std::vector<std::shared_ptr<Effect>>{});
    f.effects->add(pack);
    // Checked without settle(), so the rows have to be rebuilt before add returns. The same holds
    // for setEnabled below.
    EXPECT_TRUE(f.rowIDs().contains("effects"));
    f.effects->setEnabled(*pack, false);
    EXPECT_FALSE(f.rowIDs().contains("effects"));
    // The caller owns the returned menu, as no parent is passed. Without a section id it is the
    // general menu, which lists the sections by title.
    std::unique_ptr<QMenu> menu(f.panel->sectionMenu(std::nullopt, nullptr));
    QStringList titles;
    for (QAction* action : menu->actions()) titles.append(action->text());
    EXPECT_TRUE(titles.contains("Effects"));
    EXPECT_TRUE(titles.contains("Borders"));
}

TEST(SidePanel, HidingResetsOrSwitchesOffAndNeverRestores) {
    PanelFixture f;
    ProcessParams settings;
    settings.redact.enabled = true;
    settings.redact.detectEmails = true;
    settings.redact.strokeWidth = 0.07;
    settings.resize.enabled = true;
    // Resize is switched on but bypassed, so hiding it has two things to clean up: the bypass
    // entry and the enabled flag.
    settings.bypassed = {"resize"};
    f.store(settings);
    const RedactParams before = f.stored().redact;

    f.panel->setHidden("redact", true);
    // The settings text keeps a switched-off highlighter as one without detections.
    const RedactParams after = f.stored().redact;
    EXPECT_FALSE(f.stored().isSectionActive("redact"));
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.appearance, before.appearance);
    EXPECT_EQ(after.highlightColor, before.highlightColor);
    EXPECT_EQ(after.strokeWidth, before.strokeWidth);
    f.panel->setHidden("resize", true);
    EXPECT_TRUE(f.stored().bypassed.empty());
    EXPECT_FALSE(f.stored().resize.enabled);
    EXPECT_FALSE(f.rowIDs().contains("redact"));

    f.panel->setHidden("redact", false);
    EXPECT_FALSE(f.stored().isSectionActive("redact")) << "showing does not switch it back on";
    // Asking to hide a fixed section is ignored and its row stays.
    f.panel->setHidden("compress", true);
    EXPECT_TRUE(f.rowIDs().contains("compress"));

    // A preset bringing values for a hidden section loses them once applied.
    ProcessParams preset;
    preset.resize.enabled = true;
    f.store(preset);
    EXPECT_FALSE(f.stored().resize.enabled);

    // Resize is still hidden at this point, so getting all twelve rows back shows that the reset
    // also clears the hidden set.
    f.panel->resetSectionOrder();
    EXPECT_EQ(f.rowIDs(), SectionLayout::defaultOrder());
}

TEST(SidePanel, ResetAllKeepsTheExportLocationAndClearsThePreset) {
    PanelFixture f;
    ProcessParams settings;
    settings.exportParams.overwrite = true;
    settings.exportParams.subfolderTemplate = "Web";
    f.store(settings);
    std::unique_ptr<QMenu> menu(f.panel->sectionMenu(std::nullopt, nullptr));
    // Finds the entry by its text and gives null if it is absent. It is looked up anew for each
    // menu, because replacing the menu deletes the old actions.
    auto resetAll = [&](QMenu& m) {
        for (QAction* action : m.actions())
            if (action->text() == QStringLiteral("Reset All Sections…")) return action;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_TRUE(resetAll(*menu));
    EXPECT_FALSE(resetAll(*menu)->isEnabled()) << "only the location differs from the defaults";

    settings.rotate.enabled = true;
    // Crop is not switched on here, yet its leftover bypass entry has to go as well.
    settings.bypassed = {"crop"};
    f.store(settings);
    f.selection->setSelectedPresetID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // The menu is built again because the enabled state of its entries is settled when it is
    // created.
    menu.reset(f.panel->sectionMenu(std::nullopt, nullptr));
    ASSERT_TRUE(resetAll(*menu)->isEnabled());
    resetAll(*menu)->trigger();
    settle();
    const ProcessParams after = f.stored();
    EXPECT_EQ(after.exportParams, settings.exportParams);
    EXPECT_FALSE(after.rotate.enabled);
    EXPECT_TRUE(after.bypassed.empty());
    EXPECT_FALSE(f.settings->contains(Presets::selectedPresetKey));
    // The reset is stamped as a replacement of the settings, which keeps its own changes from
    // being taken for edits to bypassed sections.
    EXPECT_EQ(f.bypass.settingsReplacedAt, f.clock);
}

TEST(SidePanel, EditsInABypassedSectionTurnItBackOnExceptRightAfterAReplacement) {
    PanelFixture f;
    ProcessParams settings;
    settings.resize.enabled = true;
    settings.bypassed = {"resize"};
    f.store(settings);
    settings.resize.width = 300;
    // The replacement lies 200 ms back, inside the 500 ms window, so the new width counts as part
    // of it and the bypass stays.
    f.bypass.settingsReplacedAt = f.clock.addMSecs(-200);
    f.store(settings);
    EXPECT_EQ(f.stored().bypassed, SectionIDs{"resize"}) << "within 0.5 s of a replacement";
    // Now 200 + 400 = 600 ms have passed, so the next change of width is an edit by the user and
    // lifts the bypass.
    f.clock = f.clock.addMSecs(400);
    settings.resize.width = 400;
    f.store(settings);
    EXPECT_TRUE(f.stored().bypassed.empty());
}

TEST(SidePanel, RowsTellTheirSectionsAndTheMenuTogglesTheBypass) {
    PanelFixture f;
    ProcessParams settings;
    settings.resize.enabled = true;
    f.store(settings);
    const SectionContext& resize = f.panel->row("resize")->section()->sectionContext();
    EXPECT_EQ(resize.sectionID, QString("resize"));
    EXPECT_TRUE(resize.modified);
    EXPECT_TRUE(resize.canBypass);
    EXPECT_TRUE(resize.usesCards);
    EXPECT_FALSE(f.panel->row("compress")->section()->sectionContext().canBypass);

    // With a section id the menu also has entries for that section, and their wording depends on
    // whether it is on.
    std::unique_ptr<QMenu> menu(f.panel->sectionMenu(QString("resize"), nullptr));
    QAction* turnOff = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Turn Off Resize") turnOff = action;
    ASSERT_TRUE(turnOff);
    EXPECT_EQ(turnOff->shortcut(), QKeySequence(Qt::Key_D));
    // Adds resize to the bypassed set and leaves its enabled flag alone, so its values come back
    // when it is turned on again.
    turnOff->trigger();
    settle();
    EXPECT_EQ(f.stored().bypassed, SectionIDs{"resize"});
    EXPECT_TRUE(f.panel->row("resize")->section()->sectionContext().bypassed);
    EXPECT_EQ(f.sounds, std::vector<Sound>{Sound::settingClose});
    menu.reset(f.panel->sectionMenu(QString("crop"), nullptr));
    bool turnOnCrop = false;
    for (QAction* action : menu->actions()) turnOnCrop |= action->text() == "Turn On Crop";
    EXPECT_TRUE(turnOnCrop) << "a crop that does nothing reads as turned off";

    // Alt on the header's switch soloes.
    f.panel->row("resize")->section()->sectionContext().toggleBypass(false);
    settle();
    settings = f.stored();
    // Works on settings read back after the toggle, so resize is on and not bypassed when
    // watermark joins it.
    settings.watermarks.enabled = true;
    f.store(settings);
    // The argument asks for solo: resize, the other section in use, is bypassed, while watermark
    // itself stays on.
    f.panel->row("watermark")->section()->sectionContext().toggleBypass(true);
    settle();
    EXPECT_EQ(f.stored().bypassed, SectionIDs{"resize"});
}

TEST(SidePanel, TheBypassKeyTogglesTheSectionUnderThePointerOnly) {
    PanelFixture f;
    auto* field = new QLineEdit(&f.window);
    field->setGeometry(0, 0, 10, 10);
    f.showActive();
    QWidget* target = f.panel->row("crop");
    // Sends one key press and tells whether the stored settings changed, so a false result means
    // that the key was ignored.
    auto press = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false, QWidget* to = nullptr,
                     const QString& text = "d") {
        const ProcessParams before = f.stored();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_D, modifiers, text, repeat);
        QApplication::sendEvent(to ? to : target, &event);
        settle();
        return !(f.stored() == before);
    };
    // Stands in for the mouse moving onto the row. The hovered id decides which section the key
    // acts on.
    f.bypass.pointerEntered("crop");
    EXPECT_TRUE(press()) << "d over Crop turns it on";
    EXPECT_TRUE(f.stored().crop.enabled);
    // The first press enabled crop, as it did nothing before. Now that it is on, the key bypasses
    // it instead.
    EXPECT_TRUE(press(Qt::NoModifier, false, nullptr, "D")) << "with Caps Lock too";
    EXPECT_TRUE(f.stored().bypassed.count("crop"));

    EXPECT_FALSE(press(Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::AltModifier));
    EXPECT_FALSE(press(Qt::MetaModifier));
    EXPECT_FALSE(press(Qt::NoModifier, true)) << "a held key repeats";
    // Crop was bypassed, so this accepted press turns it back on.
    EXPECT_TRUE(press(Qt::KeypadModifier)) << "the keypad flag does not matter";

    field->setFocus();
    settle();
    EXPECT_FALSE(press(Qt::NoModifier, false, field)) << "typing into a field";
    // Takes the focus out of the text field; otherwise the refusals below could come from the
    // field and not from the rule being tested.
    f.panel->setFocus();
    settle();

    // 20 pixels beyond the bottom right corner. Crop is still the hovered row, so the pointer
    // position alone has to stop the key.
    f.cursor = f.window.frameGeometry().bottomRight() + QPoint(20, 20);
    EXPECT_FALSE(press()) << "the pointer is outside the window";
    f.cursor.reset();

    {
        QDialog dialog(&f.window);
        dialog.setModal(true);
        dialog.show();
        settle();
        EXPECT_FALSE(press()) << "a modal dialog is open";
    }
    // The dialog took the activation with it, so the window is made active again before the next
    // presses.
    f.showActive();

    f.bypass.pointerEntered("compress");
    EXPECT_FALSE(press()) << "Format cannot be turned off";

    f.bypass.pointerEntered("crop");
    // Hiding any section rebuilds the rows. The hovered id is dropped, as the row now under the
    // pointer may be a different one.
    f.panel->setHidden("rotate", true);
    EXPECT_FALSE(f.bypass.hoveredID) << "laying the rows out again forgets the hovered row";
    EXPECT_FALSE(press());
}

TEST(SidePanel, RowsOfferTheToggleBypassAccessibilityAction) {
    PanelFixture f;
    f.window.show();
    settle();
    // Asks for the row's accessible interface as a screen reader would, so the action is reached
    // without pointer or key.
    QAccessibleInterface* crop = QAccessible::queryAccessibleInterface(f.panel->row("crop"));
    ASSERT_TRUE(crop && crop->actionInterface());
    EXPECT_TRUE(crop->actionInterface()->actionNames().contains("Toggle Bypass"));
    // Follows the same rule as the key: a crop that is off becomes enabled and not bypassed.
    crop->actionInterface()->doAction("Toggle Bypass");
    settle();
    EXPECT_TRUE(f.stored().crop.enabled);
    QAccessibleInterface* format = QAccessible::queryAccessibleInterface(f.panel->row("compress"));
    ASSERT_TRUE(format && format->actionInterface());
    EXPECT_FALSE(format->actionInterface()->actionNames().contains("Toggle Bypass"));
}

TEST(SidePanel, DraggedSectionsMoveAtMostEveryEighteenHundredthsOfASecond) {
    PanelFixture f;
    InspectorSectionDrag& drag = InspectorSectionDrag::shared();
    // The drag state is shared and may hold a move from another test. Time 0 lies far enough back
    // for the first move to be made at once.
    drag.lastMoveAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    EXPECT_FALSE(f.panel->dragValid()) << "no drop without a section drag";
    drag.setDraggingID(QString("resize"));
    // Resize moves from index 3 to just behind rotate, and the fixture's present time becomes the
    // time of the last move.
    f.panel->dragEntered(QString("rotate"));
    EXPECT_EQ(f.panel->sectionOrder().mid(0, 6),
              QStringList({"compress", "location", "rename", "crop", "rotate", "resize"}));
    f.clock = f.clock.addMSecs(100);
    // Only 100 ms have passed, so the move is put off and effects is kept as the pending target;
    // dragUpdated tries it again.
    f.panel->dragEntered(QString("effects"));
    f.panel->dragUpdated(QString("effects"));
    EXPECT_EQ(f.panel->sectionOrder()[5], "resize") << "0.1 s after the last move";
    // 100 + 80 = 180 ms since the last move. The limit itself already counts as long enough.
    f.clock = f.clock.addMSecs(80);
    f.panel->dragUpdated(QString("effects"));
    EXPECT_EQ(f.panel->sectionOrder()[5], "effects") << "0.18 s after the last move";
    EXPECT_EQ(f.panel->sectionOrder()[6], "resize");
    f.panel->dragUpdated(QString("effects"));
    f.clock = f.clock.addMSecs(500);
    // Effects now stands above resize, so a second move onto it would go up and swap the two back.
    // As the target is used up, the rows do not flicker while the pointer rests.
    f.panel->dragUpdated(QString("effects"));
    EXPECT_EQ(f.panel->sectionOrder()[6], "resize") << "one move per entry";

    // The last move is 500 ms old, so this one happens at once and restarts the waiting time. The
    // entry into redact therefore has to wait.
    f.panel->dragEntered(QString("borders"));
    f.panel->dragExited(QString("borders"));
    f.panel->dragEntered(QString("redact"));
    f.clock = f.clock.addMSecs(100);
    // 100 ms would still be too soon for a move, but a drop makes the pending one regardless, so
    // the section ends where the user let go.
    f.panel->dropped();
    EXPECT_EQ(f.panel->sectionOrder().indexOf("resize"), f.panel->sectionOrder().indexOf("redact") + 1);
    EXPECT_FALSE(drag.draggingID());
    EXPECT_FALSE(drag.pendingTarget);
    EXPECT_EQ(f.rowIDs(), f.panel->sectionOrder());
}

TEST(SidePanel, RowsTakeSectionDropsOnlyDuringASectionDrag) {
    PanelFixture f;
    f.window.show();
    settle();
    InspectorSectionDrag& drag = InspectorSectionDrag::shared();
    drag.lastMoveAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QMimeData data;
    // The text alone does not make a drop acceptable; the shared drag state has to name a section.
    data.setText("resize");
    SidePanelRow* rotate = f.panel->row("rotate");
    const QPoint inside = rotate->rect().center();
    QDragEnterEvent refused(inside, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rotate, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "no section is being dragged";

    drag.setDraggingID(QString("resize"));
    EXPECT_TRUE(f.panel->row("resize")->graphicsEffect()) << "the dragged row is drawn faded";
    EXPECT_FALSE(rotate->graphicsEffect());
    test::saveScreenshot(f.window, "side-panel-dragging-resize");
    // A new event, because the first one has already been refused and keeps that state.
    QDragEnterEvent enter(inside, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rotate, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The fixture's clock is not advanced in this test, so this first move also makes the
    // following entry too early.
    EXPECT_EQ(f.panel->sectionOrder().indexOf("resize"), f.panel->sectionOrder().indexOf("rotate") + 1);

    SidePanelRow* effects = f.panel->row("effects");
    QDragEnterEvent next(effects->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(effects, &next);
    EXPECT_EQ(drag.pendingTarget, QString("effects")) << "too soon after the last move";
    // Five pixels in from the bottom left corner of the scrolled content, sent to the content
    // widget and not to a row.
    QDropEvent drop(QPointF(f.panel->widget()->rect().bottomLeft() - QPoint(-5, 5)), Qt::MoveAction, &data,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.panel->widget(), &drop);
    EXPECT_EQ(f.panel->sectionOrder().indexOf("resize"), f.panel->sectionOrder().indexOf("effects") + 1)
        << "a drop between rows makes the pending move";
    EXPECT_FALSE(drag.draggingID());
    EXPECT_FALSE(f.panel->row("resize")->graphicsEffect());
}

// regression: a hidden crop used to be reset to its defaults before the editor's reveal showed the
// section, losing the crop just drawn.
TEST(SidePanel, ARevealOfAHiddenCropKeepsTheCropAndScrollsItToTheTop) {
    // A height of 300 is too little for the rows, so the panel has to scroll to bring crop into
    // view.
    PanelFixture f(true, {340, 300});
    f.window.show();
    settle();
    f.panel->setHidden("crop", true);
    ASSERT_FALSE(f.rowIDs().contains("crop"));
    // What the crop editor does: write the crop, then ask for the section.
    ProcessParams settings = f.stored();
    settings.crop.enabled = true;
    settings.crop.ratio = "free";
    // Written without letting events run before the request: the panel clears the values of a
    // hidden section when it handles a change, so the reveal has to unhide crop first.
    storeSettings(*f.defaults, settings);
    f.reveal->request({"crop", inspectorSectionExpandedKey("Crop")});
    settle();
    EXPECT_TRUE(f.rowIDs().contains("crop"));
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Crop")), true);
    EXPECT_EQ(f.stored().crop.ratio, "free");
    EXPECT_TRUE(f.stored().crop.enabled);
    SidePanelRow* crop = f.panel->row("crop");
    // The row's top goes to the top of the view, unless the content ends sooner; then the scroll
    // bar stops at its maximum.
    EXPECT_EQ(f.panel->verticalScrollBar()->value(),
              std::min(crop->y(), f.panel->verticalScrollBar()->maximum()));
    EXPECT_GT(f.panel->verticalScrollBar()->value(), 0);
    test::saveScreenshot(f.window, "side-panel-revealed-crop");
}

TEST(SidePanel, CollapseAndExpandAllWriteTheShownSectionsKeys) {
    PanelFixture f;
    f.window.show();
    settle();
    f.panel->expandAllSections();
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Rotate")), true);
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Resize")), true);
    // Format is expanded by default: nothing needed storing for it.
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Format")), std::nullopt);
    // Format is open without a stored value, so collapsing has to write an explicit false;
    // removing the key would leave it open.
    f.panel->collapseAllSections();
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Format")), false);
    EXPECT_EQ(f.defaults->truthValue(inspectorSectionExpandedKey("Rotate")), false);
}

} // namespace
} // namespace pluff
