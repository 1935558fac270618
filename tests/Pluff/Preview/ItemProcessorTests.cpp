/*
 * Drives an ItemProcessor from new settings to a finished after side, with RenderProbe standing in
 * for the render step so that calls, qualities and geometries can be checked. A test hands over
 * settings, lets the debounce run out, then pumps events until after() has a value. makeTimed puts
 * the debounce on ManualTimers, so a test decides to the millisecond when a render falls due.
 * Renders run through the fixture's queue and write into the probe, so its vectors are read only
 * once a result has arrived or the queue has drained.
 */
#include "Pluff/Preview/ItemProcessor.h"
#include "Pluff/Preview/SampleImage.h"

#include "PluffCore/EncoderGlue/PngQuantEncoder.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "tests/Pluff/Estimates/EstimatesTestSupport.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace pluff;
using namespace pluff::test;

namespace {

ProcessParams withCompression(CompressionFormat format, CompressionAlgorithm algorithm = CompressionAlgorithm::none,
                              double quality = 0.5) {
    // Built on the first call, which in these tests comes after coreApp() has run. Each call edits
    // its own copy, so no setting leaks from one test into the next.
    static const ProcessParams base;
    ProcessParams settings = base;
    settings.compression.format = format;
    settings.compression.algorithm = algorithm;
    settings.compression.quality = quality;
    return settings;
}

// Records what the render step was asked for and gives a small picture (or the empty one).
struct RenderProbe {
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<double> qualities;
    std::vector<ImageGeometry> geometries;
    bool empty = false;

    // The returned function holds a pointer to this probe, so the probe must outlive every queued
    // render.
    PreviewRender render() {
        return [this](const Image& picture, const ProcessParams& effective, const ImageGeometry& geometry) {
            ++calls;
            std::lock_guard guard(mutex);
            qualities.push_back(effective.compression.quality);
            geometries.push_back(geometry);
            // Checked after the recording above, so a render that yields the empty picture still
            // counts as a call.
            if (empty) return Image();
            // The crop must lie inside the picture, or libvips throws; the 960 x 640 sample is
            // large enough.
            return Image(picture.vips().crop(0, 0, 160, 120));
        };
    }
};

class Preview : public ::testing::Test {
protected:
    void SetUp() override { coreApp(); }
    // The order matters: the processor goes first, then the queue is drained, because a render
    // still queued points at the probe, which is destroyed with the fixture.
    void TearDown() override {
        processor.reset();
        queue.waitUntilAllOperationsAreFinished();
    }
    // The returned reference is good until the next make or makeTimed, or until TearDown. Tests
    // that don't measure the debounce pass 0.
    ItemProcessor& make(std::shared_ptr<Item> item = nullptr, double debounce = 0.3) {
        processor = std::make_unique<ItemProcessor>(std::move(item), probe.render(), queue, debounce);
        return *processor;
    }
    // With the debounce on a clock the test moves.
    ItemProcessor& makeTimed(double debounce) {
        processor = std::make_unique<ItemProcessor>(nullptr, probe.render(), queue, debounce, timers);
        return *processor;
    }

    RenderProbe probe;
    ManualTimers timers;
    OperationQueue queue{1, QualityOfService::userInitiated};
    // Declared last so that it is destroyed first, before the queue, timers and probe it was built
    // with.
    std::unique_ptr<ItemProcessor> processor;
};

TEST_F(Preview, WithoutAnItemTheSampleImageIsShown) {
    auto& p = make();
    ASSERT_TRUE(p.before().has_value());
    EXPECT_TRUE(p.before()->picture->isSame(sampleImage()));
    EXPECT_EQ(p.before()->dimensions, "960 x 640");
    EXPECT_EQ(p.before()->size, 0u);
    EXPECT_FALSE(p.before()->format.has_value());
    EXPECT_FALSE(p.after().has_value());

    p.setSettings(withCompression(CompressionFormat::jpeg));
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    // With no item there is no geometry to apply, so the render gets the default one.
    EXPECT_EQ(probe.geometries.at(0), ImageGeometry{});
    EXPECT_EQ(p.afterFormat(), "JPEG");
    EXPECT_EQ(p.after()->format, "JPEG");
    // The size of the probe's crop, not of the 960 x 640 sample: the after side describes the
    // encoded result.
    EXPECT_EQ(p.after()->dimensions, "160 x 120");
    EXPECT_EQ(p.after()->size, p.afterData()->data->size());
    EXPECT_TRUE(p.after()->dataSize.has_value());
}

TEST_F(Preview, TheSampleImageIsAPictureNotAFlatFill) {
    const PixelBuffer pixels = sampleImage().rgba8();
    std::set<std::uint32_t> colours;
    // Looks at one pixel in 97. As 97 doesn't divide the width of 960, the sampled columns shift
    // from row to row instead of repeating.
    for (std::size_t i = 0; i + 3 < pixels.bytes.size(); i += 4 * 97) {
        colours.insert(pixels.bytes[i] << 16 | pixels.bytes[i + 1] << 8 | pixels.bytes[i + 2]);
    }
    EXPECT_GT(colours.size(), 50u);
}

// Changes come at 0, 200 and 400 ms, so the render is due at 700 ms. The checks at 699 ms find
// nothing, though 300 ms have long passed since the first change.
TEST_F(Preview, SettingsWithinTheDebounceRenderOnceWithTheLast) {
    auto& p = makeTimed(0.3);
    p.setSettings(withCompression(CompressionFormat::jpeg, CompressionAlgorithm::none, 0.2));
    timers.advance(std::chrono::milliseconds(200));
    p.setSettings(withCompression(CompressionFormat::jpeg, CompressionAlgorithm::none, 0.4));
    timers.advance(std::chrono::milliseconds(200));
    p.setSettings(withCompression(CompressionFormat::jpeg, CompressionAlgorithm::none, 0.9));
    timers.advance(std::chrono::milliseconds(299));
    EXPECT_FALSE(p.after().has_value()) << "each change restarts the debounce";
    EXPECT_EQ(probe.calls.load(), 0);
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    // Drained before counting, so that a second render still in the queue could not be missed.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(probe.qualities, std::vector<double>{0.9});
    EXPECT_DOUBLE_EQ(p.afterData()->compression.quality, 0.9);
}

TEST_F(Preview, NoSettingsClearTheAfterSideAndRenderNothing) {
    auto& p = makeTimed(0.05);
    p.setSettings(withCompression(CompressionFormat::jpeg));
    timers.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    p.setSettings(withCompression(CompressionFormat::png));
    EXPECT_FALSE(p.after().has_value()); // blanked at once
    EXPECT_FALSE(p.afterData());
    // The png settings are still waiting out their 50 ms here. Clearing them must drop that
    // pending render too, which is why the call count stays at 1 after a whole second.
    p.setSettings(std::nullopt);
    timers.advance(std::chrono::seconds(1));
    queue.waitUntilAllOperationsAreFinished();
    // Gives a result posted late to the event loop the chance to show up before its absence is
    // checked.
    runEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(p.after().has_value());
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST_F(Preview, PngPreviewsThePlainOrTheQuantisedSize) {
    auto& p = make(nullptr, 0);
    // The same crop RenderProbe makes, and below the same quality of 0.5 that withCompression
    // defaults to, so byte counts can be compared exactly.
    const Image small(sampleImage().vips().crop(0, 0, 160, 120));
    const auto plain = pngData(small, 0.5, {});
    ASSERT_TRUE(plain);
    const auto quantised = PngQuantEncoder::encodePNGData(*plain);
    ASSERT_TRUE(quantised);
    // If both sizes were equal, the pngquant check below would pass even with the plain encoding.
    ASSERT_NE(plain->size(), quantised->size());

    // For oxipng the expected size is that of the plain PNG; only pngquant changes the previewed
    // number.
    p.setSettings(withCompression(CompressionFormat::png, CompressionAlgorithm::oxipng));
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    EXPECT_EQ(p.after()->size, plain->size());
    EXPECT_EQ(p.after()->format, "PNG");

    p.setSettings(withCompression(CompressionFormat::png, CompressionAlgorithm::pngquant));
    // Relies on setSettings having blanked the oxipng result; otherwise this wait would end at
    // once on the old one.
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    EXPECT_EQ(p.after()->size, quantised->size());
    EXPECT_EQ(p.after()->dimensions, "160 x 120");
}

// A failed encoding still produces an after value, so the wait ends. It carries the format and a
// size of 0, while picture, data size and dimensions stay unset.
TEST_F(Preview, AnEncoderFailureGivesAResultOfSizeZero) {
    probe.empty = true;
    auto& p = make(nullptr, 0);
    p.setSettings(withCompression(CompressionFormat::webp));
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    EXPECT_EQ(p.after()->format, "WebP");
    EXPECT_EQ(p.after()->size, 0u);
    EXPECT_FALSE(p.after()->displayImage.has_value());
    EXPECT_FALSE(p.after()->dataSize.has_value());
    EXPECT_FALSE(p.after()->dimensions.has_value());
}

TEST_F(Preview, AnItemShowsItsUprightWorkingCopy) {
    ScratchDir dir;
    initImageLayer();
    // libvips images may be shared, so metadata is set only on a private copy.
    vips::VImage image = vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)).copy();
    image.set(VIPS_META_ORIENTATION, 6); // turned a quarter: shown 30 wide and 40 high
    const auto original = dir / "turned.jpg";
    // The stored pixels stay 40 x 30 and only the tag records the turn, so "30 x 40" below proves
    // that the tag was applied.
    image.write_to_file(original.c_str());
    auto copy = VolatileFileURL::makeForSource(original);
    std::filesystem::copy_file(original, copy->tmpURL());
    auto item = Item::make(copy);

    auto& p = make(item, 0);
    ASSERT_TRUE(p.before().has_value());
    EXPECT_EQ(p.before()->dimensions, "30 x 40");
}

TEST_F(Preview, AnUnreadableSourceLeavesBothSidesEmpty) {
    // Nothing is written to the scratch file here, so there is no picture to decode.
    auto item = Item::make(VolatileFileURL::makeScratch("jpg"));
    auto& p = make(item, 0);
    EXPECT_FALSE(p.before().has_value());
    p.setSettings(withCompression(CompressionFormat::jpeg));
    runEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(p.after().has_value());
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST_F(Preview, AResultForEarlierSettingsIsDropped) {
    auto& p = makeTimed(0.05);
    // Holds the first render in the queue, so that the settings are certain to change before it
    // can start.
    queue.setSuspended(true);
    p.setSettings(withCompression(CompressionFormat::jpeg));
    timers.advance(std::chrono::milliseconds(50)); // the render is queued
    EXPECT_EQ(queue.operationCount(), 1);
    p.setSettings(withCompression(CompressionFormat::jpeg, CompressionAlgorithm::none, 0.8));
    queue.setSuspended(false); // the first render may now run before the second is scheduled
    timers.advance(std::chrono::milliseconds(50));
    // The first value to appear must already be the 0.8 one; a result for the earlier settings
    // would carry 0.5 and fail the check below.
    ASSERT_TRUE(runEventsUntil([&] { return p.after().has_value(); }));
    EXPECT_DOUBLE_EQ(p.afterData()->compression.quality, 0.8);
}

} // namespace

namespace {

// Runs without the fixture, so it calls coreApp() itself and declares the queue before the
// processor that uses it. The full 960 x 640 shows that the real render step ran rather than the
// probe's crop.
TEST(PreviewRenderStep, TheApplicationRenderShowsTheSampleInTheChosenFormat) {
    coreApp();
    OperationQueue queue(1, QualityOfService::userInitiated);
    ItemProcessor processor(nullptr, defaultPreviewRender(), queue, 0);
    processor.setSettings(withCompression(CompressionFormat::webp, CompressionAlgorithm::none, 0.7));
    ASSERT_TRUE(runEventsUntil([&] { return processor.after().has_value(); }));
    EXPECT_EQ(processor.after()->format, "WebP");
    EXPECT_EQ(processor.after()->dimensions, "960 x 640");
    EXPECT_GT(processor.after()->size, 0u);
    queue.waitUntilAllOperationsAreFinished();
}

} // namespace
