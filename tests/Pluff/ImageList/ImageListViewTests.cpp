// The image list as a window, offscreen: rows and tiles drawn (screenshots), keys, clicks,
// the event table, the reveal after a drop, thumbnails and the context menu.

#include "Pluff/ImageList/Widgets/ImageListView.h"

#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Estimates/EstimateServices.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/ImageListSettings.h"
#include "Pluff/ImageList/Widgets/ImageListDelegate.h"
#include "Pluff/ImageList/Widgets/ImageListThumbnail.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/PreviewRenderer.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Pluff/Params/FakePacks.h"
#include "tests/Support/DamagedImages.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Encoding/FormatEncoders.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// Estimates as a test sets them.
class FakeEstimates final : public ImageListEstimates {
public:
    // Keyed by the item's id. Changing this map or the sets below directly emits nothing, so a
    // view that is already open learns of it only through set() or a hand-emitted changed().
    std::map<Uuid, SizeEstimate> estimates;
    // The three sets are independent, so a test can build any mix, such as an old estimate with a
    // new one under way.
    std::set<Uuid> current, estimating, failed;
    // One entry per call of estimateNow, holding the items asked for in their order.
    std::vector<std::vector<std::shared_ptr<Item>>> estimatedNow;

    std::optional<SizeEstimate> estimate(const Item& item) const override {
        auto found = estimates.find(item.id());
        return found == estimates.end() ? std::nullopt : std::optional<SizeEstimate>(found->second);
    }
    std::optional<PixelSize> originalPixels(const Item&) const override { return PixelSize{4032, 3024}; }
    bool isEstimating(const Item& item) const override { return estimating.contains(item.id()); }
    bool isFailed(const Item& item) const override { return failed.contains(item.id()); }
    // The settings are ignored: storing new ones does not make an estimate outdated here. A test
    // that wants a stale size passes false to set().
    bool hasCurrentEstimate(const Item& item, const ProcessParams&) const override { return current.contains(item.id()); }
    void estimateNow(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams&) override {
        // The request is recorded and nothing is made, so the phase of the row stays as the test
        // left it.
        estimatedNow.push_back(items);
    }
    void set(const Item& item, std::uint64_t bytes, bool isCurrent, std::int64_t width = 2000, std::int64_t height = 1500) {
        SizeEstimate estimate;
        estimate.bytes = bytes;
        estimate.pretty = binaryString(std::int64_t(bytes));
        estimate.pixelWidth = width;
        estimate.pixelHeight = height;
        estimates[item.id()] = estimate;
        // An item marked current stays so; a later call with false replaces the numbers but does
        // not take the mark away.
        if (isCurrent) current.insert(item.id());
        emit changed();
    }
};

class FakeDescriptions final : public ImageDescribeService {
public:
    // Items without an entry count as idle. As with the estimates, a change made here after the
    // view exists needs an emitted changed().
    std::map<Uuid, ImageDescriptionStatus> statuses;
    std::vector<std::vector<std::shared_ptr<Item>>> requests;
    ImageDescriptionStatus status(const Item& item) const override {
        auto found = statuses.find(item.id());
        return found == statuses.end() ? ImageDescriptionStatus::idle : found->second;
    }
    void describe(const std::vector<std::shared_ptr<Item>>& items, ImageAIOutputs, bool) override {
        // Keeps the request but leaves the status alone, so a failed image still counts as failed
        // after a retry.
        requests.push_back(items);
    }
};

class RecordingFileManager final : public FileManager {
public:
    // Holds one list per call, which lets a test tell one request for two files from two requests.
    std::vector<std::vector<std::filesystem::path>> revealed;
    void openFolder(const std::filesystem::path&) override {}
    void revealFiles(const std::vector<std::filesystem::path>& files) override { revealed.push_back(files); }
};

// A small camera-like JPEG with a colour of its own, `bytes` long or a little more.
std::string jpegBytes(int hue) {
    // Each channel starts at a multiple of the hue and rises across the picture, wrapping at 256.
    // Hue 1 begins at (53, 97, 31) and hue 2 at (106, 194, 62), so neighbouring rows differ, while
    // the slope gives each thumbnail the spread of brightness that the drawing checks look for.
    const Image picture = test::makeImage(240, 180, [hue](std::int64_t x, std::int64_t y) -> test::Rgba {
        return {std::uint8_t((hue * 53 + x) % 256), std::uint8_t((hue * 97 + y) % 256), std::uint8_t((hue * 31 + x + y) % 256), 255};
    });
    CompressionParams params;
    const Bytes jpeg = encodeImage(picture, params, {});
    return std::string(jpeg.begin(), jpeg.end());
}

// Everything a view needs, with time, estimates and file manager under the test's control. Views
// made by view() keep pointers into this object, so a test must declare its List first and its
// views afterwards, which destroys them in the right order.
struct List {
    // Declared first because the settings file below is placed in it, and so removed last, after
    // everything that may still use its files.
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    std::unique_ptr<Model> model;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PluffState> state;
    FakeEstimates estimates;
    ImageListEstimates* shown = nullptr; // the estimates the list reads, when not `estimates`
    test::ManualTimers timers;
    // In seconds, moved by hand. Fades and reveals read it through Parts::clock, so their progress
    // can be checked exactly without waiting.
    double clock = 100;
    int analyses = 0, updates = 0, appeared = 0;
    std::shared_ptr<RecordingFileManager> files = std::make_shared<RecordingFileManager>();
    std::vector<std::shared_ptr<Item>> items;

    List() {
        // Qt demands an application object before the first widget, so it is made ahead of
        // anything a test could show.
        test::widgetsApp();
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        // Model and defaults share one QSettings object, so what one stores the other can read.
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
        defaults = std::make_unique<UserDefaults>(settings);
        state = std::make_unique<PluffState>(*defaults, nullptr);
    }

    std::unique_ptr<ImageListView> view(QSize size) {
        ImageListView::Parts parts;
        parts.model = model.get();
        parts.defaults = defaults.get();
        parts.state = state.get();
        // Chosen when the view is made: setting `shown` later has no effect on a view that exists.
        parts.estimates = shown ? shown : &estimates;
        // These three callbacks just count. No analysis or estimate runs behind them, so a test
        // that needs real results has to drive the estimator itself.
        parts.analyse = [this](const auto&, const auto&) { ++analyses; };
        parts.update = [this](const auto&, const auto&) { ++updates; };
        parts.appeared = [this](const auto&, const auto&) { ++appeared; };
        parts.timers = &timers;
        parts.clock = [this] { return clock; };
        parts.fileManager = files;
        parts.variables = [] { return Variables{}; };
        auto list = std::make_unique<ImageListView>(std::move(parts));
        // Sized but not shown. Showing is left to the test, because it counts as appearing and
        // triggers the callbacks above.
        list->resize(size);
        return list;
    }

    // An image whose working copy is `bytes` long (a JPEG followed by padding readers skip).
    std::shared_ptr<Item> add(const std::string& original, int hue = 0, std::size_t bytes = 0) {
        const auto path = dir / "Originals" / original;
        std::string data = jpegBytes(hue);
        // Grows the data and never cuts it: a request below the JPEG's own length leaves the
        // picture whole.
        if (data.size() < bytes) data.resize(bytes, '\0');
        test::writeFile(path, data);
        auto item = Item::make(VolatileFileURL::makeForSource(path));
        // The working copy gets the same bytes as the original, so captions compare estimates with
        // exactly the requested length.
        test::writeFile(item->volatileURL()->tmpURL(), data);
        // Given at once, so that thumbnails have a picture to start from without any import
        // running.
        item->setGridImage(Image::load(item->volatileURL()->tmpURL()));
        items.push_back(item);
        model->enqueueImportedItem(item);
        // Flushed one by one, so the item is in the model when add() returns and `items` has the
        // same order as the list.
        model->flushImportedItems();
        return item;
    }

    // Through UserDefaults, as the inspector writes them, so the list hears of it.
    void store(const ProcessParams& params) {
        // SettingsText writes to the QSettings object behind the back of the defaults. The text is
        // therefore read back, removed and set again through them; left in place, the key would
        // already hold the very value about to be written.
        SettingsText(*settings).store(params);
        const QVariant text = settings->value(SettingsText::settingsKey);
        settings->remove(SettingsText::settingsKey);
        defaults->setValue(SettingsText::settingsKey, text);
    }
    void setStyle(ImageListStyle style) { storeImageListStyle(*defaults, style); }
};

// MARK: Screenshots

// Runs the event loop until every row's thumbnail is made; answers whether they were in time.
bool thumbnailsMade(ImageListView& list) {
    // An empty list passes at once, because all_of holds for no rows. Callers have to make sure of
    // the number of rows as well, as both screenshot tests do.
    return test::runEventsUntil([&] {
        return std::all_of(list.rows().begin(), list.rows().end(), [&](const ImageListRow& row) {
            const ImageListThumbnail* thumbnail = list.thumbnail(row.item->id());
            return thumbnail && !thumbnail->image().isNull();
        });
    });
}

// What each row of the screenshots must show: its palette's ground, the thumbnail's picture, the
// name and the size caption; the selected rows in the accent colour (the list's band, the tile's
// ring), the others not; the redaction count's badge and the failure's orange caption.
void expectRowsDrawn(ImageListView& list, ImageListStyle style) {
    // One picture serves all the checks. The expected places come from the same content and layout
    // functions that are called here for every row, so the checks move along when the layout
    // changes.
    const QImage shown = test::picture(list);
    const QColor accent = list.palette().color(QPalette::Active, QPalette::Highlight);
    const bool dark = isDarkPalette(list.palette());
    // Looks at a small square near the lower right corner, which must show bare ground. A view for
    // these checks has to be large enough that no row or tile reaches it.
    EXPECT_EQ(test::drawnDark(shown, QRect(shown.width() - 12, shown.height() - 12, 6, 6)), dark);
    // Clearly saturated and not too dark, so that neither the ground nor grey text passes for a
    // picture.
    const auto colourful = [](QColor c) { return c.hsvSaturation() > 100 && c.value() > 60; };
    for (std::size_t i = 0; i < list.rows().size(); ++i) {
        const ImageListRow& row = list.rows()[i];
        // Dereferenced without a check, so the list has to be refreshed and its names given before
        // this is called.
        const std::string name = *row.uniqueName;
        const ImageListRowContent content = ImageListRowContent::make(row, list.settings());
        const ImageListRowLayout l =
            ImageListRowLayout::make(list.visualRect(list.model()->index(int(i), 0)), row, content);
        // Layout rectangles are in points of the viewport, while the picture is in pixels of the
        // whole view; this converts one into the other.
        const auto at = [&](const QRectF& r) { return test::areaOf(shown, list, *list.viewport(), r); };
        const QRectF thumb = l.thumbnail;
        // Takes the middle half of the width and the middle third of the height: in a thumbnail of
        // 48 by 48 points an area of 24 by 16, clear of whatever is drawn along the edges.
        EXPECT_GT(test::shareOf(shown, at(thumb.adjusted(thumb.width() / 4, thumb.height() / 3, -thumb.width() / 4,
                                                         -thumb.height() / 3)), colourful), 0.15)
            << name << ": the thumbnail shows the picture";
        EXPECT_GT(test::greySpread(shown, at(thumb)), 80) << name;
        // Ink is measured in pixels, so the 40 points are scaled by the pixel ratio to mean the
        // same on dense screens.
        EXPECT_GT(test::inkBounds(shown, at(l.name)).width(), 40 * shown.devicePixelRatio()) << name;
        EXPECT_GT(test::greySpread(shown, at(l.caption)), 40) << name;
        if (style == ImageListStyle::list) {
            const QRect band = at(QRectF(l.background.left() + 3, l.background.center().y() - 2, 4, 4));
            // Comparing with row.selected checks both directions: a selected row must have the
            // accent band and any other must not.
            EXPECT_EQ(test::drawnIn(shown, band, accent, 30), row.selected) << name;
        } else {
            // A strip along the upper edge of the tile, starting 10 points in from either side to
            // keep clear of its corners.
            const QRect ring = at(QRectF(thumb.left() + 10, thumb.top() + 0.5, thumb.width() - 20, 2));
            EXPECT_EQ(test::shareNear(shown, ring, accent, 30) > 0.8, row.selected) << name;
            // The second half of the ring check. For a tile that is not selected nearly no accent
            // is allowed; for a selected one the limit of 1.01 cannot be reached, as a share is at
            // most 1, so the line before decides alone.
            EXPECT_LT(test::shareNear(shown, ring, accent, 30), row.selected ? 1.01 : 0.05) << name;
        }
        if (content.redactionCount > 0) {
            EXPECT_GT(test::greySpread(shown, at(l.countBadge)), 80) << name;
        }
        // Found by its output name: the file was added as "broken.png" and the output format gives
        // it the new extension.
        if (name == "broken.jpg") {
            EXPECT_GT(test::shareOf(shown, at(l.caption), [](QColor c) {
                return c.red() > 180 && c.green() > 90 && c.green() < 200 && c.blue() < 90;
            }), 0.01) << "Couldn't pluff, in orange";
        }
    }
}

TEST(ImageListView, ScreenshotsOfRowsAndTiles) {
    for (const bool dark : {false, true}) {
        List l;
        storeInterfaceTheme(*l.defaults, dark ? InterfaceTheme::dark : InterfaceTheme::light);
        // Applied before any view exists, so that the views are made with the palette under test.
        l.state->applyInterfaceTheme();

        ProcessParams settings;
        settings.crop.enabled = true;
        settings.crop.placement = CropPlacement::center;
        // Saving over the original is switched on so that "DSC_0007.JPG", whose output differs
        // from it in letter case alone, gets the replace mark.
        settings.exportParams.saveToOriginalFolder = true;
        settings.exportParams.overwrite = true;
        l.store(settings);

        const auto harbour = l.add("Harbour at dusk.png", 1, 480'000);
        const auto cropped = l.add("IMG_2041.png", 2, 2'400'000);
        cropped->setCropOverride(CropOverride{Rect(0.1, 0.1, 0.6, 0.6), 1});
        const auto redacted = l.add("Screenshot 2026-03-01 at 10.22.png", 3, 90'000);
        // One more than the count badge spells out, so it shows "99+". Each region starts 0.005
        // further right, and the last one ends at 0.495 + 0.05 = 0.545, inside the picture.
        std::vector<RedactRegion> regions(100);
        for (std::size_t i = 0; i < regions.size(); ++i) regions[i].rect = Rect(0.005 * double(i), 0.1, 0.05, 0.05);
        redacted->setRedactions(regions);
        const auto replaced = l.add("DSC_0007.JPG", 4, 3'100'000);
        // The same name a second time. Both items point at one original, and this one, fifth in
        // the list, has to be numbered.
        const auto duplicate = l.add("IMG_2041.png", 5, 1'800'000);
        const auto failed = l.add("broken.png", 6, 70'000);

        // From here each image gets a different phase: done, stale and being replaced, grown by a
        // third (120,000 against 90,000 bytes), the first estimate under way, and failed. They are
        // set before the views exist, so no signal is needed.
        l.estimates.set(*harbour, 210'000, true);
        l.estimates.set(*cropped, 900'000, false); // stale, being made again
        l.estimates.estimating.insert(cropped->id());
        l.estimates.set(*redacted, 120'000, true); // grew
        l.estimates.set(*replaced, 1'300'000, false); // stale, not selected
        l.estimates.estimating.insert(replaced->id());
        l.estimates.estimating.insert(duplicate->id()); // the first estimate
        l.estimates.failed.insert(failed->id());
        l.model->select(cropped);
        // Selected are one stale and one grown image, so captions with and without emphasis can be
        // seen in the same screenshot.
        l.model->toggleSelection(redacted);

        for (const auto style : {ImageListStyle::list, ImageListStyle::grid}) {
            l.setStyle(style);
            // A fresh view for each style over the same model, so nothing drawn for the list can
            // be left over in the grid.
            auto list = l.view(style == ImageListStyle::list ? QSize(420, 420) : QSize(380, 560));
            list->show();
            list->refreshNow();
            ASSERT_TRUE(thumbnailsMade(*list));
            EXPECT_EQ(list->rows().size(), 6u);
            // Also shows that the first "IMG_2041" kept its plain name, as the repeat got number
            // 2.
            EXPECT_EQ(*list->rows()[4].uniqueName, "IMG_2041-2.jpg");
            test::saveScreenshot(*list, std::string("image-list-") + (style == ImageListStyle::list ? "rows" : "grid") +
                                            (dark ? "-dark" : "-light"));
            expectRowsDrawn(*list, style);
        }
    }
}

// A selected tile's ground is as wide as its caption, not only its name: a short name over a size
// and its change ("29 MB +309%") draws no white text off the ground (seen on the dark ground).
TEST(ImageListView, ASelectedTilesGroundHoldsItsWholeCaption) {
    List l;
    storeInterfaceTheme(*l.defaults, InterfaceTheme::dark);
    l.state->applyInterfaceTheme();
    // A short name over a wide change: 30,000,000 bytes against 7,300,000 are about 311% more,
    // which makes the second line the wider one.
    const auto item = l.add("a.png", 1, 7'300'000);
    l.estimates.set(*item, 30'000'000, true);
    l.model->select(item);
    l.setStyle(ImageListStyle::grid);
    auto list = l.view(QSize(380, 300));
    list->show();
    list->refreshNow();
    ASSERT_TRUE(thumbnailsMade(*list));
    const QImage shown = test::picture(*list);
    const ImageListRow& row = list->rows()[0];
    const ImageListRowContent content = ImageListRowContent::make(row, list->settings());
    // Without a change in the caption there would be nothing wide to test and the checks below
    // would pass for no reason.
    ASSERT_TRUE(content.caption.deltaText());
    const ImageListRowLayout layout =
        ImageListRowLayout::make(list->visualRect(list->model()->index(0, 0)), row, content);
    const QRectF ground = layout.captionBackground;
    const auto bright = [](QColor c) { return c.value() > 200 && c.hsvSaturation() < 60; };
    // The strips beside the ground on either side, reaching 4 points past the caption. With the
    // caption starting at 50 and the ground at 52, the left strip is 6 points wide; with the
    // ground at 46 or less it has no width.
    for (const QRectF side : {QRectF(layout.caption.left() - 4, layout.caption.top(), ground.left() - layout.caption.left() + 4,
                                     layout.caption.height()),
                              QRectF(ground.right(), layout.caption.top(), layout.caption.right() + 4 - ground.right(),
                                     layout.caption.height())}) {
        // The ground reaches past the caption on this side, so no text can lie beside it.
        if (side.width() <= 0) continue;
        EXPECT_EQ(test::shareOf(shown, test::areaOf(shown, *list, *list->viewport(), side), bright), 0.0)
            << "caption text beside the ground";
    }
    // The counterpart: if no text were drawn at all, the strips would be empty of it too, so the
    // ground must hold some.
    EXPECT_GT(test::shareOf(shown, test::areaOf(shown, *list, *list->viewport(), ground), bright), 0.02)
        << "the caption is drawn on the ground";
}

TEST(ImageListView, TheListColumnOfTheMainWindow) {
    List l;
    for (int i = 0; i < 5; ++i) l.add("DSC_00" + std::to_string(10 + i) + ".JPG", i + 7, 1'500'000 + 100'000 * std::size_t(i));
    l.setStyle(ImageListStyle::list);
    // The window gets no estimates from here and builds the list with parts of its own;
    // l.estimates and l.timers play no role in this test.
    MainWindow::Parts parts;
    parts.model = l.model.get();
    parts.defaults = l.defaults.get();
    parts.state = l.state.get();
    MainWindow window(parts);
    window.resize(1200, 760);
    window.show();
    l.model->select(l.items[2]);
    ASSERT_TRUE(window.imageList());
    // The window's list fills as events run. Waiting for five rows comes first, since the wait for
    // thumbnails would succeed at once on a list that is still empty.
    ASSERT_TRUE(test::runEventsUntil([&] { return window.imageList()->rows().size() == 5u; }));
    ASSERT_TRUE(thumbnailsMade(*window.imageList()));
    EXPECT_TRUE(window.imageList()->rows()[2].selected);
    test::saveScreenshot(window, "main-window-with-list");
    expectRowsDrawn(*window.imageList(), ImageListStyle::list);
}

// MARK: Layout and thumbnails

TEST(ImageListView, GridRowLengthFollowsTheWidthAndTheStyle) {
    List l;
    auto list = l.view({700, 400});
    list->show();
    EXPECT_EQ(list->listStyle(), ImageListStyle::grid) << "nothing stored shows the grid";
    EXPECT_EQ(list->verticalStep(), 6);
    list->resize(243, 400);
    // A resize reaches the grid's arrangement only with the layout, so it is settled before the
    // step is read.
    test::settleLayout(*list);
    EXPECT_EQ(list->verticalStep(), 1);
    // Back at the width that gave 6, so the 1 expected next comes from the style and not from a
    // narrow view.
    list->resize(700, 400);
    l.setStyle(ImageListStyle::list);
    EXPECT_EQ(list->verticalStep(), 1) << "rows move by one at once";
    // A stored value that names no style is treated like a missing one.
    l.defaults->setValue(imageListStyleKey, "mosaic");
    EXPECT_EQ(list->listStyle(), ImageListStyle::grid);
}

TEST(ImageListView, ThumbnailsAskForTheirPixelSizeAndDrawTheEffectOnlyWhenAsked) {
    List l;
    auto packs = std::make_shared<test::FakePacks>();
    auto effect = std::make_shared<Effect>("Look");
    effect->setID("look-1");
    packs->effects["look-1"] = effect;
    // The resolver is global to the process. The guard below resets it even when an ASSERT leaves
    // the test early, and as it is declared before the view, the view is gone by then.
    setEffectResolver(packs);
    struct Unset {
        ~Unset() { setEffectResolver(nullptr); }
    } unset;
    ProcessParams settings;
    settings.effects.enabled = true;
    settings.effects.effect = EffectChoice("look-1");
    l.store(settings);
    const auto item = l.add("a.png");

    l.setStyle(ImageListStyle::list);
    auto list = l.view({300, 300});
    list->show();
    // Drawing is what asks for a thumbnail, so the view is drawn once before the thumbnail is
    // looked up.
    list->grab();
    ASSERT_TRUE(list->thumbnail(item->id()));
    EXPECT_EQ(list->thumbnail(item->id())->pixelSize(), 128) << "a 48-pt row";
    EXPECT_TRUE(list->thumbnail(item->id())->effectKey());

    l.setStyle(ImageListStyle::grid);
    // (260 − 20) / 112 is 2.1, hence two columns. The larger tile makes the view ask for the same
    // image with more pixels.
    list->resize(260, 300); // two columns of 112: tiles of 104 points
    test::settleLayout(*list);
    list->grab();
    EXPECT_EQ(list->thumbnail(item->id())->pixelSize(), 256) << "a 104-pt tile";

    l.defaults->write(showEffectOnThumbnailsKey, false);
    // Drawn again on every pass, because the thumbnail without the effect is asked for by a
    // drawing that follows the change of the setting.
    EXPECT_TRUE(test::runEventsUntil([&] {
        list->grab();
        return !list->thumbnail(item->id())->effectKey();
    })) << "no effect is rendered while the setting is off";
}

// MARK: Keys

TEST(ImageListView, ArrowsMoveTheSelectionByOneOrAGridRow) {
    List l;
    for (int i = 0; i < 12; ++i) l.add("p" + std::to_string(i) + ".png", i);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("caption"), &window);
    layout->addWidget(field);
    auto list = l.view({640, 400});
    // The window is now the list's parent while the unique_ptr still owns it. That works because
    // the list is declared after the window: it is destroyed first and leaves its parent, so it is
    // not deleted twice.
    list->setParent(&window);
    layout->addWidget(list.get());
    window.resize(640, 450);
    window.show();
    test::settleLayout(window);
    // The keys below rely on rows of five: Down goes from 1 to 6, Shift-Down on to 11, and the
    // selection from 6 to 11 holds six images.
    ASSERT_EQ(list->verticalStep(), 5);

    l.model->select(l.items[1]);
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(l.model->item(), l.items[6]);
    QTest::keyClick(list.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(l.model->item(), l.items[11]);
    EXPECT_EQ(l.model->selectedItems().size(), 6u) << "Shift-Down extends over the row";
    // A plain arrow moves on from the current image, 11, and drops the extended selection.
    QTest::keyClick(list.get(), Qt::Key_Left);
    EXPECT_EQ(l.model->item(), l.items[10]);
    EXPECT_EQ(l.model->selectedItems().size(), 1u);
    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(l.model->selectedItems().size(), 12u);
    // The current image was 10 before everything was selected and must still be, so this shows
    // both that Ctrl+A keeps it and that Alt-Left does not move it.
    QTest::keyClick(list.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(l.model->item(), l.items[10]) << "Alt-Left is passed on";

    // A focused field keeps its arrows and its Ctrl+A.
    l.model->select(l.items[0]);
    field->setFocus();
    // Away from both ends of the text, so that a Right key really handled by the field can be seen
    // as a move from 3 to 4.
    field->setCursorPosition(3);
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_EQ(field->cursorPosition(), 4);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("caption"));
    EXPECT_EQ(l.model->item(), l.items[0]);
    EXPECT_EQ(l.model->selectedItems().size(), 1u);

    // Return ends the edit in this window's field once the field had it.
    int returns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    // The field sees Return first and gives up the focus afterwards, so this waits for events
    // instead of checking at once.
    EXPECT_TRUE(test::runEventsUntil([&] { return !field->hasFocus(); })) << "the field let go of the focus";

    // A dialog's Return reaches its default button.
    QDialog dialog(&window);
    auto* dialogField = new QLineEdit(&dialog);
    auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
    auto* dialogLayout = new QVBoxLayout(&dialog);
    dialogLayout->addWidget(dialogField);
    dialogLayout->addWidget(save);
    save->setDefault(true);
    QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    dialogField->setFocus();
    QTest::keyClick(dialogField, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Another window's keys never reach the list.
    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.show();
    otherField->setFocus();
    QTest::keyClick(otherField, Qt::Key_Down);
    // Sent to the bare window as well: with no field in between to use it up, the key still must
    // not move the list.
    QTest::keyClick(&other, Qt::Key_Down);
    QTest::keyClick(otherField, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(l.model->item(), l.items[0]);
    EXPECT_EQ(l.model->selectedItems().size(), 1u);
}

TEST(ImageListView, ClicksSelectExtendAndToggle) {
    List l;
    for (int i = 0; i < 4; ++i) l.add("c" + std::to_string(i) + ".png", i);
    l.setStyle(ImageListStyle::list);
    auto list = l.view({320, 300});
    list->show();
    // Worked out anew for every click, since a click may scroll the list.
    auto centre = [&](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(l.model->item(), l.items[1]);
    // Extends from the row clicked before, so rows 1 to 3 are selected; the Ctrl click then takes
    // row 2 out of the middle and leaves 1 and 3.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(3));
    EXPECT_EQ(l.model->selectedItems().size(), 3u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    EXPECT_EQ(l.model->selectedItems().size(), 2u);
    EXPECT_FALSE(l.model->isSelected(l.items[2]));
}

TEST(ImageListView, AGridTileDraggedEightPointsIsDraggedOutWithItsSelection) {
    List l;
    for (int i = 0; i < 3; ++i) l.add("d" + std::to_string(i) + ".png", i);
    l.setStyle(ImageListStyle::grid);
    auto list = l.view({320, 300});
    std::vector<std::shared_ptr<Item>> dragged;
    // Read by reference through ignoresClicks, so the test can switch it while the view keeps the
    // same actions.
    bool quiet = false;
    ImageListActions actions;
    // Stands in for the real drag and notes the tile under the pointer; no drag of the desktop is
    // started.
    actions.dragOut = [&](const std::shared_ptr<Item>& item, const ProcessParams&) { dragged.push_back(item); };
    actions.ignoresClicks = [&] { return quiet; };
    list->setActions(actions);
    list->show();
    auto centre = [&](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(1));
    ASSERT_EQ(l.model->selectedItems().size(), 2u);

    // Pressing a selected tile keeps the selection for the drag; 7 points are not a drag yet.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre(1));
    // The distance is measured from the press: 7 points must do nothing and the 8th starts the
    // drag, once.
    QTest::mouseMove(list->viewport(), centre(1) + QPoint(7, 0));
    EXPECT_TRUE(dragged.empty());
    QTest::mouseMove(list->viewport(), centre(1) + QPoint(8, 0));
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], l.items[1]);
    // The release belongs to the drag. Taken as a click it would reduce the selection to this
    // tile.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre(1) + QPoint(8, 0));
    EXPECT_EQ(l.model->selectedItems().size(), 2u) << "a drag leaves the selection";

    // A click right after a drag changes nothing; a plain click later selects the tile alone.
    quiet = true;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(l.model->selectedItems().size(), 2u);
    quiet = false;
    // The same press that kept the selection for a drag ends as a plain click this time, and now
    // the tile is left selected alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(l.model->selectedItems().size(), 1u);
    EXPECT_EQ(l.model->item(), l.items[1]);
    EXPECT_FALSE(list->viewport()->acceptDrops()) << "drops go to the list column's catcher";
}

// MARK: Event table

TEST(ImageListView, TenHandEditsWithinATenthOfASecondAskOnce) {
    List l;
    const auto item = l.add("edit.png");
    auto list = l.view({300, 300});
    list->show();
    EXPECT_EQ(l.analyses, 1) << "appearing asks once";
    EXPECT_EQ(l.updates, 1);
    EXPECT_EQ(l.appeared, 1);
    // The counts from appearing are cleared, so the following ones belong to the edits.
    l.analyses = l.updates = 0;
    for (int i = 0; i < 10; ++i) {
        // A different angle each time, so that every round is a real change.
        item->setStraightenOverride(0.5 + i);
        // Delivers the notice of the edit before the clock moves on, so each edit is registered at
        // its own time.
        test::widgetsApp().processEvents();
        // Ten steps of 9 ms make 90 ms in all, which stays under a tenth of a second even counted
        // from the first edit. That is why nothing may have been asked by the end of the loop.
        l.timers.advance(9ms);
    }
    EXPECT_EQ(l.analyses, 0);
    l.timers.advance(100ms);
    EXPECT_EQ(l.analyses, 1);
    EXPECT_EQ(l.updates, 1);

    // Three settings, three effects: this switch concerns the estimator alone, the next one the
    // analysis alone, and changed processing settings both. The counts run on from one check to
    // the next, so their order matters.
    l.defaults->write(autoEstimateCompressedSizeKey, false);
    EXPECT_EQ(l.analyses, 1) << "the estimate switch schedules no analysis";
    EXPECT_EQ(l.updates, 2);
    l.defaults->write(fullSizeBarcodeSearchKey, true);
    EXPECT_EQ(l.analyses, 2);
    EXPECT_EQ(l.updates, 2) << "the barcode switch does not update the estimator";
    ProcessParams settings;
    settings.compression.quality = 0.8;
    l.store(settings);
    EXPECT_EQ(l.analyses, 3);
    EXPECT_EQ(l.updates, 3);
    l.add("more.png");
    EXPECT_EQ(l.appeared, 2) << "new items are announced";
}

TEST(ImageListView, OnlyChangedRowsAreDrawnAgain) {
    List l;
    for (int i = 0; i < 5; ++i) l.add("r" + std::to_string(i) + ".png", i);
    auto list = l.view({300, 400});
    list->show();
    // Emits changed() without telling which image it was about; the refresh has to find row 3 by
    // comparing.
    l.estimates.set(*l.items[3], 1234, true);
    list->refreshNow();
    EXPECT_EQ(list->lastRedrawnRows(), std::vector<int>{3});
    l.model->select(l.items[1]);
    list->refreshNow();
    // The first refresh takes up the new selection and the second finds nothing left. The list of
    // redrawn rows describes the latest refresh and is not added up.
    list->refreshNow();
    EXPECT_TRUE(list->lastRedrawnRows().empty()) << "nothing changed since the last refresh";
}

TEST(ImageListView, ANewSizeFadesInOverAThirdOfASecond) {
    List l;
    const auto item = l.add("f.png", 1, 100'000);
    auto list = l.view({300, 300});
    list->show();
    list->refreshNow();
    // The first refresh sets what later captions are compared with, so appearing does not fade.
    EXPECT_EQ(list->captionChange(0), std::nullopt);
    l.estimates.set(*item, 40'000, true);
    list->refreshNow();
    auto change = list->captionChange(0);
    // The pair holds the caption being left and how far the change to the new one has come, from 0
    // to 1.
    ASSERT_TRUE(change);
    EXPECT_EQ(change->first.phase, SizeCaptionPhase::notPluffed()) << "from the original's size";
    EXPECT_DOUBLE_EQ(change->second, 0);
    l.clock += 0.15;
    // 0.15 s of a fade of 0.3 s is half. The next step brings it to 0.35 s, past the end, and the
    // refresh then finds no change.
    EXPECT_NEAR(list->captionChange(0)->second, 0.5, 1e-9);
    l.clock += 0.2;
    list->refreshNow();
    EXPECT_EQ(list->captionChange(0), std::nullopt);
    list->refreshNow();
    EXPECT_EQ(list->captionChange(0), std::nullopt) << "the same text again starts nothing";
}

TEST(ImageListView, HiddenRowsComeBackOneAfterAnother) {
    List l;
    // Fourteen rows, so that rows 12 and 13 both reach the longest delay and can be seen starting
    // together.
    for (int i = 0; i < 14; ++i) l.add("h" + std::to_string(i) + ".png", i);
    auto list = l.view({300, 400});
    list->setRowsHidden(true);
    EXPECT_EQ(list->rowOpacity(0), 0);
    list->setRowsHidden(false);
    l.clock += 0.05;
    EXPECT_GT(list->rowOpacity(0), 0) << "row 0 starts at once";
    EXPECT_EQ(list->rowOpacity(5), 0);
    l.clock += 0.06; // 0.11 s
    EXPECT_GT(list->rowOpacity(5), 0) << "row 5 after 0.1 s";
    EXPECT_EQ(list->rowOpacity(12), 0);
    l.clock += 0.14; // 0.25 s
    EXPECT_GT(list->rowOpacity(12), 0) << "row 12 after 0.24 s";
    EXPECT_GT(list->rowOpacity(13), 0) << "and no row waits longer";
    // 0.55 s after the reveal began. Row 13 started at 0.24 s and has had 0.31 s to reach full
    // opacity.
    l.clock += 0.3;
    EXPECT_EQ(list->rowOpacity(13), 1);
}

TEST(ImageListView, TheCurrentItemIsScrolledIntoViewOnlyWhenHidden) {
    List l;
    for (int i = 0; i < 20; ++i) l.add("s" + std::to_string(i) + ".png", i);
    l.setStyle(ImageListStyle::list);
    auto list = l.view({300, 200});
    list->show();
    test::settleLayout(*list);
    // Scrolling for an image already in sight would move the list under the pointer, so the
    // position must stay 0.
    l.model->select(l.items[2]); // partly visible: stays
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    l.model->select(l.items[15]);
    // Read after the selection, as the rectangle is relative to the viewport and changes with
    // scrolling.
    const QRect row = list->visualRect(list->model()->index(15, 0));
    EXPECT_TRUE(list->viewport()->rect().intersects(row)) << "scrolled into view";
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
}

TEST(ImageListView, APendingDescriptionShowsTheImagesOwnNameAndTooltipsNameTheBadges) {
    List l;
    FakeDescriptions descriptions;
    // The service is global and held by pointer. The guard below is declared after `descriptions`
    // and so runs before it is destroyed, leaving no dangling pointer for the next test.
    ImageDescribeService::install(&descriptions);
    struct Uninstall {
        ~Uninstall() { ImageDescribeService::install(nullptr); }
    } uninstall;
    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{describe}}-{{index}}");
    settings.crop.enabled = true;
    settings.crop.placement = CropPlacement::center;
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.overwrite = true;
    l.store(settings);
    const auto item = l.add("Beach.png");
    item->setCropOverride(CropOverride{Rect(0.2, 0.2, 0.5, 0.5), 1});
    // Set before the view is made, so no signal is needed; the later change to failed has to be
    // announced by hand.
    descriptions.statuses[item->id()] = ImageDescriptionStatus::pending;
    l.setStyle(ImageListStyle::list);
    auto list = l.view({320, 200});
    list->show();
    list->refreshNow();

    const auto content = ImageListRowContent::make(list->rows()[0], list->settings());
    EXPECT_EQ(content.displayedName, "Beach.png") << "the image's own name while its description is pending";
    // The settings ask for saving over the original, yet no replace mark appears while the final
    // name is still open.
    EXPECT_EQ(content.mark, ImageListRowContent::Mark::none);

    const QRect rect = list->visualRect(list->model()->index(0, 0));
    const auto layout = ImageListRowLayout::make(rect, list->rows()[0], content);
    // The badge has a tooltip of its own; elsewhere, as over the caption next, the same row
    // answers differently by position.
    EXPECT_EQ(list->delegate()->tooltipAt(rect, 0, layout.editBadge.center()), QStringLiteral("Crop adjusted by hand"));
    EXPECT_EQ(list->delegate()->tooltipAt(rect, 0, layout.caption.center()).toStdString(),
              content.caption.tooltip());

    descriptions.statuses[item->id()] = ImageDescriptionStatus::failed;
    emit descriptions.changed();
    list->refreshNow();
    const auto fading = list->nameChange(0);
    ASSERT_TRUE(fading) << "the name cross-fades when the description is no longer pending";
    EXPECT_EQ(fading->first, "Beach.png");
    l.clock += 0.125;
    // 0.125 s is half, so a name takes 0.25 s to fade, a little less than a size.
    EXPECT_NEAR(list->nameChange(0)->second, 0.5, 1e-9);
    l.clock += 0.2;
    const auto failed = ImageListRowContent::make(list->rows()[0], list->settings());
    EXPECT_EQ(failed.mark, ImageListRowContent::Mark::retry) << "the retry mark wins over the replace mark";
    const auto failedLayout = ImageListRowLayout::make(rect, list->rows()[0], failed);
    // Selected beforehand, so the click below cannot be explained as selecting the row: a request
    // can only come from the mark.
    l.model->select(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, failedLayout.mark.center().toPoint());
    ASSERT_EQ(descriptions.requests.size(), 1u) << "a click on the retry mark asks again";
    l.model->removeItems({item});
    EXPECT_TRUE(l.model->items().empty());
}

// regression: a damaged JPEG's row said only "Pluff couldn’t process this image." while pluff-cli
// and the export named the damage; the caption's tooltip now tells the decoder's words below it.
TEST(ImageListView, AFailedImagesCaptionTellsWhyItsDecoderFailed) {
    List l;
    // This test uses a real estimator, because the message under test starts in the decoder and
    // has to travel through the estimate to the tooltip.
    OperationQueue queue(2, QualityOfService::userInitiated);
    auto services = makeApplicationEstimateServices([] { return std::optional<Uuid>(); });
    // Reports itself done at once and hands back a canceller with nothing to cancel, so the
    // estimate does not wait for an analysis.
    auto noop = [](const ImageListSizeEstimator::ItemPtr&, const ProcessParams&, std::function<void()> done) {
        done();
        return std::function<void()>([] {});
    };
    ImageListSizeEstimator estimator(queue, services, [] { return true; }, noop, 0);
    const auto real = ImageListEstimates::of(estimator);

    // Written by hand instead of with add(), which would make an intact picture. The original and
    // the working copy get the same damage.
    const auto original = l.dir / "Originals" / "garbled.jpg";
    test::writeFile(original, test::withDataLeftOut(test::noiseJpeg()));
    auto item = Item::make(VolatileFileURL::makeForSource(original));
    test::writeFile(item->volatileURL()->tmpURL(), test::withDataLeftOut(test::noiseJpeg()));
    l.model->enqueueImportedItem(item);
    l.model->flushImportedItems();
    l.setStyle(ImageListStyle::list);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    l.store(settings);
    // Called directly because the view's own update callback merely counts here.
    estimator.update({item}, settings);
    ASSERT_TRUE(test::runEventsUntil([&] { return estimator.failedIDs().contains(item->id()); }, 60s));
    // The failure may be recorded while work is still finishing; the queue is emptied before the
    // view reads from the estimator.
    queue.waitUntilAllOperationsAreFinished();

    // Must come before view(), which picks its estimates when it is called.
    l.shown = real.get();
    auto list = l.view({320, 200});
    list->show();
    list->refreshNow();
    const QRect rect = list->visualRect(list->model()->index(0, 0));
    const auto content = ImageListRowContent::make(list->rows()[0], list->settings());
    // The layout gives the caption's place, so the tooltip is asked for at the same spot a pointer
    // would rest on.
    const auto layout = ImageListRowLayout::make(rect, list->rows()[0], content);
    EXPECT_EQ(list->delegate()->tooltipAt(rect, 0, layout.caption.center()).toStdString(),
              "Pluff couldn’t process this image.\nPluff couldn’t read “garbled.jpg” because its data is damaged "
              "(Corrupt JPEG data: premature end of data segment).");
    EXPECT_EQ(content.caption.primaryText(), "Couldn’t pluff");
}

// MARK: Menus

std::vector<std::string> titles(QMenu& menu) {
    // The menu is never opened here, so the signal that goes ahead of opening is sent by hand to
    // bring its entries up to date. Call this before entry() on a new menu.
    emit menu.aboutToShow();
    std::vector<std::string> out;
    // Separators are left out, so the positions used by the tests count real entries.
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) out.push_back(action->text().toStdString());
    return out;
}

QAction* entry(QMenu& menu, const std::string& title) {
    // The title must match exactly, and no match gives null. Most callers use the result
    // unchecked, so a renamed entry ends the test run with a crash and not with a failed check.
    for (QAction* action : menu.actions())
        if (action->text().toStdString() == title) return action;
    return nullptr;
}

TEST(ImageListView, TheMenuActsOnTheClickedImageOrTheSelection) {
    List l;
    for (int i = 0; i < 4; ++i) l.add("m" + std::to_string(i) + ".png", i);
    auto list = l.view({300, 400});
    l.model->select(l.items[1]);
    l.model->toggleSelection(l.items[2]);
    l.model->toggleSelection(l.items[3]);
    list->refreshNow();

    // makeContextMenu hands over a bare pointer, and the test takes ownership.
    std::unique_ptr<QMenu> alone(list->makeContextMenu(0));
    const auto aloneTitles = titles(*alone);
    EXPECT_EQ(aloneTitles[1], "Pluff m0.png");
    EXPECT_EQ(aloneTitles.back(), "Remove");
    EXPECT_FALSE(entry(*alone, "Copy Original")->isEnabled()) << "until copying is handed in";

    // Row 2 is inside the selection, so the same entries now act on all three images; row 0 above
    // lay outside and stood for itself.
    std::unique_ptr<QMenu> several(list->makeContextMenu(2));
    const auto severalTitles = titles(*several);
    EXPECT_EQ(severalTitles[1], "Pluff 3 Images");
    EXPECT_EQ(severalTitles.back(), "Remove 3 Images");
    entry(*several, "Pluff 3 Images")->trigger();
    ASSERT_EQ(l.estimates.estimatedNow.size(), 1u);
    EXPECT_EQ(l.estimates.estimatedNow[0], (std::vector<std::shared_ptr<Item>>{l.items[1], l.items[2], l.items[3]}));
    // Ignores the selection: all four images are asked for, as a second request.
    entry(*several, "Pluff All")->trigger();
    EXPECT_EQ(l.estimates.estimatedNow[1].size(), 4u);

    // Only existing files reach the file manager.
    entry(*alone, "Show Original in File Manager")->trigger();
    ASSERT_EQ(l.files->revealed.size(), 1u);
    EXPECT_EQ(l.files->revealed[0], (std::vector<std::filesystem::path>{l.dir / "Originals" / "m0.png"}));
    std::filesystem::remove(l.dir / "Originals" / "m0.png");
    // A new menu is made because the earlier one was filled while the file still existed.
    std::unique_ptr<QMenu> gone(list->makeContextMenu(0));
    titles(*gone);
    EXPECT_FALSE(entry(*gone, "Show Original in File Manager")->isEnabled());
    EXPECT_FALSE(entry(*gone, "Show Pluffed in File Manager")->isEnabled());

    // Last, because it takes three of the four images out of the model.
    entry(*several, "Remove 3 Images")->trigger();
    EXPECT_EQ(l.model->items().size(), 1u);
}

TEST(ImageListView, RetryAndPresetEntries) {
    List l;
    FakeDescriptions descriptions;
    ImageDescribeService::install(&descriptions);
    struct Uninstall {
        ~Uninstall() { ImageDescribeService::install(nullptr); }
    } uninstall;
    for (int i = 0; i < 3; ++i) l.add("d" + std::to_string(i) + ".png", i);
    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{describe}}");
    l.store(settings);
    Preset preset;
    preset.id = "P";
    // 46 characters, one above the limit for a label, so the last letter gives way to an ellipsis:
    // 44 times W, then "e…".
    preset.name = std::string(44, 'W') + "eb";
    l.model->setPresets({preset});

    auto list = l.view({300, 400});
    descriptions.statuses[l.items[0]->id()] = ImageDescriptionStatus::failed;
    descriptions.statuses[l.items[2]->id()] = ImageDescriptionStatus::failed;
    // All three are selected but two have failed, and the title counts the failed ones.
    l.model->selectAll();
    list->refreshNow();
    std::unique_ptr<QMenu> menu(list->makeContextMenu(0));
    const auto entries = titles(*menu);
    ASSERT_TRUE(entry(*menu, "Retry Describe for 2 Images"));
    entry(*menu, "Retry Describe for 2 Images")->trigger();
    // Two requests of one image each would be counted here, not one request for both: the service
    // is asked separately per image.
    EXPECT_EQ(descriptions.requests.size(), 2u);

    // The selection still holds two failed images, but the clicked one, row 1, is not among them,
    // so there is no retry entry.
    std::unique_ptr<QMenu> unfailed(list->makeContextMenu(1));
    titles(*unfailed);
    EXPECT_FALSE(entry(*unfailed, "Retry Describe for 2 Images")) << "only on a failed image";

    QAction* presets = entry(*menu, "Export Image Using Preset…");
    ASSERT_TRUE(presets && presets->menu());
    ASSERT_EQ(presets->menu()->actions().size(), 1);
    EXPECT_EQ(presets->menu()->actions()[0]->text().toStdString(), std::string(44, 'W') + "e…");

    std::vector<std::string> exported;
    ImageListActions actions;
    actions.exportItemWithPreset = [&](const auto& item, const ProcessParams&) { exported.push_back(item->originalName()); };
    list->setActions(actions);
    // Made after the actions were handed in, so that its entries use them.
    std::unique_ptr<QMenu> withExport(list->makeContextMenu(1));
    titles(*withExport);
    entry(*withExport, "Export Image Using Preset…")->menu()->actions()[0]->trigger();
    // All three images are selected, yet the export takes the clicked one alone. The original name
    // comes without its extension.
    EXPECT_EQ(exported, std::vector<std::string>{"d1"});
}

} // namespace
} // namespace pluff
