#include "Pluff/Export/ProcessedExport.h"

#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "tests/Pluff/Encode/EncodeFixtures.h"
#include "tests/Pluff/Export/ExportTestSupport.h"
#include "tests/Support/DamagedImages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// The stored pixels of a written file as they are, without turning them by its orientation tag.
struct StoredJpeg {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int orientation = 1;
};

StoredJpeg storedJpeg(const fs::path& path) {
    vips::VImage image = vips::VImage::new_from_file(path.c_str());
    StoredJpeg stored{image.width(), image.height(), 1};
    if (image.get_typeof(VIPS_META_ORIENTATION) != 0) stored.orientation = image.get_int(VIPS_META_ORIENTATION);
    return stored;
}

// Where an export test's originals, outputs and settings live, and the queue it runs on.
struct ExportPlaces {
    explicit ExportPlaces(int threads) : queue{threads, QualityOfService::userInitiated} { test::coreApp(); }
    test::ScratchDir originals;
    test::ScratchDir destination;
    QTemporaryDir settingsDir;
    QSettings defaults{settingsDir.filePath("defaults.ini"), QSettings::IniFormat};
    OperationQueue queue;
};

// An export of `originals` with the real encoder under `params`, started.
std::shared_ptr<ExportOperation> startedExport(const std::vector<fs::path>& originals, const ProcessParams& params,
                                               const fs::path& destination, OperationQueue& queue, QSettings& defaults) {
    ExportOperation::Setup setup;
    for (const fs::path& original : originals) setup.items.push_back(test::itemFor(original));
    setup.settings = exportSettings(params);
    setup.destination = destination;
    setup.encoder = std::make_shared<ProcessedExportEncoder>(params);
    setup.queue = &queue;
    setup.defaults = &defaults;
    auto operation = std::make_shared<ExportOperation>(std::move(setup));
    operation->start([](ExportStatus) {});
    return operation;
}

} // namespace

// Two camera files, one stored turned with an orientation tag, exported with the real encoder:
// both land under their planned names, upright and fitted, and the originals stay as they were.
TEST(ProcessedExport, ExportsRealImagesUprightAndFittedWithoutTouchingTheOriginals) {
    ExportPlaces places{2};
    auto& [originals, destination, settingsDir, defaults, queue] = places;
    initImageLayer();

    const fs::path upright = originals / "upright.jpg";
    const fs::path turned = originals / "turned.jpg";
    test::writeOrientedJpeg(upright, test::quadrantImage(240, 160), 1, false);
    test::writeOrientedJpeg(turned, test::quadrantImage(240, 160), 6, false);
    const std::string uprightBytes = test::readFile(upright);
    const std::string turnedBytes = test::readFile(turned);

    ProcessParams params;
    params.resize.enabled = true;
    params.resize.mode = ResizeMode::max;
    params.resize.size = 120;
    params.compression.format = CompressionFormat::jpeg;
    params.compression.quality = 0.8;

    auto operation = startedExport({upright, turned}, params, destination.path(), queue, defaults);
    ASSERT_TRUE(test::runUntil([&] { return operation->status() == ExportStatus::completed; }));
    EXPECT_EQ(operation->failedItemCount(), 0);

    ASSERT_EQ(operation->exportItems().size(), 2u);
    std::vector<fs::path> planned;
    for (const ExportItem& output : operation->exportItems()) {
        planned.push_back(destination / (output.filename + ".jpg"));
    }
    EXPECT_EQ(planned, (std::vector<fs::path>{destination / "upright.jpg", destination / "turned.jpg"}));
    std::vector<fs::path> written = operation->exportedURLs();
    std::sort(written.begin(), written.end());
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(written, planned);

    for (const fs::path& path : planned) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(fs::is_regular_file(path));
        const StoredJpeg stored = storedJpeg(path);
        EXPECT_EQ(stored.width, 120);
        EXPECT_EQ(stored.height, 80);
        EXPECT_EQ(stored.orientation, 1);
        test::Pixels pixels(Image::load(path));
        EXPECT_TRUE(test::near(pixels.at(30, 20), test::quadrantRed, 40));
        EXPECT_TRUE(test::near(pixels.at(90, 20), test::quadrantGreen, 40));
        EXPECT_TRUE(test::near(pixels.at(30, 60), test::quadrantBlue, 40));
        EXPECT_TRUE(test::near(pixels.at(90, 60), test::quadrantYellow, 40));
    }
    EXPECT_EQ(test::readFile(upright), uprightBytes);
    EXPECT_EQ(test::readFile(turned), turnedBytes);
}

// regression: a JPEG damaged in its middle was exported with grey rows and no word; now its item
// fails, and the export's failure details say why in the decoder's words, while the whole one is
// written.
TEST(ProcessedExport, AnImageWhoseDecoderLostDataFailsInTheDecodersWords) {
    ExportPlaces places{2};
    auto& [originals, destination, settingsDir, defaults, queue] = places;
    test::writeFile(originals / "garbled.jpg", test::withDataLeftOut(test::noiseJpeg()));
    test::writeFile(originals / "whole.jpg", test::noiseJpeg());

    ProcessParams params;
    params.compression.format = CompressionFormat::jpeg;
    auto operation =
        startedExport({originals / "garbled.jpg", originals / "whole.jpg"}, params, destination.path(), queue, defaults);
    ASSERT_TRUE(test::runUntil([&] { return operation->status() == ExportStatus::completed; }));
    EXPECT_EQ(operation->failedItemCount(), 1);
    EXPECT_EQ(operation->failureReasons(),
              std::vector<std::string>{"garbled.jpg: Pluff couldn’t read “garbled.jpg” because its data is damaged "
                                       "(Corrupt JPEG data: premature end of data segment)."});
    EXPECT_EQ(operation->exportedURLs(), std::vector<fs::path>{destination / "whole.jpg"});
}

// regression: an export encoder made the default way ran no analyses, so detected e-mail
// addresses went out uncovered.
TEST(ProcessedExport, AnExportMadeTheDefaultWayCoversADetectedAddress) {
    ExportPlaces places{1};
    auto& [originals, destination, settingsDir, defaults, queue] = places;
    test::writeMailLine(originals / "scan.png");

    ProcessParams params;
    params.redact.enabled = true;
    params.redact.detectEmails = true;
    params.compression.format = CompressionFormat::png;
    auto operation = startedExport({originals / "scan.png"}, params, destination.path(), queue, defaults);
    // Text recognition is slow on a loaded machine: a generous cap, never a measure.
    ASSERT_TRUE(test::runEventsUntil([&] { return operation->status() == ExportStatus::completed; },
                                     std::chrono::seconds(120)));
    ASSERT_EQ(operation->exportedURLs().size(), 1u);

    const test::Cover cover = test::orangeCover(Image::load(operation->exportedURLs()[0]));
    EXPECT_GT(cover.pixels, 2000) << "a box over the address";
    EXPECT_GT(cover.minX, 0.14) << "over the address, not over “Mail”";
}

namespace {

// A little-endian TIFF block whose Exif IFD holds only DateTimeOriginal.
std::vector<std::uint8_t> exifWithCaptureDate(const std::string& date) {
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    for (char c : std::string("Exif\0\0", 6)) b.push_back(std::uint8_t(c));
    b.push_back('I'); b.push_back('I'); u16(42); u32(8);
    u16(1); u16(0x8769); u16(4); u32(1); u32(26); u32(0); // IFD0 at 8: the Exif IFD pointer
    u16(1); u16(0x9003); u16(2); u32(20); u32(44); u32(0); // Exif IFD at 26: DateTimeOriginal at 44
    for (char c : date) b.push_back(std::uint8_t(c));
    b.push_back(0);
    return b;
}

void writeJpegCapturedAt(const std::filesystem::path& path, const std::string& date) {
    vips::VImage image = test::quadrantImage(16, 16).vips().copy();
    const auto exif = exifWithCaptureDate(date);
    vips_image_set_blob_copy(image.get_image(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg[Q=90]", &buffer, &length);
    test::writeFile(path, std::string(static_cast<const char*>(buffer), length));
    g_free(buffer);
}

} // namespace

// The reader exports use by default numbers the images of a set date by the capture dates stored
// in the files: the later photo, first in the list, comes second.
TEST(ProcessedExport, SequencesFollowTheCaptureDatesInTheFiles) {
    initImageLayer();
    test::ScratchDir dir;
    writeJpegCapturedAt(dir / "later.jpg", "2021:06:01 12:00:00");
    writeJpegCapturedAt(dir / "earlier.jpg", "2020:03:04 05:06:07");
    const std::vector<std::shared_ptr<Item>> items = {test::itemFor(dir / "later.jpg"),
                                                      test::itemFor(dir / "earlier.jpg")};
    EXPECT_EQ(sourceCaptureDate(*items[1]), MetadataDateFormat::parse("2020:03:04 05:06:07"));

    ExportSettings settings;
    settings.date.mode = MetadataDateParams::Mode::set;
    settings.date.addsSecondPerImage = true;
    ExportBatch batch;
    const std::optional<std::vector<int>> noIndices;
    const std::string noFolders;
    const CaptureDateReader reader = sourceCaptureDate;
    const auto outputs = planExport(ExportPlanRequest{items, settings, noIndices, noFolders, batch, reader});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].metadataSequence, 1);
    EXPECT_EQ(outputs[1].metadataSequence, 0);
}

// The real encoder says why the settings' format refuses an output, in pluff-cli's words.
TEST(ProcessedExport, AnOutputTheFormatRefusesHasAReason) {
    test::coreApp();
    initImageLayer();
    test::ScratchDir originals;
    const fs::path photo = originals / "photo.jpg";
    test::writeOrientedJpeg(photo, test::quadrantImage(60, 40), 1, false);
    ProcessParams params;
    params.compression.format = CompressionFormat::avif;
    params.resize.enabled = true;
    params.resize.mode = ResizeMode::width;
    params.resize.size = 24000; // 24000 × 16000
    ExportItem output{test::itemFor(photo), "photo", {}, 0};
    EXPECT_EQ(ProcessedExportEncoder(params).refusalReason(output, ExportBatch{}),
              "Pluff couldn’t process this image: the result would be 24000 × 16000 pixels, and AVIF images with a "
              "side over 16384 pixels can’t be opened by most programs.");
    params.compression.format = CompressionFormat::jpeg;
    EXPECT_EQ(ProcessedExportEncoder(params).refusalReason(output, ExportBatch{}), std::nullopt);
}
