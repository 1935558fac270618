// The export bar offscreen: the ring and button, the activity popover, and the button's press.

#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/ToolbarStyles.h"
#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/Widgets/SaveConfettiWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Pluff/Export/ExportTestSupport.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QApplication>
#include <QHoverEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace pluff {
namespace {

using namespace std::chrono_literals;

// Drives the export bar as real widgets over a fixture model, with stubs for what the bar
// consults: size estimates, describe counts, file panels, the confetti's clock and, unless a test
// opts out, the submitting of exports. The Bar fixture owns the stubs and passes the widget
// pointers to them, so a test changes a public field or a setting, calls refresh() and reads the
// button, ring or popover. Tests of appearance take pictures and measure ink and accent colour in
// both palettes. The toolbar tests at the end check button colours and sizes.
class FixedEstimates final : public ImageListEstimates {
public:
    // Item ids, written directly by the tests. An item in neither set has no current estimate and
    // none running.
    std::set<Uuid> current, estimating;
    std::optional<SizeEstimate> estimate(const Item&) const override { return std::nullopt; }
    std::optional<PixelSize> originalPixels(const Item&) const override { return std::nullopt; }
    bool isEstimating(const Item& item) const override { return estimating.contains(item.id()); }
    bool isFailed(const Item&) const override { return false; }
    // The parameters are ignored, so an estimate listed in `current` stays current whatever the
    // settings become.
    bool hasCurrentEstimate(const Item& item, const ProcessParams&) const override { return current.contains(item.id()); }
    void estimateNow(const std::vector<std::shared_ptr<Item>>&, const ProcessParams&) override {}
};

// The counts are fixed except the last, which follows the size of `failed`. The screenshot test
// expects them to read "Describing 2 of 4".
class FailingDescriptions final : public ImageDescribeService {
public:
    std::vector<std::shared_ptr<Item>> failed;
    ProgressCounts progressCounts() const override { return {4, 1, 2, int(failed.size())}; }
    int remainingCount() const override { return 2; }
    std::vector<std::shared_ptr<Item>> failedItems() const override { return failed; }
    // Returned for every item alike. A test that wants another reason sets it before refresh().
    std::string error = "The model gave no answer";
    std::optional<std::string> lastError(const Item&) const override { return error; }
};

// Opens nothing and never calls a completion, so an export that needs an answer from a panel stops
// there. Only the name suggested for a saved file is kept.
struct NoPanels final : FilePanelHost {
    std::vector<std::string> saveNames;
    void chooseFolder(const std::string&, const std::string&, const fs::path&, LocationCompletion) override {}
    void chooseSaveFile(const std::string&, const std::string&, const std::string& name, LocationCompletion) override {
        saveNames.push_back(name);
    }
    void confirmReplace(const std::string&, const std::string&, std::function<void(ReplaceAnswer)>) override {}
};

// Member order matters. Members are destroyed in reverse, so `bar`, declared last, goes before the
// stubs it holds raw pointers to; `defaults` is built from the settings in `fixture`, which must
// therefore come first.
struct Bar {
    test::ModelFixture fixture;
    std::vector<std::function<void()>> removals;
    // Made repeatable: the seed is fixed, the clock stands at 0 and no compositor is reported.
    // Delayed actions are stored in `removals` instead of being timed, and a test that wants them
    // to happen runs them itself.
    SaveConfettiWindowController confetti{[this] {
        SaveConfettiWindowController::Options options;
        options.hasCompositor = [] { return false; };
        options.seed = 1;
        options.clock = [] { return 0.0; };
        options.after = [this](double, std::function<void()> action) { removals.push_back(std::move(action)); };
        return options;
    }()};
    // Read through a callback, so a test can flip it after the bar has been built.
    bool reduceMotion = false;
    UserDefaults defaults{fixture.settings};
    FixedEstimates estimates;
    FailingDescriptions describe;
    NoPanels panels;
    std::vector<ExportController::Request> requests;
    std::unique_ptr<ExportBar> bar;

    // With fakeExports the bar's own submissions are only collected in `requests`. The model's
    // export controller is not replaced: tests that call exportBatch() on it still run an export.
    explicit Bar(bool fakeExports = true) {
        // Qt allows no QWidget without a QApplication, so this has to come before the bar is made.
        test::widgetsApp();
        ExportBar::Parts parts;
        parts.model = fixture.model.get();
        parts.defaults = &defaults;
        parts.estimates = &estimates;
        parts.describe = &describe;
        parts.panelHost = &panels;
        if (fakeExports)
            parts.startServices.submit = [this](ExportController::Request r) { requests.push_back(std::move(r)); };
        parts.confetti = &confetti;
        parts.reduceMotion = [this] { return reduceMotion; };
        bar = std::make_unique<ExportBar>(std::move(parts));
        bar->resize(340, 50);
    }
};

// Queues the whole list and flushes once, so that a test can use the items straight after the
// call.
void addItems(Model& model, const std::vector<ItemPtr>& items) {
    for (const auto& item : items) model.enqueueImportedItem(item);
    model.flushImportedItems();
}

// The original path need not exist. The item's temporary file gets the single letter "x", which is
// enough to be present on disk but is no picture; a test whose export decodes its input has to
// write a real image there.
ItemPtr itemAt(const fs::path& original) {
    auto item = Item::make(VolatileFileURL::makeForSource(original));
    test::writeFile(item->volatileURL()->tmpURL(), "x");
    return item;
}

// Walks through the button's conditions one at a time: it is off without items and while an
// estimate is running, but a merely missing estimate does not hold it back.
TEST(ExportBar, SaveButtonFollowsTheEstimates) {
    Bar b;
    b.bar->refresh();
    EXPECT_FALSE(b.bar->saveButton()->isEnabled()) << "no items";
    EXPECT_EQ(b.bar->saveButton()->text(), "Export Images");

    auto one = itemAt(b.fixture.scratch / "one.png");
    auto two = itemAt(b.fixture.scratch / "two.png");
    addItems(*b.fixture.model, {one, two});
    b.estimates.current = {one->id()};
    b.bar->refresh();
    EXPECT_TRUE(b.bar->saveButton()->isEnabled()) << "one missing, none running";
    b.estimates.estimating = {two->id()};
    b.bar->refresh();
    EXPECT_FALSE(b.bar->saveButton()->isEnabled()) << "estimating";
    // The second item is still listed as estimating here. With automatic estimates off, that no
    // longer disables the button.
    b.defaults.setValue("autoEstimateCompressedSizeKey", false);
    b.bar->refresh();
    EXPECT_TRUE(b.bar->saveButton()->isEnabled()) << "automatic estimates off";
}

// A press with one image and no current item still has an obvious target, so it asks where to save
// that image. The suggested name keeps the stem and takes the output's extension: "Harbour.png"
// becomes "Harbour.jpg".
TEST(ExportBar, OneImageWithNothingSelectedOpensTheSavePanelForIt) {
    Bar b;
    b.fixture.settings->setValue("interfaceSoundsEnabledKey", false);
    auto only = itemAt(b.fixture.scratch / "Harbour.png");
    addItems(*b.fixture.model, {only});
    // Clears any current item, so that the press has to find the image by its being the only one.
    b.fixture.model->setItem(nullptr);
    ASSERT_FALSE(b.fixture.model->item());
    b.bar->refresh();
    ASSERT_TRUE(b.bar->saveButton()->isEnabled());
    QTest::mouseClick(b.bar->saveButton(), Qt::LeftButton);
    ASSERT_EQ(b.panels.saveNames.size(), 1u);
    EXPECT_EQ(b.panels.saveNames[0], "Harbour.jpg");
}

// No export runs here: the controller's signal is emitted by hand, each time with another id, and
// the burst is compared with the place where the button was pressed.
TEST(ExportBar, AFinishedExportBurstsFromThePressPoint) {
    Bar b;
    b.fixture.settings->setValue("interfaceSoundsEnabledKey", false);
    QWidget window;
    // Declared after `b`, so it is destroyed first and would delete the bar as its child although
    // the fixture's unique_ptr owns it. The bar must leave the window before the test ends.
    b.bar->setParent(&window);
    window.resize(340, 300);
    b.bar->move(0, 250);
    window.show();
    test::settleLayout(window);
    SaveImagesButton* button = b.bar->saveButton();
    // Stands in for a real pointer: the move goes from outside the button, (-1, -1), to (20, 9)
    // inside it. press() is called without a mouse event, so this is where the click location
    // comes from.
    QHoverEvent hover(QEvent::HoverMove, QPointF(20, 9), button->mapToGlobal(QPointF(20, 9)), QPointF(-1, -1));
    QApplication::sendEvent(button, &hover);
    b.bar->press();
    ASSERT_TRUE(button->clickLocation()) << "the pointer was seen over the button";
    const QPointF pressed = *button->clickLocation();
    ExportController& exports = b.fixture.model->exportController();
    emit exports.celebrationBurstIDChanged(exports.celebrationBurstID() + 1);
    // The burst comes about through queued calls, so those of the emitter and then of the bar are
    // run before anything is counted.
    ASSERT_TRUE(test::runQueuedCalls(*b.bar->confettiEmitter()));
    ASSERT_TRUE(test::runQueuedCalls(*b.bar));
    ASSERT_EQ(b.confetti.bursts().size(), 1u);
    EXPECT_EQ(b.confetti.bursts()[0].particles.size(), 64u);
    // The origin is in window coordinates, hence the mapping from the button. One pixel of
    // difference is allowed for rounding.
    EXPECT_LE((b.confetti.bursts()[0].origin - button->mapTo(&window, pressed)).manhattanLength(), 1.0);
    EXPECT_FALSE(button->clickLocation()) << "cleared after the burst";

    // The first announcement is made with confetti switched off, the second with it on again but
    // motion reduced. Neither may add to the one burst already there.
    b.fixture.settings->setValue("confettiEnabledKey", false);
    emit exports.celebrationBurstIDChanged(exports.celebrationBurstID() + 2);
    b.fixture.settings->setValue("confettiEnabledKey", true);
    b.reduceMotion = true;
    emit exports.celebrationBurstIDChanged(exports.celebrationBurstID() + 3);
    ASSERT_TRUE(test::runQueuedCalls(*b.bar->confettiEmitter()));
    EXPECT_EQ(b.confetti.bursts().size(), 1u) << "switched off, or reduced motion";
    // Runs the postponed actions while the window still exists, since the fixture only stores
    // them.
    for (auto& remove : b.removals) remove();
    b.bar->setParent(nullptr);
}

// Passing false leaves the bar's own submission in place, so the click goes all the way through
// decoding, encoding and writing files. The sources are therefore real 24 by 16 PNGs instead of
// itemAt()'s placeholder files.
TEST(ExportBar, ARealExportListsItselfAndCelebrates) {
    Bar b(false);
    b.fixture.settings->setValue("interfaceSoundsEnabledKey", false);
    const fs::path out = b.fixture.scratch / "Out";
    fs::create_directories(out);
    std::vector<ItemPtr> items;
    for (const char* name : {"Harbour.png", "Pier.png"}) {
        auto item = Item::make(VolatileFileURL::makeForSource(b.fixture.scratch / name));
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(QString::fromStdString(item->volatileURL()->tmpURL().string()), "PNG"));
        items.push_back(item);
    }
    addItems(*b.fixture.model, items);
    // Starts from the settings the bar already uses and changes only the folder, then stores them
    // where the bar reads them. With a destination known, the press needs no answer from the panel
    // stub, which would never give one.
    ProcessParams settings = b.bar->settings();
    settings.exportParams.exportFolderBookmark = makeBookmark(out);
    SettingsText(*b.fixture.settings).store(settings);
    QWidget window;
    b.bar->setParent(&window);
    window.resize(340, 300);
    b.bar->move(0, 250);
    window.show();
    b.bar->refresh();
    ASSERT_TRUE(b.bar->saveButton()->isEnabled());
    QTest::mouseClick(b.bar->saveButton(), Qt::LeftButton);
    ExportController& exports = b.fixture.model->exportController();
    // The burst is what marks the end of the export. The wait stops as soon as it appears; 20
    // seconds is only the limit.
    ASSERT_TRUE(test::runEventsUntil([&] { return !b.confetti.bursts().empty(); }, 20s)) << "the export finished";
    EXPECT_EQ(b.confetti.bursts()[0].particles.size(), 64u);
    // Two images exported by one press make one row, not two.
    EXPECT_EQ(recentExportRows(exports).size(), 1u);
    EXPECT_TRUE(fs::exists(out / "Harbour.png") || fs::exists(out / "Harbour.jpg"));
    b.bar->togglePopover();
    test::settleLayout(*b.bar->popover());
    QStringList texts;
    for (auto* label : b.bar->popover()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Recent Exports"));
    test::saveScreenshot(*b.bar->popover(), "activity-popover-recent-exports");
    b.bar->togglePopover();
    for (auto& remove : b.removals) remove();
    b.bar->setParent(nullptr);
}

// Follows the frame the ring actually draws, which lags behind the snapshot while it animates. The
// exact comparisons hold because 1/4 and 3/4 have exact binary values and the animation has to end
// on its target.
TEST(ExportBar, RingEasesToNewFractionsAndSpringsIntoTheCheckMark) {
    test::widgetsApp();
    ActivityIndicator indicator;
    indicator.show();
    ActivitySnapshot snapshot;
    snapshot.progress = {1, 4};
    indicator.setSnapshot(snapshot);
    ASSERT_TRUE(test::runEventsUntil([&] { return indicator.shownFrame().fraction == 0.25; }, 5s));
    snapshot.progress = {3, 4};
    indicator.setSnapshot(snapshot);
    // Read before any event is processed, so the ring must still be near 0.25 and not have jumped
    // to 0.75.
    EXPECT_LT(indicator.shownFrame().fraction, 0.3) << "starts from where it was";
    ASSERT_TRUE(test::runEventsUntil([&] { return indicator.shownFrame().fraction == 0.75; }, 5s));

    snapshot.progress = {4, 4};
    indicator.setSnapshot(snapshot);
    // Complete progress, 4 of 4, is not enough for the check mark; it also has to be switched on,
    // as the next call does.
    EXPECT_EQ(indicator.shownFrame().morph, 0) << "the bar never asks for the check mark";
    indicator.setShowsCompletionCheckmark(true);
    EXPECT_TRUE(indicator.ringValues().complete);
    EXPECT_LT(indicator.shownFrame().morph, 0.5);
    bool overshot = false;
    ASSERT_TRUE(test::runEventsUntil([&] {
        overshot = overshot || indicator.shownFrame().morph > 1;
        return indicator.shownFrame().morph == 1;
    }, 5s));
    indicator.resize(40, 40);
    test::saveScreenshot(indicator, "ring-check-mark");
    snapshot.progress = {0, 5}; // the batch restarts
    indicator.setSnapshot(snapshot);
    // The check mark is still switched on, yet it has to give way to the ring once progress is no
    // longer complete.
    ASSERT_TRUE(test::runEventsUntil([&] { return indicator.shownFrame().morph == 0; }, 5s));
}

// The bar in its palette: the ring drawn, and the export button's title whole, on the accent
// colour only while it is enabled.
void expectBarDrawn(ExportBar& bar, bool dark) {
    const QImage shown = test::picture(bar);
    SaveImagesButton& button = *bar.saveButton();
    // Areas from areaOf() are in the picture's pixels, whereas font metrics are in logical ones.
    // That is why widths taken from metrics are multiplied by the device pixel ratio.
    const QRect buttonArea = test::areaOf(shown, bar, button);
    // Samples a 4 by 4 patch just left of the button at half height, which shows the bar's own
    // background.
    EXPECT_EQ(test::drawnDark(shown, QRect(buttonArea.left() - 24, shown.height() / 2, 4, 4)), dark);
    // An area with no ring painted would be nearly one even grey, so a wide spread shows that
    // something was drawn.
    EXPECT_GT(test::greySpread(shown, test::areaOf(shown, bar, *bar.indicator())), 60);
    // The inset of 4 keeps the button's edge out of the measurement. An advance includes the blank
    // space beside the letters, so ink covering 0.9 of it counts as the whole title.
    EXPECT_GE(test::inkBounds(shown, buttonArea.adjusted(4, 4, -4, -4), 40).width(),
              0.9 * button.fontMetrics().horizontalAdvance("Export Images") * shown.devicePixelRatio());
    // The title covers part of an enabled button, so over half in the accent colour is enough. A
    // disabled one may show next to none.
    const double accent = test::shareNear(shown, buttonArea, bar.palette().color(QPalette::Highlight), 30);
    if (button.isEnabled()) {
        EXPECT_GT(accent, 0.5);
    } else {
        EXPECT_LT(accent, 0.05);
    }
}

TEST(ExportBar, ScreenshotsOfTheBarAndThePopover) {
    // The palette belongs to the whole application, so it is put back at the end to keep later
    // tests from running in the dark one.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // Set before the bar is built, so that its widgets start out in this palette.
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        Bar b;
        std::vector<ItemPtr> items;
        for (int i = 0; i < 8; ++i) items.push_back(itemAt(b.fixture.scratch / ("IMG_20" + std::to_string(40 + i) + ".png")));
        addItems(*b.fixture.model, items);
        // Three of eight are current, which gives "Pluffing 3 of 8". One more is running, which
        // keeps the button disabled for the first picture, and the other four are neither.
        b.estimates.current = {items[0]->id(), items[1]->id(), items[2]->id()};
        b.estimates.estimating = {items[3]->id()};
        b.describe.failed = items; // eight failed descriptions
        b.bar->refresh();
        EXPECT_EQ(b.bar->snapshot().status, "Pluffing 3 of 8 \u00B7 Describing 2 of 4");
        EXPECT_EQ(b.bar->indicator()->toolTip(), b.bar->snapshot().status);
        b.bar->show();
        test::saveScreenshot(*b.bar, std::string("export-bar-") + (dark ? "dark" : "light"));
        expectBarDrawn(*b.bar, dark);
        b.bar->togglePopover();
        ASSERT_TRUE(b.bar->popover()->isVisible());
        const auto labels = b.bar->popover()->findChildren<QLabel*>();
        QStringList texts;
        for (auto* label : labels) texts << label->text();
        EXPECT_TRUE(texts.contains("Pluff"));
        EXPECT_TRUE(texts.contains("Describe"));
        // All eight descriptions failed, so the list shows six rows and sums up the rest: 8 - 6 =
        // 2.
        EXPECT_TRUE(texts.contains("and 2 more"));
        test::saveScreenshot(*b.bar->popover(), std::string("activity-popover-") + (dark ? "dark" : "light"));
        // Opened under the ring, in the palette, with every text drawn whole and each progress
        // bar filled in the accent colour as far as its count: 3 of 8, 2 of 4.
        ActivityPopover& popover = *b.bar->popover();
        // Both sides are in screen coordinates: the popover's top may not lie above the ring's
        // lower edge.
        EXPECT_GE(popover.geometry().top(), b.bar->indicator()->mapToGlobal(QPoint(0, b.bar->indicator()->height())).y());
        const QImage shown = test::picture(popover);
        EXPECT_EQ(test::drawnDark(shown, QRect(shown.width() - 12, shown.height() - 12, 6, 6)), dark);
        for (QLabel* label : labels) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            // A label whose text wraps can't have ink wider than itself, so the expected width is
            // capped at the label's.
            const int advance = std::min(label->fontMetrics().horizontalAdvance(label->text()), label->width());
            EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, popover, *label), 40).width(),
                      0.8 * advance * shown.devicePixelRatio()) << label->text().toStdString();
        }
        const auto bars = popover.findChildren<QProgressBar*>();
        ASSERT_EQ(bars.size(), 2);
        const QColor accent = popover.palette().color(QPalette::Highlight);
        for (QProgressBar* bar : bars) {
            // Leaves out a 2 pixel frame, so the accent's share of the rest is close to value /
            // maximum: 3/8 = 0.375 and 2/4 = 0.5. The tolerance of 0.1 is smaller than the gap
            // between them, so one bar can't pass with the other's filling.
            const QRect track = test::areaOf(shown, popover, *bar, QRectF(2, 2, bar->width() - 4, bar->height() - 4));
            EXPECT_NEAR(test::shareNear(shown, track, accent, 50), double(bar->value()) / bar->maximum(), 0.1)
                << bar->value() << " of " << bar->maximum();
        }
        b.bar->togglePopover();
        // Five images still lack an estimate, but with none running the button becomes enabled and
        // is drawn again in the accent colour.
        b.estimates.estimating.clear();
        b.bar->refresh();
        ASSERT_TRUE(b.bar->saveButton()->isEnabled());
        test::saveScreenshot(*b.bar, std::string("export-bar-enabled-") + (dark ? "dark" : "light"));
        expectBarDrawn(*b.bar, dark);
    }
    QApplication::setPalette(original);
}

// regression: the popover opened under the ring whatever the room, so at the foot of the screen
// "Retry Failed" lay below it and at its right edge the failure reasons were cut.
TEST(ExportBar, ThePopoverStaysOnTheScreenOpeningUpwardAtItsFoot) {
    Bar b;
    std::vector<ItemPtr> items;
    for (int i = 0; i < 8; ++i) items.push_back(itemAt(b.fixture.scratch / ("IMG_20" + std::to_string(40 + i) + ".png")));
    addItems(*b.fixture.model, items);
    b.describe.failed = items;
    b.bar->refresh();
    // QRect's right() and bottom() name the last pixel inside, so the sums below add 1. In an area
    // 1920 wide from x = 0, right() is 1919 and a bar 340 wide goes to 1919 + 1 - 340 = 1580.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The bar in the screen's bottom-right corner, as at the inspector's foot.
    b.bar->move(available.right() + 1 - b.bar->width(), available.bottom() + 1 - b.bar->height());
    b.bar->show();
    ASSERT_TRUE(test::runEventsUntil([&] { return b.bar->isVisible(); }));
    b.bar->togglePopover();
    ActivityPopover& popover = *b.bar->popover();
    ASSERT_TRUE(popover.isVisible());
    test::settleLayout(popover);
    // The ring in screen coordinates, to compare with the popover, which is a window of its own.
    const QRect ring(b.bar->indicator()->mapToGlobal(QPoint()), b.bar->indicator()->size());
    EXPECT_TRUE(available.contains(popover.frameGeometry())) << "inside the screen";
    EXPECT_LE(popover.geometry().bottom(), ring.top()) << "above the ring";
    // The button is checked by itself as well, because a popover that fits the screen could still
    // place a child beyond its own edge.
    QPushButton* retry = nullptr;
    for (QPushButton* button : popover.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Retry Failed")) retry = button;
    ASSERT_TRUE(retry);
    EXPECT_TRUE(available.contains(QRect(retry->mapToGlobal(QPoint()), retry->size()))) << "Retry Failed on the screen";
    test::saveScreenshot(popover, "activity-popover-at-the-foot");
    b.bar->togglePopover();
}

// regression: a failed description's long name and reason were cut mid-letter at the popover's
// edge, with no ellipsis and nowhere to read them whole.
TEST(ExportBar, AFailedRowShortensALongNameAndReasonAndTellsThemWhole) {
    const QPalette original = QApplication::palette();
    const std::string longName = "Harbour at dawn, long exposure from the pier, second attempt.png";
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        Bar b;
        // The short name is the counterexample: it fits, so it has to appear without an ellipsis.
        const std::vector<ItemPtr> items{itemAt(b.fixture.scratch / longName), itemAt(b.fixture.scratch / "a.png")};
        addItems(*b.fixture.model, items);
        b.describe.failed = items;
        b.describe.error = "The model server answered 500: the vision model ran out of memory reading the picture";
        b.bar->refresh();
        b.bar->show();
        b.bar->togglePopover();
        ActivityPopover& popover = *b.bar->popover();
        ASSERT_TRUE(popover.isVisible());
        test::settleLayout(popover);
        test::saveScreenshot(popover, std::string("activity-popover-long-failure-") + (dark ? "dark" : "light"));
        const QImage shown = test::picture(popover);
        // The popover's contents less 16 logical pixels at either side, converted to the picture's
        // pixels like the ink it is compared with.
        const QRect inside = test::areaOf(shown, popover, popover, QRectF(popover.contentsRect()).adjusted(16, 0, -16, 0));
        // Searches by tooltip, because the visible text may be shortened and no longer contain the
        // whole string.
        const auto labelOf = [&](const std::string& whole) -> QLabel* {
            for (QLabel* label : popover.findChildren<QLabel*>())
                if (label->isVisible() && label->toolTip().contains(QString::fromStdString(whole))) return label;
            return nullptr;
        };
        const struct {
            std::string whole;
            bool shortened;
        } rows[] = {{longName, true}, {"a.png", false}, {b.describe.error, true}};
        for (const auto& [whole, shortened] : rows) {
            SCOPED_TRACE(whole);
            QLabel* label = labelOf(whole);
            ASSERT_TRUE(label) << "its tooltip tells it whole";
            // U+2026 is the ellipsis character. It must appear exactly in the rows marked as
            // shortened.
            EXPECT_EQ(label->text().contains(QChar(0x2026)), shortened) << label->text().toStdString();
            if (!shortened) EXPECT_EQ(label->text().toStdString(), whole);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "drawn whole";
            const QRect ink = test::inkBounds(shown, test::areaOf(shown, popover, *label), 40);
            EXPECT_FALSE(ink.isEmpty());
            EXPECT_LE(ink.right(), inside.right()) << "inside the popover's margin";
        }
        b.bar->togglePopover();
    }
    QApplication::setPalette(original);
}

// An export whose format refused an output lists the reason under its status in the popover.
TEST(ExportBar, TheRecentExportSaysWhyAnOutputWasRefused) {
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        Bar b;
        b.fixture.settings->setValue("interfaceSoundsEnabledKey", false);
        auto encoder = std::make_shared<test::FakeEncoder>();
        // Pairs the name of a source with the reason for refusing it. Only Panorama matches, so
        // Harbour succeeds and the status reads "Finished 1 of 2".
        encoder->refusing = {{"Panorama", "Pluff couldn’t process this image: the result would be 40000 × 8000 pixels, "
                                          "and AVIF images with a side over 16384 pixels can’t be opened by most programs."}};
        ExportController::Request request;
        request.items = {itemAt(b.fixture.scratch / "Panorama.png"), itemAt(b.fixture.scratch / "Harbour.png")};
        request.settings = exportSettings(ProcessParams());
        request.encoder = encoder;
        request.destination = b.fixture.scratch / "out";
        fs::create_directories(request.destination);
        request.batch = ExportBatch{};
        // Goes straight to the model's controller, past the fixture's collecting stub, so the
        // batch really runs with the fake encoder.
        b.fixture.model->exportController().exportBatch(std::move(request));
        ASSERT_TRUE(test::runUntil([&] { return !b.fixture.model->exportController().recentExports().empty(); }));

        b.bar->refresh();
        b.bar->show();
        b.bar->togglePopover();
        ASSERT_TRUE(b.bar->popover()->isVisible());
        // regression: a refresh while the popover was open rebuilt it at the size of its old rows,
        // cutting the wrapped reason to one line.
        b.bar->refresh();
        test::settleLayout(*b.bar->popover());
        QStringList texts;
        for (auto* label : b.bar->popover()->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains("Finished 1 of 2 \u00B7 1 failed"));
        EXPECT_TRUE(texts.contains("Panorama.jpg: Pluff couldn’t process this image: the result would be 40000 × 8000 "
                                   "pixels, and AVIF images with a side over 16384 pixels can’t be opened by most "
                                   "programs."));
        test::saveScreenshot(*b.bar->popover(), std::string("activity-popover-refused-") + (dark ? "dark" : "light"));
        // The reason is drawn over the lines it wraps to.
        const QImage shown = test::picture(*b.bar->popover());
        for (QLabel* label : b.bar->popover()->findChildren<QLabel*>()) {
            if (!label->text().startsWith("Panorama.jpg: ")) continue;
            const QRect ink = test::inkBounds(shown, test::areaOf(shown, *b.bar->popover(), *label), 40);
            EXPECT_GT(ink.width(), label->width() / 2 * shown.devicePixelRatio());
            // Ink taller than two line spacings can't come from two lines of text, so the reason
            // must wrap to at least three.
            EXPECT_GT(ink.height(), 2 * label->fontMetrics().lineSpacing() * shown.devicePixelRatio()) << "three lines or more";
        }
        b.bar->togglePopover();
    }
    QApplication::setPalette(original);
}

// regression: the rows of recent exports sit in nested layouts, and a rebuild left their labels
// behind, so the popover painted new rows over the old ones.
TEST(ExportBar, ARebuiltPopoverShowsEachRowOnce) {
    Bar b;
    b.fixture.settings->setValue("interfaceSoundsEnabledKey", false);
    // Two batches of one image each, so the popover has two rows with the same status text.
    for (const char* name : {"Harbour", "Dunes"}) {
        ExportController::Request request;
        request.items = {itemAt(b.fixture.scratch / (std::string(name) + ".png"))};
        request.settings = exportSettings(ProcessParams());
        request.encoder = std::make_shared<test::FakeEncoder>();
        request.destination = b.fixture.scratch / "out";
        fs::create_directories(request.destination);
        request.batch = ExportBatch{};
        b.fixture.model->exportController().exportBatch(std::move(request));
    }
    ASSERT_TRUE(test::runUntil([&] { return b.fixture.model->exportController().recentExports().size() == 2; }));
    b.bar->show();
    b.bar->togglePopover();
    // Rebuilds in a row with no events between them, so rows left behind by any of them would add
    // to the count and overlap the new ones.
    for (int i = 0; i < 3; ++i) b.bar->popover()->rebuild();
    test::settleLayout(*b.bar->popover()); // new rows show on the next turn

    std::vector<QWidget*> shown;
    // Keeps only visible widgets without child widgets. A container always overlaps what it
    // contains, which would fail the check below for no reason.
    for (auto* child : b.bar->popover()->findChildren<QWidget*>())
        if (child->isVisible() && !child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) shown.push_back(child);
    int statuses = 0;
    for (auto* widget : shown)
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == "Finished 1 item") ++statuses;
    EXPECT_EQ(statuses, 2);
    // Compares each pair once. The widgets have different parents, so their rectangles are first
    // mapped into the popover's coordinates.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QRect a(shown[i]->mapTo(b.bar->popover(), QPoint()), shown[i]->size());
            const QRect c(shown[j]->mapTo(b.bar->popover(), QPoint()), shown[j]->size());
            EXPECT_FALSE(a.intersects(c)) << shown[i]->metaObject()->className() << " over "
                                          << shown[j]->metaObject()->className();
        }
    b.bar->togglePopover();
}

// WCAG contrast of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is made linear before weighting, as the stored sRGB values are not proportional
    // to light. The weights add up to 1, so luminance runs from 0 for black to 1 for white.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // Taking the larger one as the numerator makes the order of the arguments irrelevant. Results
    // run from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blends by the top colour's alpha and returns an opaque colour, which contrast() needs. Black at
// alpha 0.5 over white gives 0 * 0.5 + 1 * 0.5 = 0.5 in each channel. The bottom colour's own
// alpha is not considered.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

TEST(ToolbarStyles, EveryButtonStateIsLegibleInLightAndDark) {
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? PluffState::darkPalette() : PluffState::lightPalette();
        const QColor window = palette.color(QPalette::Window);
        for (const bool prominent : {true, false}) {
            for (auto state : {ToolbarButtonState::normal, ToolbarButtonState::hovered, ToolbarButtonState::pressed,
                               ToolbarButtonState::disabled}) {
                const auto colors = toolbarButtonColors(palette, prominent, state);
                // The fill may be translucent, so it is laid over the window first and the text
                // over the result; the contrast is then that of the colours as seen.
                const QColor fill = over(colors.fill, window);
                // Disabled text may be fainter, but still has a lower limit.
                const double minimum = state == ToolbarButtonState::disabled ? 2.5 : 3.0;
                EXPECT_GE(contrast(over(colors.text, fill), fill), minimum)
                    << (dark ? "dark" : "light") << " prominent " << prominent << " state " << int(state);
            }
        }
    }
}

TEST(ToolbarStyles, ProminentCapsuleWithACaptionKeepsItsFullTitle) {
    test::widgetsApp();
    QWidget toolbar;
    toolbar.setPalette(PluffState::lightPalette());
    toolbar.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&toolbar);
    // Made without a parent; adding it to the row makes it a child of `toolbar`, which deletes it
    // and passes on its light palette.
    auto* button = new QPushButton;
    applyToolbarGlassStyle(*button, true);
    applyToolbarCaption(*button, "Add Images", "plus", true);
    applyToolbarLargeControlSize(*button);
    row->addWidget(button);
    toolbar.resize(60, 44); // narrower than the caption
    toolbar.show();
    test::settleLayout(toolbar);
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance("Add Images") + 14 + 5);
    EXPECT_EQ(button->height(), toolbarLargeControlHeight);
    const QImage image = button->grab().toImage();
    const QColor accent = PluffState::lightPalette().color(QPalette::Highlight);
    EXPECT_NE(image.pixelColor(1, 1), accent) << "a capsule leaves its corners out";
    // Two pixels below the top edge in the middle lies above the caption, so the plain fill shows
    // there.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2), accent);
    test::saveScreenshot(*button, "toolbar-caption-capsule");
}

// Checks the size the button asks for first, then that a bar too narrow for its contents still
// gives it that width.
TEST(ToolbarStyles, TheExportButtonKeepsItsFullTitleAtTheLargeSize) {
    Bar b;
    SaveImagesButton* button = b.bar->saveButton();
    EXPECT_EQ(button->sizeHint().height(), toolbarLargeControlHeight);
    EXPECT_GE(button->sizeHint().width(), button->fontMetrics().horizontalAdvance("Export Images") + 28);
    EXPECT_EQ(button->font().weight(), QFont::DemiBold);
    b.bar->resize(120, 50); // narrower than the bar wants: the button is not squeezed
    b.bar->show();
    test::settleLayout(*b.bar);
    EXPECT_EQ(button->width(), button->sizeHint().width());
}

} // namespace
} // namespace pluff
