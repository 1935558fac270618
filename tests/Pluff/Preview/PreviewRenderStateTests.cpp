#include "Pluff/Preview/Widgets/PreviewRenderState.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "tests/Pluff/Preview/PreviewFakes.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace std::chrono_literals;

ProcessParams withQuality(double quality) {
    ProcessParams settings;
    settings.compression.quality = quality;
    return settings;
}

struct Rendering {
    std::shared_ptr<test::FakePreviewRenderer> renderer = std::make_shared<test::FakePreviewRenderer>();
    test::ManualTimers timers;
    ProcessParams stored = withQuality(0.5);
    std::unique_ptr<PreviewRenderState> state;
    std::shared_ptr<Item> a = Item::make(VolatileFileURL::makeScratch("jpg"));
    std::shared_ptr<Item> b = Item::make(VolatileFileURL::makeScratch("jpg"));

    Rendering() {
        test::widgetsApp();
        state = std::make_unique<PreviewRenderState>(renderer, [this] { return stored; }, timers);
    }
    ~Rendering() {
        renderer->originals.open();
        renderer->renders.open();
        renderer->reducedRenders.open();
    }
    // Selects the item and waits until it is on screen with its render.
    void show(const std::shared_ptr<Item>& item) {
        state->selectionChanged(item);
        ASSERT_TRUE(test::runEventsUntil([&] {
            return state->shownItem() == item && state->isRenderCurrent(*item) && !state->rendering();
        }));
    }
    std::int64_t renderedWidth() const { return state->rendered() ? state->rendered()->width() : -1; }
};

TEST(PreviewRenderState, QuickChangesShowOnlyTheLastRenderAndStayBusyUntilItEnds) {
    Rendering r;
    r.show(r.a);
    QSignalSpy busy(r.state.get(), &PreviewRenderState::showBusyChanged);
    r.renderer->renders.close();
    for (double quality : {0.6, 0.7, 0.8}) r.state->rerender(r.a, withQuality(quality));
    r.timers.advance(149ms);
    EXPECT_FALSE(r.state->showBusy());
    r.timers.advance(1ms);
    ASSERT_TRUE(r.state->showBusy()) << "0.15 s after the first start";
    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
    test::runEventsFor(50ms); // late results of the earlier generations
    EXPECT_EQ(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.8));
    EXPECT_FALSE(r.state->showBusy());
    ASSERT_EQ(busy.count(), 2) << "on once, off once";
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
}

TEST(PreviewRenderState, ARenderEndingBeforeTheDelayIsNeverBusy) {
    Rendering r;
    QSignalSpy busy(r.state.get(), &PreviewRenderState::showBusyChanged);
    r.show(r.a); // the render ends while the clock stands still
    r.timers.advance(1s);
    EXPECT_EQ(busy.count(), 0);
}

TEST(PreviewRenderState, SelectingTheShownItemAgainDropsThePendingOne) {
    Rendering r;
    r.show(r.a);
    r.renderer->originals.close();
    r.renderer->renders.close();
    r.state->selectionChanged(r.b);
    EXPECT_EQ(r.state->pendingID(), r.b->id());
    r.state->selectionChanged(r.a);
    EXPECT_FALSE(r.state->pendingID());
    r.renderer->originals.open();
    r.renderer->renders.open();
    test::runEventsFor(100ms);
    EXPECT_EQ(r.state->shownItem(), r.a);
    EXPECT_TRUE(r.state->isRenderCurrent(*r.a));
    EXPECT_EQ(r.state->originalItemID(), r.a->id());
}

TEST(PreviewRenderState, ALateRenderLetsTheBeforePictureSwapInAlone) {
    Rendering r;
    r.show(r.a);
    r.renderer->renders.close();
    r.state->selectionChanged(r.b);
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->swapDeadlineActive(); })) << "the before picture is in";
    r.timers.advance(299ms);
    EXPECT_EQ(r.state->shownItem(), r.a) << "waiting for the render";
    r.timers.advance(1ms);
    ASSERT_EQ(r.state->shownItem(), r.b);
    EXPECT_EQ(r.state->originalItemID(), r.b->id());
    EXPECT_TRUE(r.state->isRenderCurrent(*r.a)) << "the after side is still the old render";
    EXPECT_FALSE(r.state->isRenderCurrent(*r.b));
    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->isRenderCurrent(*r.b); }));
    EXPECT_FALSE(r.state->showBusy());
}

TEST(PreviewRenderState, ARenderDoneBeforeTheBeforePictureWaitsAndSwapsInWithIt) {
    Rendering r;
    r.show(r.a);
    r.renderer->originals.close();
    r.state->selectionChanged(r.b);
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->pendingRender().has_value(); }));
    EXPECT_EQ(r.state->shownItem(), r.a);
    r.renderer->originals.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->shownItem() == r.b; }));
    EXPECT_TRUE(r.state->isRenderCurrent(*r.b)) << "both at once";
    EXPECT_FALSE(r.state->swapDeadlineActive());
}

TEST(PreviewRenderState, AnUndecodableSelectionClearsThePane) {
    Rendering r;
    r.show(r.a);
    auto broken = Item::make(VolatileFileURL::makeScratch("jpg"));
    r.renderer->undecodable.insert(broken->id());
    r.state->selectionChanged(broken);
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->shownItem(); }));
    EXPECT_FALSE(r.state->original());
    EXPECT_FALSE(r.state->rendered());
    // The next selection proceeds as usual.
    r.show(r.b);
}

// A launch shows the first image by its list thumbnail while its pictures decode; once something
// is on screen, a new selection waits for its before picture as before.
TEST(PreviewRenderState, WithNothingShownTheThumbnailShowsAtOnce) {
    Rendering r;
    const auto thumbnail = test::makeImage(16, 10, [](std::int64_t, std::int64_t) { return test::Rgba{90, 90, 90, 255}; });
    r.a->setGridImage(thumbnail);
    r.b->setGridImage(thumbnail);
    r.renderer->originals.close();
    r.renderer->renders.close();
    r.state->selectionChanged(r.a);
    EXPECT_EQ(r.state->shownItem(), r.a);
    EXPECT_FALSE(r.state->pendingID());
    EXPECT_FALSE(r.state->original());
    r.renderer->originals.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->originalItemID() == r.a->id(); }));
    EXPECT_EQ(r.state->original()->width(), 30);
    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->isRenderCurrent(*r.a) && !r.state->rendering(); }));

    r.renderer->originals.close();
    r.state->selectionChanged(r.b);
    EXPECT_EQ(r.state->shownItem(), r.a) << "the shown image stays until the next one's before picture is in";
    EXPECT_EQ(r.state->pendingID(), r.b->id());
    r.renderer->originals.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->shownItem() == r.b; }));

    // Shown by its thumbnail, an image whose working copy does not decode goes again.
    r.state->selectionChanged(nullptr);
    auto broken = Item::make(VolatileFileURL::makeScratch("jpg"));
    broken->setGridImage(thumbnail);
    r.renderer->undecodable.insert(broken->id());
    r.state->selectionChanged(broken);
    EXPECT_EQ(r.state->shownItem(), broken);
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->shownItem(); }));
}

TEST(PreviewRenderState, ClearingTheSelectionDropsTheRunningRender) {
    Rendering r;
    r.show(r.a);
    r.renderer->renders.close();
    r.state->rerender(r.a, withQuality(0.9));
    r.state->selectionChanged(nullptr);
    EXPECT_FALSE(r.state->shownItem());
    EXPECT_FALSE(r.state->rendering());
    r.renderer->renders.open();
    test::runEventsFor(100ms);
    EXPECT_NE(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.9));
}

// A new render of the image on screen shows a reduced one first, busy (its size unknown), then
// the exact file's size over it, then the exact picture; the size of the exact file never shows
// over a picture of older settings.
TEST(PreviewRenderState, AReducedRenderComesFirstThenTheExactSizeThenTheExactPicture) {
    Rendering r;
    r.renderer->makesReduced = true;
    r.state->setReducedLongestSide(40);
    r.show(r.a);
    EXPECT_EQ(r.renderer->reducedEncodes, 0) << "a new selection shows the exact render only";
    ASSERT_TRUE(test::runEventsUntil([&] { return r.renderer->preparedReduced.load() == 1; }))
        << "but readies its first stand-in's decode";
    EXPECT_EQ(r.renderer->preparedSide.load(), 40);
    const std::int64_t exactWidth = test::FakePreviewRenderer::widthFor(0.9);

    r.renderer->renders.close();
    r.state->rerender(r.a, withQuality(0.9));
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->renderedIsReduced(); }));
    EXPECT_EQ(r.renderer->reducedSide, 40);
    EXPECT_EQ(r.renderedWidth(), exactWidth / 2);
    ASSERT_TRUE(r.state->renderedPixels());
    EXPECT_EQ(r.state->renderedPixels()->width, exactWidth) << "it stands for the whole output";
    EXPECT_TRUE(r.state->showBusy()) << "the size shown is the older settings'";
    EXPECT_TRUE(r.state->awaitingSize());
    EXPECT_TRUE(r.state->rendering());

    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
    EXPECT_FALSE(r.state->renderedIsReduced());
    EXPECT_EQ(r.renderedWidth(), exactWidth);
    EXPECT_EQ(r.state->renderedPixels()->width, exactWidth);
    EXPECT_FALSE(r.state->showBusy());
    EXPECT_FALSE(r.state->awaitingSize());
    ASSERT_TRUE(r.state->renderedBytes());
    EXPECT_GT(*r.state->renderedBytes(), 0u);

    // No reduced picture (it is still being made): the exact size waits for the exact picture.
    r.renderer->reducedRenders.close();
    const auto shownBytes = r.state->renderedBytes();
    bool sizeOverOlderPicture = false;
    QObject::connect(r.state.get(), &PreviewRenderState::changed, [&] {
        if (r.state->renderedBytes() != shownBytes && r.renderedWidth() != test::FakePreviewRenderer::widthFor(0.3))
            sizeOverOlderPicture = true;
    });
    r.state->rerender(r.a, withQuality(0.3));
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
    EXPECT_EQ(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.3));
    EXPECT_NE(r.state->renderedBytes(), shownBytes);
    EXPECT_FALSE(sizeOverOlderPicture);
    r.renderer->reducedRenders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->reducedRunning(); })); // the late reduced render
    EXPECT_FALSE(r.state->renderedIsReduced()) << "a reduced render never replaces the exact one";
    EXPECT_EQ(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.3));

    // A slow encoder's stand-in is made at half the side (the output shown is 40 pixels wide).
    r.state->setReducedLongestSide(30);
    ProcessParams avif = withQuality(0.4);
    avif.compression.format = CompressionFormat::avif;
    const int reducedBefore = r.renderer->reducedEncodes;
    r.state->rerender(r.a, avif);
    ASSERT_TRUE(test::runEventsUntil([&] { return r.renderer->reducedEncodes > reducedBefore; }));
    EXPECT_EQ(r.renderer->reducedSide, 15);
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
}

// A slow encode's forecast shows as the size over the reduced picture, no longer busy, until the
// exact size and picture replace it; a forecast of a superseded render never shows.
TEST(PreviewRenderState, AForecastShowsAsTheSizeUntilTheExactOneComes) {
    Rendering r;
    r.renderer->makesReduced = true;
    r.state->setReducedLongestSide(40);
    r.show(r.a);
    r.renderer->forecastBytes = 123456;
    r.renderer->renders.close();
    r.state->rerender(r.a, withQuality(0.9));
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->renderedIsReduced() && !r.state->awaitingSize(); }));
    EXPECT_EQ(r.state->renderedBytes(), std::optional<std::uint64_t>(123456));
    EXPECT_EQ(r.state->renderedSize(), std::optional<std::string>(binaryString(123456)));
    EXPECT_FALSE(r.state->showBusy());
    EXPECT_TRUE(r.state->rendering()) << "the exact file is still being made";

    // Superseded while its encode waits: the newer render's forecast is the one shown.
    r.renderer->forecastBytes = 654321;
    r.state->rerender(r.a, withQuality(0.8));
    ASSERT_TRUE(test::runEventsUntil([&] { return r.state->renderedBytes() == std::optional<std::uint64_t>(654321); }));
    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
    EXPECT_FALSE(r.state->renderedIsReduced());
    EXPECT_EQ(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.8));
    ASSERT_TRUE(r.state->renderedBytes());
    EXPECT_NE(*r.state->renderedBytes(), 654321u) << "the exact size replaces the forecast";
    EXPECT_NE(*r.state->renderedBytes(), 123456u);
}

// While a slider drags, renders asked for while two run wait, each replacing the one waiting:
// at most the first two and the last are made, and the last is what stays.
TEST(PreviewRenderState, RendersAskedForWhileOneRunsAreCoalesced) {
    Rendering r;
    r.renderer->makesReduced = true;
    r.state->setReducedLongestSide(40);
    r.show(r.a);
    const int encodes = r.renderer->encodes;
    r.renderer->renders.close();
    r.renderer->reducedRenders.close();
    for (double quality : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) r.state->rerender(r.a, withQuality(quality));
    ASSERT_TRUE(test::runEventsUntil([&] { return r.renderer->encodes > encodes && r.renderer->reducedEncodes == 1; }));
    r.renderer->reducedRenders.open();
    r.renderer->renders.open();
    ASSERT_TRUE(test::runEventsUntil([&] { return !r.state->rendering(); }));
    test::runEventsFor(50ms);
    // A superseded render that had not begun when the next came makes nothing.
    EXPECT_LE(r.renderer->encodes, encodes + 3) << "the first two, then the last";
    EXPECT_LE(r.renderer->reducedEncodes, 2);
    EXPECT_EQ(r.renderedWidth(), test::FakePreviewRenderer::widthFor(0.6));
    EXPECT_FALSE(r.state->renderedIsReduced());
}

// The application's renderer on a real file: the encoding lands in the shared cache, except when
// the render is abandoned while it encodes.
TEST(PreviewRenderer, StoresItsEncodingUnlessCancelledDuringTheEncode) {
    test::widgetsApp();
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    const Bytes png = encodeImage(test::solidImage(40, 30, {200, 40, 40, 255}), [] {
        CompressionParams p;
        p.format = CompressionFormat::png;
        return p;
    }(), {});
    test::writeFile(item->volatileURL()->tmpURL(), std::string(png.begin(), png.end()));
    auto renderer = makeApplicationPreviewRenderer();

    const auto original = renderer->loadOriginal(*item);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->size(), (PixelSize{40, 30}));

    ProcessParams settings;
    int asked = 0;
    // Asked at the start, before the cache miss's encode, twice by the encoder, and after it.
    const auto bytes = renderer->encode(*item, settings, [&] { return ++asked >= 5; }, {});
    EXPECT_FALSE(bytes);
    EXPECT_FALSE(ProcessedImageEncoder::cachedData(*item, settings.effective())) << "an abandoned render is not kept";

    const auto kept = renderer->encode(*item, settings, [] { return false; }, {});
    ASSERT_TRUE(kept);
    EXPECT_TRUE(ProcessedImageEncoder::cachedData(*item, settings.effective()));
    EXPECT_EQ(Image::load(std::span<const std::uint8_t>(*kept)).size(), (PixelSize{40, 30}));
}

// Its reduced render: the output kept to the longest side, framed as the full one (a crop too),
// with the full output's pixel size, and never cached in place of the exact file.
TEST(PreviewRenderer, ItsReducedRenderKeepsToTheLongestSideAndIsNotCached) {
    test::widgetsApp();
    auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
    CompressionParams jpeg;
    const Bytes file = encodeImage(test::solidImage(800, 600, {40, 120, 200, 255}), jpeg, {});
    test::writeFile(item->volatileURL()->tmpURL(), std::string(file.begin(), file.end()));
    auto renderer = makeApplicationPreviewRenderer();
    ProcessParams settings;
    settings.compression.format = CompressionFormat::webp;

    const auto reduced = renderer->encodeReduced(*item, settings, 200, [] { return false; });
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->outputSize, (PixelSize{800, 600}));
    const Image picture = Image::load(std::span<const std::uint8_t>(reduced->data));
    EXPECT_EQ(picture.size(), (PixelSize{200, 150}));
    EXPECT_EQ(Image::probe(std::span<const std::uint8_t>(reduced->data)).format, "webp") << "in the settings' format";
    EXPECT_FALSE(ProcessedImageEncoder::cachedData(*item, settings.effective()));

    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::percent;
    settings.resize.percent = 0.5;
    const auto resized = renderer->encodeReduced(*item, settings, 1000, [] { return false; });
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->outputSize, (PixelSize{400, 300}));
    EXPECT_EQ(Image::load(std::span<const std::uint8_t>(resized->data)).size(), (PixelSize{400, 300}))
        << "an output within the side is made at its size";
    EXPECT_FALSE(renderer->encodeReduced(*item, settings, 200, [] { return true; })) << "cancelled";
}

} // namespace
} // namespace pluff
