// The estimator with the real render-and-encode step and encode cache.
#include "Pluff/Estimates/ImageListSizeEstimator.h"

#include "tests/Pluff/Encode/EncodeFixtures.h"
#include "tests/Pluff/Estimates/EstimatesTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include "PluffCore/Image/Vips.h"

using namespace pluff;
using namespace pluff::test;

namespace {

// Writes a 120 by 80 gradient as the original and gives the item a separate working copy of that
// file. The largest channel values are 119*2 = 238, 79*3 = 237 and 119+79 = 198, so the cast to 8
// bits clips nothing.
std::shared_ptr<Item> photoItem(const ScratchDir& dir, const std::string& name) {
    initImageLayer();
    vips::VImage xy = vips::VImage::xyz(120, 80);
    vips::VImage picture = (xy[0] * 2).bandjoin(xy[1] * 3).bandjoin(xy[0] + xy[1]).cast(VIPS_FORMAT_UCHAR);
    const auto original = dir / name;
    picture.write_to_file(original.c_str());
    auto copy = VolatileFileURL::makeForSource(original);
    // copy_file without options fails when the target exists, so this relies on makeForSource
    // choosing a path without creating the file.
    std::filesystem::copy_file(original, copy->tmpURL());
    return Item::make(copy);
}

TEST(EstimatePipeline, AnEstimateIsTheEncodingTheExportReuses) {
    coreApp();
    ScratchDir dir;
    auto items = std::vector{photoItem(dir, "a.png"), photoItem(dir, "b.png")};
    static const ProcessParams base;
    ProcessParams settings = base;
    settings.compression.format = CompressionFormat::jpeg;
    settings.compression.quality = 0.6;

    OperationQueue queue(3, QualityOfService::userInitiated);
    // A pre-pass that has nothing to do must still call done, and must return a function that
    // stops it.
    auto noop = [](const ImageListSizeEstimator::ItemPtr&, const ProcessParams&, std::function<void()> done) {
        done();
        return std::function<void()>([] {});
    };
    auto services = makeApplicationEstimateServices([] { return std::optional<Uuid>(); });
    ImageListSizeEstimator estimator(queue, services, [] { return true; }, noop, 0);
    estimator.update(items, settings);
    ASSERT_TRUE(runEventsUntil([&] { return estimator.estimates().size() == 2 && !estimator.isProcessing(); }));
    // The original sizes are read apart from the encodes, so finished estimates do not mean that
    // these have arrived.
    ASSERT_TRUE(runEventsUntil([&] { return estimator.originalPixels().size() == 2; }));
    EXPECT_EQ(*estimator.originalPixels(*items[0]), (PixelSize{120, 80}));

    // The lookup takes the effective settings. Equal byte counts below show that the estimate
    // describes this very encoding and not a second one.
    const auto cached = ProcessedImageEncoder::cachedEncoding(*items[0], settings.effective());
    ASSERT_TRUE(cached);
    const auto estimate = *estimator.estimate(*items[0]);
    EXPECT_EQ(estimate.bytes, cached->data.size());
    EXPECT_EQ(estimate.pixelWidth, 120);
    EXPECT_EQ(estimate.pixelHeight, 80);
    EXPECT_TRUE(estimator.hasCurrentEstimate(*items[0], settings));

    // A second estimator finds both in the cache at once, without an operation.
    ImageListSizeEstimator second(queue, services, [] { return true; }, noop, 0.3);
    // No events run between this call and the checks, and the debounce is 0.3 s, so the results
    // can only have been filled in by update itself.
    second.update(items, settings);
    EXPECT_EQ(second.estimates().size(), 2u);
    EXPECT_TRUE(second.estimatingIDs().empty());
    EXPECT_EQ(second.estimate(*items[1])->bytes, estimator.estimate(*items[1])->bytes);
    // Nothing may still be running when the estimators, which are destroyed before the queue, go
    // out of scope.
    queue.waitUntilAllOperationsAreFinished();
}

// regression: estimates ran no analyses unless analysers had been installed by hand, so an
// estimate's picture (and size) lacked the boxes of detected addresses.
TEST(EstimatePipeline, AnEstimateMadeTheDefaultWayCoversADetectedAddress) {
    coreApp();
    ScratchDir dir;
    writeMailLine(dir / "scan.png");
    auto item = itemFor(dir / "scan.png");
    ProcessParams settings;
    settings.redact.enabled = true;
    settings.redact.detectEmails = true;
    settings.compression.format = CompressionFormat::png;
    const ProcessParams effective = settings.effective();

    auto services = makeApplicationEstimateServices([] { return std::optional<Uuid>(); });
    // The services are called directly, without an estimator or a queue. The test installs no
    // analysers, so the address can be found only by what makeApplicationEstimateServices sets up.
    ASSERT_TRUE(services->encodeForEstimate(item, effective, [] { return false; }, {}, nullptr));
    const auto cached = ProcessedImageEncoder::cachedEncoding(*item, effective);
    ASSERT_TRUE(cached);
    // The cover is measured on the decoded bytes of the encoding, so the box must have reached the
    // encoded file and not just some picture made on the way.
    const Cover cover = orangeCover(Image::load(std::span<const std::uint8_t>(cached->data)));
    EXPECT_GT(cover.pixels, 2000) << "a box over the address";
    EXPECT_GT(cover.minX, 0.14) << "over the address, not over “Mail”";
}

} // namespace
