/*
 * Drives the sidebar strip of effect tiles and the window that previews a downloaded pack, using
 * real widgets and a local HTTP server. In the pack tests the server hands out a sealed pack, the
 * preview model downloads and unpacks it, and each change of its status moves the view from the
 * status text to the tiles. A clicked tile writes its effect into the central model, which also
 * decides whether the image, the drop card or nothing fills the pane. Downloads, animations and
 * renders end at their own time, so the tests poll for results while the event loop runs.
 */
#include "Pluff/Inspector/Widgets/EffectPackPreview.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Interface/Widgets/ImageHelpers.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/ProgressStyle.h"
#include "Pluff/Interface/Widgets/StripBar.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Params/EffectsPreviewSettings.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pluff {
namespace {

// Handling one event can post others, so a few rounds are run. This does not wait for an animation
// or a download to end; the tests poll for those.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// Two calls with the same name give two objects with equal ids. The strip test uses that to tell a
// comparison by id from one by pointer.
EffectPtr look(const std::string& name, EffectType type = EffectType::effect) {
    auto effect = std::make_shared<Effect>(name, type);
    effect->setID("look." + name);
    return effect;
}

TEST(SidebarStrip, LaysOutTilesAndKeepsTheChoiceInStep) {
    test::widgetsApp();
    ItemController items;
    std::vector<Sound> sounds;
    SidebarStrip strip(Qt::Vertical, &items, [&](Sound sound) { sounds.push_back(sound); });
    strip.resize(200, 400);
    strip.setEffects({look("b"), look("C"), look("a"), look("Frame", EffectType::border)});
    strip.show();
    settle();
    // The side of 60 returns at the end of this test, where the rendered preview must be 120
    // pixels high.
    EXPECT_EQ(SidebarStrip::tileSide(200), 60);
    ASSERT_EQ(strip.tiles().size(), 4u);
    for (SidebarEffectView* tile : strip.tiles()) EXPECT_EQ(tile->width(), 60);
    std::vector<std::string> order;
    for (SidebarEffectView* tile : strip.tiles()) order.push_back(tile->effect()->name());
    // "C" (67) and "F" (70) come before "a" (97) and "b" (98). The border is sorted in among the
    // effects and gets no group of its own.
    EXPECT_EQ(order, (std::vector<std::string>{"C", "Frame", "a", "b"})) << "by character value";

    // Nothing has been chosen yet, so the None tile shows as selected as soon as it appears.
    strip.setShowsNone(true);
    EXPECT_FALSE(strip.tiles().front()->effect()) << "None first";
    EXPECT_TRUE(strip.tiles().front()->isSelected());
    strip.setFilter("A");
    EXPECT_EQ(strip.tiles().size(), 2u) << "a and Frame; no None with a filter";
    // Clearing the filter brings back None and the four effects, so below the first tile is None
    // and the last is "b".
    strip.setFilter({});

    EffectPtr chosen;
    QObject::connect(&strip, &SidebarStrip::selectionChanged, [&](const EffectPtr& effect) { chosen = effect; });
    SidebarEffectView* b = strip.tiles().back();
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(chosen, b->effect());
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(sounds.size(), 1u);
    // The owner's choice with the same id leaves the strip's own; another id replaces it.
    strip.setSelectedEffect(look("b"));
    EXPECT_EQ(strip.selection(), b->effect());
    strip.setSelectedEffect(nullptr);
    EXPECT_TRUE(strip.tiles().front()->isSelected());

    // Every effect tile renders its preview (on the placeholder picture without an item).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A tile without a generator has nothing to render and counts as done. The others
            // finish at different times, so all of them are asked again on each poll.
            for (SidebarEffectView* tile : strip.tiles())
                if (tile->generator() && !tile->generator()->displayImage()) return false;
            return true;
        },
        20000));
    // Index 1 is the first real effect, since None stands at 0.
    const Image& rendered = *strip.tiles()[1]->generator()->displayImage();
    EXPECT_EQ(rendered.height(), 120) << "twice the tile's height";
}

// A tile's render: twice the tile's height in pixels with the effect; nothing without a picture,
// a height or an effect.
TEST(SidebarStrip, RendersTwiceTheTileHeightAndNothingWithoutASource) {
    // The picture is 4:3, so a 60-point tile gives 120 pixels of height and 160 of width. The
    // render is therefore larger than its source.
    const Image picture = test::solidImage(40, 30, {200, 40, 40, 255});
    // Taking out all saturation makes the result easy to check: the strong red must turn grey.
    const EffectPtr effect = test::makeEffect({{FilterName::OVFilterColorControls, R"({"saturation":0})"}});
    struct Case {
        const char* name;
        Image image;
        EffectPtr effect;
        double height;
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
    };
    // NaN is listed apart from zero because every ordered comparison with it is false, so a guard
    // written as height <= 0 would let it through.
    const std::vector<Case> cases{
        {"a 60-point tile", picture, effect, 60, std::pair<std::int64_t, std::int64_t>{160, 120}},
        {"no picture", Image(), effect, 60, std::nullopt},
        {"zero height", picture, effect, 0, std::nullopt},
        {"a height that is no number", picture, effect, std::nan(""), std::nullopt},
        {"no effect", picture, nullptr, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto rendered = renderSidebarPreview(PreviewData{c.image, c.effect, 1.0, c.height});
        // Compares only whether there is a result. The cases that expect none stop after this, and
        // the others go on to the size and the pixels.
        ASSERT_EQ(rendered.has_value(), c.size.has_value()) << c.name;
        if (!c.size) continue;
        EXPECT_EQ(std::pair(rendered->width(), rendered->height()), *c.size) << c.name;
        // The picture with the effect over all of it: the red drained to a mid grey.
        const test::Pixels pixels(*rendered);
        // The first and last pixels are among the points, so an effect that left the edges out
        // would be noticed.
        for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {80, 60}, {159, 119}, {10, 100}}) {
            const test::Rgba p = pixels.at(x, y);
            // The source's channels differ by 160, from 200 down to 40. A spread of at most 8
            // leaves room for rounding but not for a missing effect.
            EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 8) << c.name << " at " << x << "," << y;
            EXPECT_GT(p[0], 40) << c.name;
            EXPECT_LT(p[0], 160) << c.name;
            EXPECT_EQ(p[3], 255) << c.name;
        }
    }
}

// A sealed preview pack of two looks.
QByteArray sealedPack() {
    // The ids are set by hand so that a test can recognise the chosen effect after the pack has
    // been sealed, sent and opened again. By name Bright comes first and Soft second, which is the
    // order of the tiles.
    auto bright = test::makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    bright->setName("Bright");
    bright->setID("bright");
    auto soft = test::makeEffect({{FilterName::OVFilterColorControls, R"({"saturation":0})"}});
    soft->setName("Soft");
    soft->setID("soft");
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Film Looks", std::vector{bright, soft});
    const Bytes sealed = pack->sealedData();
    // The bytes are binary and may contain zeros, so the length is passed along. QByteArray copies
    // them, and the result stays valid after sealed is gone.
    return QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
}

// The members stand in order of dependence. They are destroyed in reverse, so the window goes
// first, together with the view it owns, while both models and the drag session that the view
// refers to still exist.
struct PreviewFixture {
    bool appReady = (test::widgetsApp(), true);
    test::FakeHttpServer server;
    test::ScratchDir scratch;
    std::unique_ptr<Model> central;
    DragSession session;
    std::unique_ptr<EffectPackPreviewModel> model;
    std::vector<bool> closes;
    QWidget window;
    EffectPackPreviewView* view = nullptr;

    explicit PreviewFixture(test::FakeHttpServer::Responder respond) {
        // The responder is in place before the model that will ask the server is built.
        server.setResponder(std::move(respond));
        EffectPackPreviewModel::Options options;
        options.baseURL = server.baseURL() + QStringLiteral("/previews");
        options.startDelay = std::chrono::milliseconds(0);
        model = std::make_unique<EffectPackPreviewModel>(QStringLiteral("/Film Looks"), options);
        Model::Options centralOptions;
        // Presets and settings live in the scratch directory, so a run neither reads nor changes
        // the user's files.
        centralOptions.presetsFile = scratch / "presets.json";
        centralOptions.settings = std::make_shared<QSettings>(
            QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
        central = std::make_unique<Model>(std::move(centralOptions));
        // Requests to close are only recorded, each with its flag, so a test can check both how
        // many came and of which kind. Sounds are dropped.
        view = new EffectPackPreviewView(*model, *central, session, [this](bool cancelOnly) { closes.push_back(cancelOnly); },
                                         [](Sound) {});
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1000, 640);
    }
    // Polls for up to 20 seconds and returns true once the status is seen. A status that lasts
    // only a moment can pass between two polls, so this suits the ones that stay, such as
    // completed or failed.
    bool reached(DownloadStatus status) {
        return QTest::qWaitFor([&] { return model->status() == status; }, 20000);
    }
    // Saves the window once its fades and zooms have ended (the ring's pulse runs on while the
    // download shows), and checks the picture shows what is visible: the status text whole,
    // every tile of the strip, the drop card.
    void shoot(const std::string& name) {
        // A loop count of -1 means an endless animation, which would keep this wait from ending.
        // The list is fetched anew on each poll, because an animation may have been deleted since
        // the last one.
        ASSERT_TRUE(test::runEventsUntil([&] {
            const auto animations = view->findChildren<QAbstractAnimation*>();
            return std::none_of(animations.begin(), animations.end(), [](QAbstractAnimation* a) {
                return a->state() == QAbstractAnimation::Running && a->loopCount() != -1;
            });
        }));
        test::saveScreenshot(window, name);
        const QImage shown = test::picture(window);
        // The width of the drawn text is compared with what the font measures, to find a label
        // that is cut off. The picture is in device pixels, hence the ratio: a text 200 wide on a
        // display of ratio 2 must show at least 360 pixels of ink.
        if (view->downloadView()->isVisible()) {
            QLabel& status = *view->statusText();
            EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, window, status), 40).width(),
                      0.9 * status.fontMetrics().horizontalAdvance(status.text()) * shown.devicePixelRatio()) << name;
        }
        // A tile that was laid out but never painted would be one flat colour, with almost no
        // spread of grey.
        if (view->previewRow()->isVisible())
            for (SidebarEffectView* tile : view->strip()->tiles())
                EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *tile)), 40) << name;
        if (view->dropPlaceholder()->isVisible())
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *view->dropPlaceholder())), 40) << name;
    }
};

TEST(EffectPackPreview, DownloadsShowsThePackAndPreviewsAChosenEffect) {
    // While hold is true the responder returns nothing and the request stays open, which keeps the
    // view in its downloading state for as long as the checks need. Both locals are captured by
    // reference and declared before the fixture, so they outlive its server.
    bool hold = true;
    const QByteArray pack = sealedPack();
    PreviewFixture f([&](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        if (hold) return std::nullopt;
        return test::HttpResponse{200, pack, "application/octet-stream"};
    });
    // An image in the list, so the pane has something to show.
    const std::filesystem::path photo = "/usr/share/doc/opencv-doc/examples/data/fruits.jpg";
    if (std::filesystem::exists(photo)) {
        const auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
        std::filesystem::copy_file(photo, item->volatileURL()->tmpURL(), std::filesystem::copy_options::overwrite_existing);
        item->setGridImage(scaledTo(Image::load(item->volatileURL()->tmpURL()), {256, 192}));
        f.central->enqueueImportedItem(item);
        // Imported items are queued first. The flush puts them into the list now, so the checks
        // below do not depend on when that would happen by itself.
        f.central->flushImportedItems();
    }
    f.window.setPalette(PluffState::darkPalette());
    f.window.show();
    ASSERT_TRUE(f.reached(DownloadStatus::downloading));
    EXPECT_EQ(f.view->statusText()->text(), "Downloading Preview Pack…");
    EXPECT_TRUE(f.view->downloadView()->isVisible());
    EXPECT_FALSE(f.view->previewRow()->isVisible());
    f.shoot("pack-preview-downloading");
    // The download's progress in the application's progress style: nothing in yet, so only the
    // faint outline shows.
    ASSERT_TRUE(f.view->progressView()->isVisible());
    EXPECT_EQ(f.view->progressFraction(), f.model->fractionCompleted());
    EXPECT_TRUE(f.view->progressView()->isAnimating()) << "its waves run";
    {
        const QImage shown = test::picture(f.window);
        const QRect area = test::areaOf(shown, f.window, *f.view->progressView());
        // The limit is far below the 40 used for tiles, because an outline without any progress
        // differs only slightly from the background.
        EXPECT_GE(test::greySpread(shown, area), 6) << "the outline is drawn, faintly";
    }

    // The moment the pack is being prepared: the spinner shows and the download view fades out.
    bool preparingSeen = false;
    // Preparing is over quickly and a poll could miss it, so the checks run inside the model's own
    // signal. They need the view to have handled the same signal already.
    QObject::connect(f.model.get(), &EffectPackPreviewModel::changed, &f.window, [&] {
        if (preparingSeen || f.model->status() != DownloadStatus::decompress) return;
        // Set before the checks, because taking a picture can let events run and the signal may
        // arrive again meanwhile. The checks then run once only.
        preparingSeen = true;
        EXPECT_EQ(f.view->statusText()->text(), "Preparing Preview Pack…");
        EXPECT_FALSE(f.view->spinner()->isHidden());
        test::saveScreenshot(f.window, "pack-preview-preparing");
        // Half-way through its fade-out (eased out) the download view is larger and fainter.
        auto* fade = f.view->findChild<QVariantAnimation*>("downloadFade", Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(fade);
        // The animation is moved by hand, so the result does not depend on how fast the machine
        // is. At an even pace the zoom would be exactly 2 here; easing out has already carried it
        // further.
        fade->setCurrentTime(fade->duration() / 2);
        const double opacity = static_cast<QGraphicsOpacityEffect*>(f.view->downloadView()->graphicsEffect())->opacity();
        EXPECT_GT(f.view->downloadZoom(), 2);
        EXPECT_LT(f.view->downloadZoom(), 3);
        // Zoom and opacity run together: the zoom grows from 1 to 3 while the opacity falls from 1
        // to 0. At a zoom of 2.5 the opacity must be 0.25.
        EXPECT_NEAR(opacity, (3 - f.view->downloadZoom()) / 2, 1e-9) << "growing as it fades";
        test::saveScreenshot(f.window, "pack-preview-zooming");
        // The ring pulses down to 0.4 in 0.3 s and back, for as long as it is shown.
        auto* pulse = f.view->findChild<QVariantAnimation*>("ringPulse", Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(pulse);
        EXPECT_EQ(pulse->loopCount(), -1);
        // Only the turning point at 300 ms has an exact value, so both of its bounds are 0.4. The
        // moments on the way down and back are held to the range alone.
        for (const auto& [ms, low, high] : {std::tuple{150, 0.4, 1.0}, {300, 0.4, 0.4}, {450, 0.4, 1.0}}) {
            pulse->setCurrentTime(ms);
            EXPECT_GE(f.view->progressOpacity(), low - 1e-9) << ms;
            EXPECT_LE(f.view->progressOpacity(), high + 1e-9) << ms;
        }
        // Back on the way down, the value must lie strictly between the ends, which a pulse that
        // jumped from one to the other would fail.
        pulse->setCurrentTime(150);
        EXPECT_GT(f.view->progressOpacity(), 0.4);
        EXPECT_LT(f.view->progressOpacity(), 1.0);
    });
    // The switch changes first, so any further request is answered at once; then the request still
    // waiting gets its reply.
    hold = false;
    f.server.releaseHeld(test::HttpResponse{200, pack, "application/octet-stream"});
    ASSERT_TRUE(f.reached(DownloadStatus::completed));
    settle();
    EXPECT_TRUE(preparingSeen);
    // The fade-out goes on after the status has become completed, so its end is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->downloadZoom() == 3; }, 20000)) << "three times its size";
    EXPECT_FALSE(f.view->findChild<QVariantAnimation*>("ringPulse")) << "the pulse ends with the download view";
    EXPECT_TRUE(f.view->previewRow()->isVisible());
    EXPECT_FALSE(f.view->downloadView()->isVisible());
    EXPECT_FALSE(f.view->spinner()->isVisible());
    EXPECT_EQ(f.view->sidePanelTitle(), "Previewing Film Looks");
    ASSERT_EQ(f.view->strip()->tiles().size(), 2u) << "no None tile";
    // The second tile is Soft, as the names are sorted.
    QTest::mouseClick(f.view->strip()->tiles()[1], Qt::LeftButton);
    // The click has to reach the central model's settings, because the image is drawn from those
    // and not from the strip's own selection.
    const EffectsPreviewSettings& effects = f.central->effectsPreview();
    ASSERT_TRUE(effects.currentEffectStack());
    EXPECT_EQ(effects.currentEffectStack()->id(), "soft");

    // The image shows while the central model holds a split preview, as the ready pack opens it.
    EXPECT_FALSE(f.view->imagePreview()->isVisible()) << "no split preview: the bare background";
    f.central->updateSplitPreview(nullptr);
    EXPECT_TRUE(f.view->imagePreview()->isVisible());
    // "Soft" takes the colour out of the image.
    const auto& picture = f.view->imagePreview()->generator();
    EXPECT_TRUE(!f.central->item() || QTest::qWaitFor(
        [&] {
            // The new render arrives some time after the click, and a picture without the effect
            // may be there first. The poll goes on until the three channels of the middle pixel
            // are equal, as they are with no saturation.
            if (!picture.displayImage()) return false;
            const QImage shown = toQImage(*picture.displayImage());
            const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
            return middle.red() == middle.green() && middle.green() == middle.blue();
        },
        20000));
    f.shoot("pack-preview-completed");
    // The item stays in the list, so this shows that the image depends on the split preview as
    // well.
    f.central->closeSplitPreview();
    EXPECT_FALSE(f.view->imagePreview()->isVisible());

    f.view->cancelButton()->click();
    // Comparing the whole list also shows that nothing asked to close before the button was
    // pressed.
    EXPECT_EQ(f.closes, std::vector<bool>{true});
}

// The image pane: the drop card while the list is empty (split preview or not), else the image
// while the split preview exists, else nothing.
TEST(EffectPackPreview, WithAnEmptyListThePaneShowsTheDropCard) {
    const QByteArray pack = sealedPack();
    PreviewFixture f([&](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, pack, "application/octet-stream"};
    });
    // As the main window does: the ready pack opens the split preview.
    QObject::connect(f.model.get(), &EffectPackPreviewModel::packReady, f.central.get(),
                     [&] { f.central->updateSplitPreview(nullptr); });
    f.window.setPalette(PluffState::darkPalette()); // the theme's dark until the application sets one
    f.window.show();
    ASSERT_TRUE(f.reached(DownloadStatus::completed));
    settle();
    // The handler passes null, yet the split preview counts as open. The drop card below is
    // therefore shown because of the empty list alone.
    ASSERT_TRUE(f.central->splitPreviewOpen());
    EXPECT_TRUE(f.view->dropPlaceholder()->isVisible());
    EXPECT_FALSE(f.view->imagePreview()->isVisible());
    f.shoot("pack-preview-empty-list");

    std::vector<ItemPtr> items;
    // Two clearly different colours let the pictures in the strip be told apart later.
    for (const QColor colour : {QColor(200, 40, 30), QColor(30, 60, 210)}) {
        const auto item = Item::make(VolatileFileURL::makeScratch("png"));
        test::writeImage(item->volatileURL()->tmpURL(), 40, 30);
        // The strip is checked for these colours, so they are given to the grid image and do not
        // depend on what the file contains.
        item->setGridImage(test::solidImage(40, 30, {std::uint8_t(colour.red()), std::uint8_t(colour.green()),
                                                     std::uint8_t(colour.blue()), 255}));
        f.central->enqueueImportedItem(item);
        items.push_back(item);
    }
    f.central->flushImportedItems();
    EXPECT_FALSE(f.view->dropPlaceholder()->isVisible());
    EXPECT_TRUE(f.view->imagePreview()->isVisible()) << "the split preview follows the new current item";

    // Under the image, the strip of the list's images, the theme's height, the current one chosen;
    // a click makes another current and "+" adds images.
    StripBar* strip = f.view->imageStrip();
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->height(), int(PluffState::shared().theme().stripBarHeight));
    ASSERT_EQ(strip->items().size(), 2);
    ASSERT_TRUE(f.central->item());
    EXPECT_EQ(strip->selection(), QString::fromStdString(f.central->item()->id().text()));
    // The test does not assume which of the two new items becomes current. It looks that up, and 1
    // - current is then the other one.
    const int current = f.central->item() == items[0] ? 0 : 1;
    EXPECT_TRUE(strip->cellShowsBand(current));
    EXPECT_FALSE(strip->cellShowsBand(1 - current));
    settle();
    f.shoot("pack-preview-image-strip");
    {
        const QImage shown = test::picture(f.window);
        for (int i = 0; i < 2; ++i) {
            const QRect cell = test::areaOf(shown, f.window, *strip->cell(i));
            const QColor expected = i == 0 ? QColor(200, 40, 30) : QColor(30, 60, 210);
            // The tolerance of 40 per cell allows for scaling and blending at the edges, while the
            // red and the blue lie much further apart than that.
            EXPECT_TRUE(test::drawnIn(shown, cell, expected, 40)) << "cell " << i << " shows its image";
        }
    }
    // A click in the strip changes the central model's current item, and the highlighted band
    // follows.
    QTest::mouseClick(strip->cell(1 - current), Qt::LeftButton);
    EXPECT_EQ(f.central->item(), items[1 - current]);
    EXPECT_TRUE(strip->cellShowsBand(1 - current));
    int adds = 0;
    f.view->setAddImagesAction([&] { ++adds; });
    strip->addButton()->click();
    EXPECT_EQ(adds, 1);
    f.central->closeSplitPreview();
    EXPECT_FALSE(f.view->dropPlaceholder()->isVisible());
    EXPECT_FALSE(f.view->imagePreview()->isVisible()) << "images but no split preview: the bare background";
    // The split preview is closed by now, and the card still returns. Together with the start of
    // the test this shows that it depends only on the list being empty.
    f.central->removeAllItems(false);
    EXPECT_TRUE(f.view->dropPlaceholder()->isVisible());
}

TEST(EffectPackPreview, AFailedDownloadShowsItsText) {
    // The server answers at once with an error status, so the model goes to failed and there is no
    // pack to unpack.
    PreviewFixture f([](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{404, "no such pack", "text/plain"};
    });
    f.window.show();
    ASSERT_TRUE(f.reached(DownloadStatus::failed));
    settle();
    EXPECT_EQ(f.view->statusText()->text(), "Download Failed");
    EXPECT_TRUE(f.view->downloadView()->isVisible());
    // Fetched before the wait and read after it, so the view must keep the same opacity effect on
    // its download part throughout.
    auto* fade = static_cast<QGraphicsOpacityEffect*>(f.view->downloadView()->graphicsEffect());
    // Until no animation of the view runs any more: a fade-out left running would end at nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Unlike the wait in shoot, this one also counts endless animations. The ring's pulse
            // has to be stopped by the failure, or the wait runs out after five seconds.
            const auto animations = f.view->findChildren<QAbstractAnimation*>();
            return std::none_of(animations.begin(), animations.end(),
                                [](QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
        },
        5000));
    settle();
    // The exact values matter here: the view must be fully restored, not merely close to it after
    // a fade that was cut short.
    EXPECT_EQ(fade->opacity(), 1.0) << "regression: a failure after the fade-out stayed invisible";
    EXPECT_EQ(f.view->downloadZoom(), 1.0) << "and at its own size";
    EXPECT_EQ(f.view->progressOpacity(), 1.0) << "its progress picture no longer pulsing";
    EXPECT_FALSE(f.view->previewRow()->isVisible());
    // The download part is still visible, so this also checks that the failure text is drawn in
    // full.
    f.shoot("pack-preview-failed");
}

} // namespace
} // namespace pluff
