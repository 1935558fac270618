/*
 * Sends real files through rendering and encoding and checks when cancellation is asked, how two
 * callers share one encoding, which outputs are refused, and what size, colours and metadata come
 * out. A test writes a small picture of four coloured quadrants, wraps a copy of it in an item,
 * fills in the settings and then looks at the result, the number of questions asked or the number
 * of pixels decoded. The decode counter, the source properties reader and the item output renderer
 * are set through free functions and outlast a test, so a test that sets one must clear it before
 * it ends.
 */
#include "Pluff/Encode/ProcessedImageEncoder.h"

#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Encode/ItemOutputRendering.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Metadata/MetadataKeys.h"
#include "PluffCore/Metadata/SourceMetadata.h"

#include "tests/Pluff/Encode/EncodeFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {
namespace {

using namespace test;
using namespace std::chrono_literals;

class Encoder : public ::testing::Test {
protected:
    void SetUp() override { initImageLayer(); }

    // Orientation 1 stores the picture upright, so the stored and the shown size agree. A second
    // call overwrites the source only; items made earlier keep their own copy.
    std::shared_ptr<Item> jpegItem(std::int64_t width = 60, std::int64_t height = 40) {
        const auto source = dir / "photo.jpg";
        writeOrientedJpeg(source, quadrantImage(width, height), 1, false);
        return itemFor(source);
    }

    ScratchDir dir;
};

TEST_F(Encoder, CancelledAtTheStartNeverOpensTheFile) {
    // A FIFO blocks whoever opens it for reading until a writer comes.
    const auto fifo = dir / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto copy = VolatileFileURL::makeScratch("jpg");
    // A rename moves the FIFO itself into the working copy's place without opening it, which
    // copying its contents would have to do.
    std::filesystem::rename(fifo, copy->tmpURL());
    auto item = Item::make(copy);

    int asked = 0;
    auto result = std::async(std::launch::async, [&] {
        // The comma operator counts the question and then answers true, so the encode is cancelled
        // by its very first question.
        return ProcessedImageEncoder::encode(*item, ProcessParams(), MetadataValues{}, [&] { return ++asked, true; });
    });
    // A future from std::async waits for its task when it is destroyed, so returning while the
    // reader is still blocked would hang the test. Opening the FIFO for writing releases the
    // reader, and closing it gives the end of the file.
    if (result.wait_for(5s) != std::future_status::ready) {
        ::close(::open(copy->tmpURL().c_str(), O_WRONLY)); // let the reader through before failing
        FAIL() << "the working copy was opened";
    }
    EXPECT_FALSE(result.get());
    EXPECT_EQ(asked, 1);
}

// The preview and the list's estimate often ask for the current image's output at the same time:
// the second waits for the first one's encoding instead of decoding the picture again.
TEST_F(Encoder, ASecondCallerOfTheSameOutputWaitsForTheEncodingUnderWay) {
    auto item = jpegItem(120, 80);
    ProcessParams settings;
    settings.compression.quality = 0.37; // an output no other test stores
    auto decoded = std::make_shared<std::atomic<std::int64_t>>(0);
    work::countDecodedPixels(decoded);

    // These two promises hold the first caller inside its encode: one reports that it got there,
    // the other lets it go on.
    std::promise<void> firstStarted, release;
    std::shared_future<void> released = release.get_future().share();
    int firstAsked = 0;
    auto first = std::async(std::launch::async, [&] {
        return ProcessedImageEncoder::cachedOrEncode(*item, settings, {}, [&] {
            // An encode asks once before it loads, and cachedOrEncode asks once earlier, so the
            // second question falls just before loading. This number has to follow if questions
            // are added or removed ahead of the load.
            if (++firstAsked == 2) { // inside the encode, before it loads
                firstStarted.set_value();
                released.wait();
            }
            return false;
        });
    });
    // Relies on the first caller asking at least twice, as this wait has no time limit.
    firstStarted.get_future().wait();
    // Atomic because the loop below reads it while the second caller's thread counts up;
    // firstAsked is touched by the first caller's thread alone.
    std::atomic<int> secondAsked{0};
    auto second = std::async(std::launch::async, [&] {
        return ProcessedImageEncoder::cachedOrEncode(*item, settings, {}, [&] { return ++secondAsked, false; });
    });
    // The second asks whether it is cancelled while it waits.
    for (int i = 0; i < 250 && secondAsked < 4; ++i) std::this_thread::sleep_for(20ms);
    // Reached once the second caller has asked four times, or after 250 × 20 ms = 5 s. The first
    // caller has decoded nothing until now.
    release.set_value();
    // Both callers have to finish before the counter is taken away, or a second decode could go
    // uncounted.
    const auto a = first.get(), b = second.get();
    work::countDecodedPixels(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    // 120 × 80 = 9600 pixels; a decode by each caller would give 19200.
    EXPECT_EQ(decoded->load(), 120 * 80) << "one decode for both";
}

TEST_F(Encoder, CancellationIsAskedBeforeAndRightAfterLoadingOnly) {
    auto item = jpegItem();
    int asked = 0;
    // True from the second question on: the encode stops right after loading.
    EXPECT_FALSE(ProcessedImageEncoder::encode(*item, ProcessParams(), {}, [&] { return ++asked >= 2; }));
    EXPECT_EQ(asked, 2);

    // True from the third question on: never asked again once rendering began.
    asked = 0;
    // A third question would be answered with true and cost the result, so the result and the
    // count both show that none came.
    EXPECT_TRUE(ProcessedImageEncoder::encode(*item, ProcessParams(), {}, [&] { return ++asked >= 3; }));
    EXPECT_EQ(asked, 2);
}

struct UnreadableCase {
    const char* name;
    std::string contents; // empty: no file at all
};

class UnreadableCopy : public Encoder, public ::testing::WithParamInterface<UnreadableCase> {};

// Both ways in report an unreadable file by an empty result; an exception would fail the test as
// well.
TEST_P(UnreadableCopy, GivesNothingFromBoth) {
    auto copy = VolatileFileURL::makeScratch("jpg");
    if (!GetParam().contents.empty()) writeFile(copy->tmpURL(), GetParam().contents);
    auto item = Item::make(copy);
    EXPECT_FALSE(ProcessedImageEncoder::encode(*item, ProcessParams(), {}));
    EXPECT_FALSE(ProcessedImageEncoder::processedImage(*item, ProcessParams()));
}

INSTANTIATE_TEST_SUITE_P(Encoder, UnreadableCopy,
                         ::testing::Values(UnreadableCase{"missing", ""},
                                           UnreadableCase{"notAnImage", "this is not a picture"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Encoder, TheResultCarriesTheFormatThePictureAndTheGeometry) {
    auto item = jpegItem(60, 40);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::png;
    settings.compression.algorithm = CompressionAlgorithm::none;
    settings.rotate.enabled = true;
    settings.rotate.automatic = false;
    settings.rotate.degrees = 270;
    auto encoded = ProcessedImageEncoder::encode(*item, settings, {});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->format, CompressionFormat::png);
    EXPECT_EQ(encoded->geometry, geometry(*item, settings));
    EXPECT_EQ(encoded->geometry.rotation, 270);
    EXPECT_EQ(encoded->image.size(), (PixelSize{40, 60}));
    // This size is read from the encoded bytes, so it also covers what was written and not just
    // the picture handed back beside it. The turn by 270 swaps 60 × 40 to 40 × 60.
    EXPECT_EQ(Image::probe(encoded->data).size, (PixelSize{40, 60}));

    // The plain render gives the same picture.
    auto processed = ProcessedImageEncoder::processedImage(*item, settings);
    ASSERT_TRUE(processed);
    EXPECT_EQ(processed->size(), (PixelSize{40, 60}));
}

// The reason is worked out from the item and the settings, without rendering. The height follows
// from the turned picture: 16385 × 60 / 40 = 24577.5, given as 24577 in the message.
TEST_F(Encoder, AnOutputCommonDecodersRefuseIsRefusedWithItsReason) {
    auto item = jpegItem(60, 40);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::avif;
    settings.rotate.enabled = true;
    settings.rotate.automatic = false;
    settings.rotate.degrees = 90; // 40 × 60, then a width of 16385 makes it 16385 × 24577
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::width;
    settings.resize.size = 16385;
    EXPECT_EQ(ProcessedImageEncoder::refusedOutputReason(*item, settings),
              "the result would be 16385 × 24577 pixels, and AVIF images with a side over 16384 pixels can’t be "
              "opened by most programs.");
    // Refused before a 400-megapixel picture is rendered for nothing.
    auto decoded = std::make_shared<std::atomic<std::int64_t>>(0);
    work::countDecodedPixels(decoded);
    EXPECT_FALSE(ProcessedImageEncoder::encode(*item, settings, {}));
    work::countDecodedPixels(nullptr);
    EXPECT_EQ(decoded->load(), 0);

    settings.compression.format = CompressionFormat::heic;
    // Integer arithmetic gives 10922, and 10922 × 60 / 40 = 16383, within the side limit of 16384.
    // About 179 megapixels remain, so the refusal has to come from the limit on the whole picture.
    settings.resize.size = 16384 * 40 / 60; // the longer side just fits, but not the encoder's memory
    const auto past = ProcessedImageEncoder::refusedOutputReason(*item, settings);
    ASSERT_TRUE(past);
    EXPECT_NE(past->find("Pluff encodes HEIC images of at most"), std::string::npos) << *past;
    // 8000 × 12000, or 96 megapixels, passes both limits.
    settings.resize.size = 8000;
    EXPECT_EQ(ProcessedImageEncoder::refusedOutputReason(*item, settings), std::nullopt);
    settings.compression.format = CompressionFormat::jpeg;
    // The same size that AVIF was refused at: the limits belong to the format, not to the
    // renderer.
    settings.resize.size = 16385;
    EXPECT_EQ(ProcessedImageEncoder::refusedOutputReason(*item, settings), std::nullopt);
}

// Says every picture is a quarter turn off and counts the questions.
class TurningAnalysers final : public ItemAnalysers {
public:
    int asked = 0;
    RotationAnalysis analyzeRotation(const std::filesystem::path&) override { return ++asked, RotationAnalysis(90, 1, RotationAnalysis::Reason::faces); }
    StraightenAnalysis analyzeStraighten(const std::filesystem::path&, int) override { return {}; }
    CropAnalysis analyzeCropSubjects(const std::filesystem::path&, int, double) override { return {}; }
    RedactAnalysis detectRedactions(const std::filesystem::path&, int, double, bool) override { return {}; }
};

TEST_F(Encoder, TheProcessedPictureRunsTheMissingAnalysesOffTheMainThread) {
    auto item = jpegItem(60, 40);
    ProcessParams settings;
    settings.rotate.enabled = true;
    settings.rotate.automatic = true;
    TurningAnalysers analysers;
    // The new item has no rotation analysis yet, so the picture can come out turned only if this
    // call asks the analysers itself and applies their answer at once.
    auto processed = ProcessedImageEncoder::processedImage(*item, settings, analysers);
    ASSERT_TRUE(processed);
    EXPECT_EQ(analysers.asked, 1);
    EXPECT_EQ(processed->size(), (PixelSize{40, 60}));
    // The analysis is kept: the next render asks nothing.
    ASSERT_TRUE(ProcessedImageEncoder::processedImage(*item, settings, analysers));
    EXPECT_EQ(analysers.asked, 1);
}

// A photo turned by its EXIF orientation and carrying a position goes through every section.
class EndToEnd : public Encoder, public ::testing::WithParamInterface<bool> {};

// The stored picture is 160 × 240 and upright 240 × 160. The quarter turn makes it 160 × 240, the
// centred square crop takes 160 × 160 from 40 rows down, and the resize gives 100 × 100.
TEST_P(EndToEnd, GivesAnUprightWebPOfThePlannedSizeWithPositionOnlyWhenKept) {
    const bool keepsLocation = GetParam();
    const auto source = dir / "camera.jpg";
    writeOrientedJpeg(source, quadrantImage(240, 160), 6, true);
    // Without this check a fixture that lost its position would let the case without location pass
    // for the wrong reason.
    ASSERT_TRUE(mentionsPosition(readFile(source))) << "the fixture carries a position";
    auto item = itemFor(source);
    ASSERT_EQ(item->pixelSize(), (PixelSize{240, 160}));

    const PropertyDict read = readSourceProperties(item->volatileURL()->tmpURL());
    const auto latitude = valueForCFKey(read, "Latitude", kCGImagePropertyGPSDictionary);
    ASSERT_TRUE(latitude && latitude->is_number());
    // The fixture stores degrees and minutes: 48 + 51 / 60 = 48.85. The hemisphere is a property
    // of its own.
    EXPECT_NEAR(latitude->get<double>(), 48.85, 1e-9);
    EXPECT_EQ(valueForCFKey(read, "LatitudeRef", kCGImagePropertyGPSDictionary), Json("N"));

    ProcessParams settings;
    settings.rotate.enabled = true;
    settings.rotate.automatic = false;
    settings.rotate.degrees = 90;
    settings.crop.enabled = true;
    settings.crop.ratio = "1:1";
    settings.crop.placement = CropPlacement::center;
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::width;
    settings.resize.size = 100;
    settings.adjustments.setBrightness(0.02);
    settings.redact.enabled = true;
    settings.watermarks.enabled = true;
    // front() needs the default settings to bring at least one watermark along.
    settings.watermarks.watermarks.front().enabled = true;
    settings.watermarks.watermarks.front().text = "{{year}}";
    settings.watermarks.watermarks.front().size = 15;
    settings.compression.format = CompressionFormat::webp;
    settings.compression.quality = 0.9;
    // Of the five flags only the first, for the location, varies between the two runs.
    settings.metadata.keep(keepsLocation, true, true, true, true);

    RedactRegion mark;
    // Fractions of the turned 160 × 240 picture: x 0–19.2 and y 48–67.2. Less the 40 rows cropped
    // off the top, y is 8–27.2, and the scale of 100 / 160 gives x 0–12, y 5–17.
    mark.rect = Rect{0, 0.2, 0.12, 0.08}; // inside the square crop: x 0–12, y 5–17 of the output
    mark.style = RedactStyle::highlight;  // hides nothing, so the metadata is treated as unredacted
    item->setRedactions({mark});

    MetadataValues values;
    // The template passed here is the watermark's own text, so the two strings have to change
    // together.
    values.text = NameTemplate::textValues({"{{year}}"}, std::chrono::system_clock::now(), TimeZone::current(),
                                           [] { return Variables{}; });
    auto encoded = ProcessedImageEncoder::encode(*item, settings, values);
    ASSERT_TRUE(encoded);
    const std::string bytes(encoded->data.begin(), encoded->data.end());
    // A WebP file is a RIFF container, with the form type after four bytes of tag and four of
    // length.
    ASSERT_EQ(bytes.substr(8, 4), "WEBP");
    EXPECT_EQ(mentionsPosition(bytes), keepsLocation);
    EXPECT_FALSE(encoded->geometry.redactions.empty());

    const Image decoded = Image::load(encoded->data);
    ASSERT_EQ(decoded.size(), (PixelSize{100, 100}));
    // Upright, then a quarter turn clockwise: blue top left, red top right, yellow bottom left,
    // green bottom right.
    Pixels p(decoded);
    // The samples lie 20 pixels from the borders between the quadrants. The tolerance of 40 takes
    // up the lossy compression and the brightness change.
    EXPECT_TRUE(near(p.at(30, 30), quadrantBlue, 40));
    EXPECT_TRUE(near(p.at(70, 30), quadrantRed, 40));
    EXPECT_TRUE(near(p.at(30, 70), quadrantYellow, 40));
    EXPECT_TRUE(near(p.at(70, 70), quadrantGreen, 40));
    // The mark tints its place.
    EXPECT_FALSE(near(p.at(5, 11), quadrantBlue, 20));
}

// A missing file and one that is no picture both give an empty dictionary. A real JPEG may have
// other properties, so only the absence of a position is checked for it.
TEST_F(Encoder, AFileWithoutReadableMetadataHasNone) {
    EXPECT_EQ(readImageProperties(dir / "missing.jpg"), makePropertyDict());
    writeFile(dir / "text.jpg", "not a picture");
    EXPECT_EQ(readImageProperties(dir / "text.jpg"), makePropertyDict());
    writeOrientedJpeg(dir / "plain.jpg", quadrantImage(8, 8), 1, false);
    EXPECT_FALSE(nestedDict(readImageProperties(dir / "plain.jpg"), kCGImagePropertyGPSDictionary));
}

// The two runs support each other: the position missing from one means something because the other
// shows it getting through the same steps.
INSTANTIATE_TEST_SUITE_P(Encoder, EndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "keepsLocation" : "withoutLocation"; });

TEST_F(Encoder, AHidingRedactionDropsTheSourceXmpAndMakerData) {
    const auto source = dir / "camera.jpg";
    writeOrientedJpeg(source, quadrantImage(60, 40), 1, true);
    auto item = itemFor(source);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    // Everything is kept as far as the settings go, so only the solid cover can be the reason for
    // dropping metadata.
    settings.metadata.keep(true, true, true, true, true);
    RedactRegion cover;
    cover.rect = Rect{0.1, 0.1, 0.3, 0.3};
    cover.style = RedactStyle::solid;
    item->setRedactions({cover});
    PropertyDict handed;
    // The fixture writes no XMP, so this reader adds a title with a recognisable word to the
    // properties really read from the file.
    setSourcePropertiesReader([&](const std::filesystem::path& path) {
        PropertyDict properties = readImageProperties(path);
        properties[std::string(kPluffPropertyXMPDictionary)] = Json::object({{"Xmp.dc.title", "secret"}});
        return properties;
    });
    auto encoded = ProcessedImageEncoder::encode(*item, settings, {});
    // Cleared before the assertion, which returns from the test when it fails and would leave a
    // reader with a dangling reference installed.
    setSourcePropertiesReader({});
    ASSERT_TRUE(encoded);
    const std::string bytes(encoded->data.begin(), encoded->data.end());
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

TEST(ItemOutputRendering, ItemsRenderTheirOutputSizeOnceInstalled) {
    initImageLayer();
    test::ScratchDir dir;
    test::writeOrientedJpeg(dir / "photo.jpg", test::quadrantImage(60, 40), 6, false);
    const auto item = test::itemFor(dir / "photo.jpg");
    ProcessParams settings;
    settings.resize.enabled = true;
    settings.resize.mode = ResizeMode::percent;
    settings.resize.percent = 0.5;

    // An earlier test may have left a renderer installed; without one the item has no output size
    // to give.
    setItemOutputRenderer(nullptr);
    EXPECT_FALSE(item->outputPixelSize(settings));
    installItemOutputRenderer();
    // The JPEG is stored as 40 × 60 with orientation 6, which makes it 60 × 40 upright. The
    // percent setting is a fraction, so 0.5 halves both sides.
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{30, 20})) << "upright, then halved";
    setItemOutputRenderer(nullptr);
}

} // namespace
} // namespace pluff
