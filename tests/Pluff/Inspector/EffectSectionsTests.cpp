/*
 * Drives the effects and borders sections of the inspector inside a real window and checks what
 * they store, show, play and draw. A fixture builds both sections on one set of defaults, one
 * effects controller, one item holder and one favourites store. Tests act through clicks, keys,
 * accessibility actions or direct writes to those shared objects, then compare the stored settings
 * with the state of the lists. Work reaches the widgets through the Qt event loop, so most steps
 * process events before they check, and checks on pictures first wait for the thumbnails.
 */
#include "Pluff/Inspector/Widgets/EffectBrowserViews.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectEdits.h"
#include "Pluff/Effects/EffectThumbnails.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// Handling one round of events can post further ones, such as a layout request followed by a
// repaint, so the queue is processed four times rather than once.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// Waits until every painted effect cell shows its thumbnail.
bool thumbnailsArrived(EffectList& list) {
    // Polls for up to 20 seconds and returns false on a timeout. The None cell's preview has no
    // effect and is skipped, since it gets no thumbnail. An empty preview map counts as not
    // arrived; otherwise a list that has not painted yet would pass at once.
    return QTest::qWaitFor(
        [&] {
            settle();
            for (const auto& [id, preview] : list.previews())
                if (preview->effect() && !preview->thumbnail()) return false;
            return !list.previews().empty();
        },
        20000);
}

// The Effects and Borders sections in a window of their own, on the built-in packs, with their
// own settings, favourites and sounds.
struct EffectsFixture {
    // Members are initialised in the order they are declared, so this one must stay first: the
    // comma expression creates the application before the window member, and Qt aborts when a
    // QWidget is built without one.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    // The settings live in an ini file in the scratch directory, so a test neither reads nor
    // changes the user's own settings, and two fixtures share nothing.
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    std::unique_ptr<EffectsController> effects;
    ItemController items;
    std::unique_ptr<FavoriteEffects> favorites;
    std::vector<Sound> sounds;
    // Declared after the defaults, controller, items, favourites and sounds because members are
    // destroyed in reverse order. The window, and the sections it owns, goes first, while the
    // objects the sections point to still exist.
    QWidget window;
    // These three pointers do not own their widgets. The layouts and the scroll area make them
    // descendants of the window, which deletes them.
    QScrollArea* scroll = nullptr;
    SidebarEffects* section = nullptr;
    SidebarBorders* borders = nullptr;

    // The default height of 900 leaves room for both sections. Tests that depend on which cells
    // get painted pass a smaller height.
    explicit EffectsFixture(QSize size = {320, 900}) {
        fs::create_directories(dir / "packs");
        effects = std::make_unique<EffectsController>(
            EffectsController::Options{dir / "packs", fs::path(":/effects"), std::nullopt});
        effects->load();
        favorites = std::make_unique<FavoriteEffects>(defaults);
        // Both expansion flags are written before the sections are constructed further down, so
        // the sections find them set from the start.
        defaults.setValue(inspectorSectionExpandedKey("Effects"), true);
        defaults.setValue(inspectorSectionExpandedKey("Borders"), true);
        // The sound callback only records, so a test can count sounds. It captures this, so the
        // fixture must stay at the same address while its sections live.
        EffectSectionParts parts{&defaults, effects.get(), &items, favorites.get(),
                                 [this](Sound sound) { sounds.push_back(sound); }};
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* columnLayout = new QVBoxLayout(column);
        section = new SidebarEffects(parts);
        borders = new SidebarBorders(parts);
        columnLayout->addWidget(section);
        columnLayout->addWidget(borders);
        columnLayout->addStretch();
        scroll->setWidget(column);
        layout->addWidget(scroll);
    }
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // Replaces the stored settings as a whole, so callers start from stored() and change single
    // fields. Events are processed before returning, which lets a test check the sections on the
    // next line.
    void store(const ProcessParams& p) {
        storeSettings(defaults, p);
        settle();
    }
    // Returns the first exact match in pack order, or null. Most callers dereference the result
    // directly, so the names they pass must exist in the built-in packs.
    EffectPtr effectNamed(const std::string& name) const {
        for (const auto& pack : effects->allPacks()) {
            for (const auto& e : pack->effects()) {
                if (e->name() == name) return e;
            }
        }
        return nullptr;
    }
    // Clicks the centre of the cell in the list's own coordinates. A failed ASSERT returns only
    // from this helper: the failure is recorded, but the calling test carries on.
    void click(EffectList& list, const std::string& cellID) {
        const auto rect = list.cellRect(cellID);
        ASSERT_TRUE(rect) << cellID;
        QTest::mouseClick(&list, Qt::LeftButton, {}, rect->center());
        settle();
    }
    // Key and focus tests need an active window, as Qt gives keyboard focus only to widgets in
    // one.
    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    // The order matters: the palette is set before showing, and showing makes the cells paint,
    // which is what creates the previews to wait for. The screenshot is saved before the cells are
    // checked, so a failed check still leaves a picture to look at.
    void shoot(const std::string& name, bool dark) {
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        window.show();
        settle();
        ASSERT_TRUE(thumbnailsArrived(*section->list()));
        ASSERT_TRUE(thumbnailsArrived(*borders->list()));
        test::saveScreenshot(window, name + (dark ? "-dark" : "-light"));
        expectCellsDrawn(dark);
    }
    // The window in its palette, and every cell of both lists with its picture; the chosen cell
    // in the accent colour (a grid tile's ring, a list row's band), the others not.
    void expectCellsDrawn(bool dark) {
        const QImage shown = test::picture(window);
        // Samples a 6 by 6 patch near the bottom right corner, away from the cells. In a picture
        // of 320 by 900 pixels it starts at (296, 876).
        EXPECT_EQ(test::drawnDark(shown, QRect(shown.width() - 24, shown.height() - 24, 6, 6)), dark);
        for (EffectList* list : {section->list(), borders->list()}) {
            const QColor accent = list->palette().color(QPalette::Active, QPalette::Highlight);
            const bool grid = list->config().style == EffectListStyle::grid;
            for (const EffectCell& cell : list->cells()) {
                const auto rect = list->cellRect(cell.id());
                ASSERT_TRUE(rect);
                const std::string name = list->cellName(cell).toStdString();
                // Cell rectangles are in list coordinates, while the picture shows the whole
                // window in its own pixels, so each rectangle is mapped before it is sampled.
                const QRect area = test::areaOf(shown, window, *list, *rect);
                EXPECT_GT(test::greySpread(shown, area), 60) << name;
                // A grid tile's ring runs along its left side, past the picture's hills; a list
                // row's band shows right of its name, where an unstarred row has nothing.
                const QRectF probe = grid ? QRectF(rect->left() + 0.5, rect->center().y() - 6, 2, 12)
                                          : QRectF(rect->right() - 40, rect->center().y() - 2, 4, 4);
                // The share of probe pixels close to the accent colour. A chosen cell needs more
                // than half and others less than a fifth, so a value such as 0.3 fails either way,
                // while a few blended edge pixels do no harm.
                const double share = test::shareNear(shown, test::areaOf(shown, window, *list, probe), accent, 30);
                if (list->isSelected(cell)) {
                    EXPECT_GT(share, 0.5) << name << " is chosen";
                } else {
                    EXPECT_LT(share, 0.2) << name;
                }
            }
        }
    }
};

TEST(SidebarEffects, ScreenshotsAtFirstUseAndWithChoices) {
    for (const bool dark : {false, true}) {
        // A new fixture for each palette, so the choices made in the light pass do not spoil the
        // first-use checks of the dark one.
        EffectsFixture f;
        // The toggle shows the style it would switch to, not the current one: the list symbol goes
        // with a grid.
        EXPECT_EQ(f.section->styleToggle()->property("symbol").toString(), "list.bullet");
        EXPECT_EQ(f.section->styleToggle()->toolTip(), "View as List");
        EXPECT_EQ(f.section->packPicker()->currentText(), "All Packs");
        EXPECT_FALSE(f.section->intensityRow()->isEnabled());
        EXPECT_EQ(f.section->intensityText(), "100%");
        EXPECT_EQ(f.section->list()->config().style, EffectListStyle::grid);
        f.shoot("effects-first-use", dark);

        // Chosen, starred and hovered cells in both styles, and a border tile with square corners.
        ProcessParams p = f.stored();
        // withEffect returns the changed settings, so the result is assigned back. The intensity
        // is set after it, and 0.5 must read as 50% once an effect is chosen.
        p.effects = EffectBrowser::withEffect(p.effects, f.effectNamed("Vivid"));
        p.effects.intensity = 0.5;
        p.border = EffectBrowser::withBorder(p.border, f.effectNamed("White Border"));
        f.store(p);
        // Favourites and view styles are changed without store(), so the events have to be
        // processed by hand afterwards.
        f.favorites->toggle(f.effectNamed("Noir")->id());
        f.defaults.setValue(bordersViewStyleKey, "grid");
        settle();
        EXPECT_EQ(f.section->intensityText(), "50%");
        EXPECT_TRUE(f.section->intensityRow()->isEnabled());
        const auto warm = f.section->list()->cellRect(f.effectNamed("Warm")->id());
        ASSERT_TRUE(warm);
        QTest::mouseMove(f.section->list(), warm->center());
        settle();
        EXPECT_EQ(f.section->list()->hoveredID(), f.effectNamed("Warm")->id());
        f.shoot("effects-grid-choices", dark);
        f.defaults.setValue(effectsViewStyleKey, "list");
        f.defaults.setValue(bordersViewStyleKey, "list");
        settle();
        // Switching to the list style moves the cells, so the pointer is moved again to where Warm
        // is now.
        QTest::mouseMove(f.section->list(), f.section->list()->cellRect(f.effectNamed("Warm")->id())->center());
        f.shoot("effects-list-choices", dark);
    }
}

TEST(SidebarEffects, ThumbnailsComeOnlyForPaintedEffectCellsAtTheirPixelSize) {
    // At a height of 260 only part of the grid is in view, which leaves cells that are not
    // painted.
    EffectsFixture f({320, 260});
    f.window.show();
    settle();
    EffectList& list = *f.section->list();
    // The 1 stands for the None cell. With 20 effects there are 21 cells, so at most 20 previews
    // may exist: at least one cell must have none.
    EXPECT_LT(list.previews().size(), list.config().effects.size() + 1) << "cells out of view make no preview";
    for (const auto& [id, preview] : list.previews()) {
        if (!preview->effect()) {
            EXPECT_FALSE(preview->key()) << "None never renders";
            continue;
        }
        ASSERT_TRUE(preview->key());
        // With no item set, the key starts with the placeholder source. The full form is source,
        // effect id and pixel size, joined by bars; rfind from position 0 tests for a prefix.
        EXPECT_EQ(preview->key()->rfind("placeholder|", 0), 0u);
        const int pixels = effectThumbnailPixelSize(list.cellRect(id)->width());
        EXPECT_EQ(*preview->key(), "placeholder|" + id + "|" + std::to_string(pixels));
    }
}

TEST(SidebarEffects, AnEditedEffectRendersOnlyItsOwnThumbnailsAgain) {
    EffectsFixture f({320, 500});
    f.window.show();
    EffectList& list = *f.section->list();
    ASSERT_TRUE(thumbnailsArrived(list));
    const EffectPtr warm = f.effectNamed("Warm");
    // Guards the at() lookups below, which would throw if Warm were out of view and had no
    // preview.
    ASSERT_TRUE(list.previews().count(warm->id())) << "Warm is painted";
    // The spies are attached only after the first thumbnails have arrived, so they count just the
    // signals that the edit causes.
    std::map<std::string, std::unique_ptr<QSignalSpy>> changes;
    for (const auto& [id, preview] : list.previews())
        changes[id] = std::make_unique<QSignalSpy>(preview.get(), &EffectPreview::changed);

    effectEditedSubject().send(warm);
    // Checked before events are processed, so the old thumbnail must be dropped during send()
    // itself. The wait below then proves that a new one comes.
    EXPECT_FALSE(list.previews().at(warm->id())->thumbnail()) << "Warm renders again, with the same key";
    ASSERT_TRUE(thumbnailsArrived(list));
    for (const auto& [id, spy] : changes) {
        if (id == warm->id()) EXPECT_GE(spy->count(), 2) << "cleared, then the new thumbnail";
        else EXPECT_EQ(spy->count(), 0) << id << " keeps its thumbnail";
    }
}

TEST(SidebarEffects, ANewGridImageOfTheShownItemAsksForNewThumbnails) {
    EffectsFixture f({320, 400});
    const ItemPtr item = Item::make(VolatileFileURL::makeScratch("png"));
    const ItemPtr other = Item::make(VolatileFileURL::makeScratch("png"));
    // Set before the item is shown. This is the item's first grid image, which gives the number 1
    // in the key below.
    item->setGridImage(test::solidImage(40, 30, {200, 40, 40, 255}));
    f.items.setItem(item);
    f.window.show();
    EffectList& list = *f.section->list();
    ASSERT_TRUE(thumbnailsArrived(list));
    const std::string warm = f.effectNamed("Warm")->id();
    const std::string prefix = item->id().text() + "/";
    // For a shown item the source part is the item id, a slash and a number that goes up with each
    // new grid image. The changed key is what tells a new image's thumbnails from the old ones.
    ASSERT_EQ(*list.previews().at(warm)->key(), prefix + "1|" + warm + "|" +
                                                    std::to_string(effectThumbnailPixelSize(list.cellRect(warm)->width())));

    other->setGridImage(test::solidImage(40, 30, {40, 200, 40, 255}));
    EXPECT_EQ(list.previews().at(warm)->key()->rfind(prefix + "1|", 0), 0u) << "another item's image changes nothing";
    // The second image turns the number from 1 into 2. The key is read without processing events
    // first, so it must change within the call.
    item->setGridImage(test::solidImage(40, 30, {40, 40, 200, 255}));
    EXPECT_EQ(list.previews().at(warm)->key()->rfind(prefix + "2|", 0), 0u);
    ASSERT_TRUE(thumbnailsArrived(list));
}

TEST(SidebarEffects, EachCellIsAnAccessibleButtonWithItsFavouriteAction) {
    EffectsFixture f;
    f.window.show();
    settle();
    EffectList& list = *f.section->list();
    // The list draws its cells itself, so they are no widgets; assistive tools reach them as
    // children of the list's accessible element.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::List);
    ASSERT_EQ(element->childCount(), int(list.cells().size()));

    QAccessibleInterface* none = element->child(0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(QAccessible::Name), "None");
    EXPECT_EQ(none->role(), QAccessible::Button);
    EXPECT_TRUE(none->state().selected);
    EXPECT_EQ(none->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()})
        << "None has no favourite action";
    EXPECT_EQ(element->indexOfChild(none), 0);

    const EffectPtr warm = f.effectNamed("Warm");
    QAccessibleInterface* cell = nullptr;
    for (int i = 0; i < element->childCount(); ++i)
        if (element->child(i)->text(QAccessible::Name) == "Warm") cell = element->child(i);
    ASSERT_TRUE(cell);
    // Accessible rectangles are in screen coordinates, hence the mapping. childAt takes the same
    // coordinates and must return the very same interface object.
    EXPECT_EQ(cell->rect(), QRect(list.mapToGlobal(list.cellRect(warm->id())->topLeft()), list.cellRect(warm->id())->size()));
    EXPECT_EQ(element->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    EXPECT_EQ(cell->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Add to Favorites"}));
    // Actions are addressed by their label, which changes with the state: after this call the same
    // cell offers the removal instead.
    cell->actionInterface()->doAction("Add to Favorites");
    settle();
    EXPECT_TRUE(f.favorites->contains(warm->id()));
    EXPECT_FALSE(cell->state().selected) << "the favourite action does not choose";
    EXPECT_TRUE(cell->actionInterface()->actionNames().contains("Remove from Favorites"));

    cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(f.stored().effects.effect.id, warm->id());
    EXPECT_TRUE(cell->state().selected);
    // Just one sound in all: the press played it, and the favourite action before it was silent.
    EXPECT_EQ(f.sounds.size(), 1u);

    // Border cells offer no favourites.
    QAccessibleInterface* borders = QAccessible::queryAccessibleInterface(f.borders->list());
    ASSERT_TRUE(borders && borders->childCount() > 1);
    EXPECT_EQ(borders->child(1)->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    // A cell that a search hides is no longer an element.
    f.section->searchField()->setText("zzzz-no-match");
    settle();
    EXPECT_EQ(element->childCount(), int(list.cells().size()));
    // Passes both when the search leaves no children and when the first child is some other cell.
    EXPECT_FALSE(element->childCount() > 0 && element->child(0)->text(QAccessible::Name) == "Warm");
}

TEST(SidebarEffects, PickingStarringAndPackChoices) {
    EffectsFixture f;
    f.window.show();
    settle();
    EffectList& list = *f.section->list();
    const EffectPtr warm = f.effectNamed("Warm");
    f.click(list, warm->id());
    EXPECT_EQ(f.stored().effects.effect.id, warm->id());
    EXPECT_TRUE(f.stored().effects.enabled);
    EXPECT_EQ(f.sounds.size(), 1u);

    ProcessParams p = f.stored();
    p.effects.intensity = 0.3;
    f.store(p);
    f.click(list, noneCellID);
    EXPECT_FALSE(f.stored().effects.enabled);
    EXPECT_FALSE(f.stored().effects.effect.isSet());
    // Choosing None clears the effect but leaves the intensity at 0.3.
    EXPECT_EQ(f.stored().effects.intensity, 0.3);
    f.click(list, noneCellID);
    // Three clicks so far: Warm, None, and None again.
    EXPECT_EQ(f.sounds.size(), 3u) << "a click on the chosen cell plays again";

    p = f.stored();
    p.effects.packId = "a-pack-long-gone";
    f.store(p);
    EXPECT_EQ(f.section->packPicker()->currentText(), "All Packs");
    // An unknown pack id is shown as All Packs, but the stored id is kept and not overwritten by
    // that fallback.
    EXPECT_EQ(f.stored().effects.packId, "a-pack-long-gone");

    // Emits the picker's signal directly, which stands for a choice by the user without opening a
    // menu.
    emit f.section->packPicker()->selectionChosen(QString::fromStdString(favoritesPackID));
    settle();
    EXPECT_EQ(f.stored().effects.packId, favoritesPackID);
    EXPECT_EQ(list.config().emptyMessage, "Star effects to see them here.");
    EXPECT_TRUE(list.config().effects.empty());
    for (const char* name : {"Vivid", "Cool", "Noir"}) f.favorites->toggle(f.effectNamed(name)->id());
    settle();
    std::vector<std::string> shown;
    for (const auto& section : list.cellSections()) {
        for (const auto& cell : section.cells) shown.push_back(cell.effect ? cell.effect->name() : "None");
    }
    // The effects are starred as Vivid, Cool, Noir. The browser shows them in another order, after
    // None, while the stored ids below keep the order of starring.
    EXPECT_EQ(shown, (std::vector<std::string>{"None", "Cool", "Noir", "Vivid"}));
    EXPECT_EQ(f.defaults.value(favoriteEffectIdsKey).toStringList(),
              (QStringList{QString::fromStdString(f.effectNamed("Vivid")->id()),
                           QString::fromStdString(f.effectNamed("Cool")->id()),
                           QString::fromStdString(f.effectNamed("Noir")->id())}));

    // The star of a favourite turns it off without choosing the cell.
    const std::string chosen = f.stored().effects.effect.id;
    const QRect cool = *list.cellRect(f.effectNamed("Cool")->id());
    // The star lies inside the cell, so this click also tests that the star takes precedence over
    // choosing.
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.starRect(cool).center());
    settle();
    EXPECT_FALSE(f.favorites->contains(f.effectNamed("Cool")->id()));
    EXPECT_EQ(f.stored().effects.effect.id, chosen);
}

TEST(SidebarEffects, StepKeysWalkTheShownCellsUnlessSomethingElseHasTheKeys) {
    EffectsFixture f;
    f.showActive();
    const auto order = EffectBrowser::stepOrder(f.section->list()->config().effects, "", {});
    QTest::keyClick(&f.window, ']');
    EXPECT_EQ(f.stored().effects.effect.id, order.front()->id());
    EXPECT_EQ(f.sounds.size(), 1u);
    QTest::keyClick(&f.window, '[');
    QTest::keyClick(&f.window, '[');
    // Starting from the first effect, the first press goes back to None and the second wraps round
    // to the last.
    EXPECT_EQ(f.stored().effects.effect.id, order.back()->id()) << "backward from None wraps to the last";
    QTest::keyClick(&f.window, ']', Qt::ControlModifier);
    EXPECT_EQ(f.stored().effects.effect.id, order.back()->id());

    f.section->searchField()->setFocus();
    settle();
    QTest::keyClick(f.section->searchField(), ']');
    EXPECT_EQ(f.stored().effects.effect.id, order.back()->id()) << "typing in the field is no step";
    // Takes the focus away from the search field, which would otherwise keep receiving the
    // brackets as text.
    f.section->list()->setFocus();

    ProcessParams p = f.stored();
    // Replaces the whole filter, including anything the bracket typed above left there. Noir is
    // then the only effect to step to, so a step lands on Noir again.
    p.effects.filter = "noir";
    p.effects = EffectBrowser::withEffect(p.effects, f.effectNamed("Noir"));
    f.store(p);
    const std::size_t sounds = f.sounds.size();
    QTest::keyClick(&f.window, ']');
    EXPECT_EQ(f.stored().effects.effect.id, f.effectNamed("Noir")->id());
    EXPECT_EQ(f.sounds.size(), sounds) << "no change, no sound";

    p.effects.filter = "zzz";
    f.store(p);
    // Built by hand because QTest::keyClick gives no access to the event, and the accepted flag
    // has to be read after delivery.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_BracketRight, Qt::NoModifier, "]");
    EXPECT_FALSE(QApplication::sendEvent(f.section->list(), &press) && press.isAccepted() &&
                 f.stored().effects.effect.id != f.effectNamed("Noir")->id());

    // With the filter gone there are other effects to step to, so Noir staying chosen below is due
    // to the dialog and not to a lack of cells.
    p.effects.filter.clear();
    f.store(p);
    // Declared after the fixture, so it is destroyed before the window that is its parent and is
    // not deleted twice.
    QDialog dialog(&f.window);
    dialog.setModal(true);
    dialog.show();
    settle();
    QTest::keyClick(&f.window, ']');
    EXPECT_EQ(f.stored().effects.effect.id, f.effectNamed("Noir")->id()) << "a dialog is open";
}

TEST(SidebarBorders, ChoosingSearchingAndTheListStyle) {
    EffectsFixture f;
    f.window.show();
    settle();
    EffectList& list = *f.borders->list();
    EXPECT_EQ(list.config().style, EffectListStyle::list);
    const EffectPtr white = f.effectNamed("White Border");
    f.click(list, white->id());
    EXPECT_EQ(f.stored().border.border.id, white->id());
    EXPECT_TRUE(f.stored().border.enabled);
    f.click(list, noneCellID);
    EXPECT_FALSE(f.stored().border.enabled);
    EXPECT_FALSE(f.stored().border.border.isSet());

    // Typed in capitals to show that the search ignores case: it finds White Border. The text is
    // stored as typed.
    QTest::keyClicks(f.borders->searchField(), "WHITE");
    settle();
    EXPECT_EQ(f.stored().border.filter, "WHITE");
    ASSERT_EQ(list.cellSections().size(), 1u);
    ASSERT_EQ(list.cellSections()[0].cells.size(), 1u);
    EXPECT_EQ(list.cellSections()[0].cells[0].effect, white) << "no None while searching";

    f.borders->styleToggle()->click();
    settle();
    EXPECT_EQ(f.defaults.value(bordersViewStyleKey).toString(), "grid");
    EXPECT_EQ(list.config().style, EffectListStyle::grid);
}

TEST(SidebarBorders, AnEnabledBorderPackShowsUp) {
    EffectsFixture f;
    auto frame = std::make_shared<Effect>("Gold Frame", EffectType::border);
    auto pack = std::make_shared<PluffPack>(PackEffectType::border, "Gold", std::vector<std::shared_ptr<Effect>>{frame});
    // Disabled before it is added, so the border must be absent at first and appear only through
    // the controller's setEnabled.
    pack->setEnabled(false);
    f.effects->add(pack);
    settle();
    auto has = [&] {
        // Reads the config again on each call, as the list's effects differ before and after the
        // pack is enabled.
        const auto& effects = f.borders->list()->config().effects;
        return std::any_of(effects.begin(), effects.end(), [&](const EffectPtr& e) { return e->name() == "Gold Frame"; });
    };
    EXPECT_FALSE(has());
    f.effects->setEnabled(*pack, true);
    settle();
    EXPECT_TRUE(has());
}

// regression: an effect added in the pack editor showed in the browser only after another pack was
// chosen, and a renamed pack kept its old name in the picker.
TEST(SidebarEffects, EditsOfALoadedPackShowAtOnce) {
    EffectsFixture f;
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "New Pack", std::vector<std::shared_ptr<Effect>>{});
    f.effects->add(pack);
    settle();
    const auto listed = [&](const std::string& name) {
        const auto& effects = f.section->list()->config().effects;
        return std::any_of(effects.begin(), effects.end(), [&](const EffectPtr& e) { return e->name() == name; });
    };
    const auto pickerHas = [&](const QString& title) {
        const auto& options = f.section->packPicker()->options();
        return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.first == title; });
    };
    // Both edits go straight to the pack after it was added, with no call to the controller, so
    // the section has to pick them up from the pack's own changes.
    pack->addNewEffect()->setName("Dusk");
    pack->setName("Evenings");
    settle();
    EXPECT_TRUE(listed("Dusk"));
    EXPECT_TRUE(pickerHas("Evenings"));
    EXPECT_FALSE(pickerHas("New Pack"));
}

// regression: settings naming an effect of a pack that is gone showed "Effects on" and nothing else.
TEST(SidebarEffects, AChosenEffectOfAMissingPackIsNamedInTheSection) {
    EffectsFixture f;
    // isVisible is true only for a widget whose window is shown too, so the window comes first.
    // isHidden looks at the widget's own flag.
    f.showActive();
    EXPECT_TRUE(f.section->missingNote()->isHidden());
    ProcessParams settings = f.stored();
    settings.effects.enabled = true;
    settings.effects.effect = EffectChoice("no-such-effect");
    settings.border.enabled = true;
    settings.border.border = EffectChoice("no-such-border");
    f.store(settings);
    EXPECT_TRUE(f.section->missingNote()->isVisible());
    EXPECT_EQ(f.section->missingNote()->text().toStdString().rfind("The chosen effect isn’t in any loaded pack", 0), 0u);
    EXPECT_TRUE(f.borders->missingNote()->isVisible());
    // The notes take up space once they appear, so the layout has to come to rest before their
    // areas are looked up in the picture.
    test::settleLayout(f.window);
    const QImage shown = test::picture(f.window);
    const QRect note = test::areaOf(shown, f.window, *f.section->missingNote());
    EXPECT_GT(test::greySpread(shown, note), 60) << "the note is drawn";
    test::saveScreenshot(f.window, "effects-missing-pack");

    // Falls back to the first effect of the first effect pack when there is no Noir; the test only
    // needs an id that a loaded pack has.
    settings.effects.effect = EffectChoice(f.effectNamed("Noir") ? f.effectNamed("Noir")->id()
                                                                  : f.effects->effectPacks().front()->effects().front()->id());
    // The missing border id stays stored. Turning the border off is enough to hide its note,
    // whereas the effect's note goes because its id can be found again.
    settings.border.enabled = false;
    f.store(settings);
    EXPECT_TRUE(f.section->missingNote()->isHidden());
    EXPECT_TRUE(f.borders->missingNote()->isHidden());
}

} // namespace
} // namespace pluff
