// An item's naming facts, written metadata values and processed output size.
#include "Pluff/Items/Item.h"
#include "Pluff/Items/OutputSizeGeneration.h"

#include "PluffCore/Image/Image.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include "PluffCore/Image/Vips.h"

#include <thread>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// Makes an item over a real picture: a black three-band image goes to the original path, whose
// extension picks the encoder, and its bytes are then copied to the working copy. A date given in
// takenAt must be set before the write, since that is how it reaches both files.
std::shared_ptr<Item> itemWithImage(const fs::path& original, int width, int height,
                                    const std::string& takenAt = std::string()) {
    initImageLayer();
    // The copy gives an image of its own to change; libvips may share the result of an operation,
    // and metadata must not be set on a shared image.
    vips::VImage image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).copy();
    if (!takenAt.empty()) {
        image.set("exif-ifd2-DateTimeOriginal", takenAt.c_str());
    }
    image.write_to_file(original.c_str());
    auto copy = VolatileFileURL::makeForSource(original);
    // copy_file fails if its target exists, so the temporary path must still be free here.
    fs::copy_file(original, copy->tmpURL());
    return Item::make(copy);
}

// Renders a blank picture of a fixed size and counts its calls.
class FakeRenderer : public ItemOutputRenderer {
public:
    // Empty unless a test fills cached, which makes the item go on to processedImage for its
    // answer.
    std::optional<Image> cachedEncodingImage(const Item&, const ProcessParams&) override {
        ++cacheQuestions;
        return cached;
    }
    std::optional<Image> processedImage(const Item&, const ProcessParams&) override {
        ++renders;
        return Image(vips::VImage::black(rendered.width, rendered.height, vips::VImage::option()->set("bands", 3)));
    }
    std::optional<Image> cached;
    // Differs from the 40x30 and 400x300 sources used below, so a 70x50 answer can only have come
    // from a render.
    PixelSize rendered{70, 50};
    int renders = 0;
    int cacheQuestions = 0;
};

// Installs a fresh counting renderer for each test. The renderer is set through a free function
// and not on an item, so it would stay in place for later tests if TearDown did not clear it.
class ItemOutput : public ::testing::Test {
protected:
    void SetUp() override { setItemOutputRenderer(renderer); }
    void TearDown() override { setItemOutputRenderer(nullptr); }
    test::ScratchDir dir;
    std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
};

// Follows the render count through one item's life to show what makes a remembered size stale. A
// rise from one check to the next means that the change before it forced a new render, even where
// the size stays 70x50.
TEST_F(ItemOutput, SizeIsRenderedOnceAndAgainAfterAnEffectEditOrAGeometryChange) {
    auto item = itemWithImage(dir / "a.png", 40, 30);
    ProcessParams settings;
    settings.rotate.enabled = true;
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(renderer->renders, 1);

    // Text written into the metadata cannot change the pixel size, so it must not cost a render.
    settings.metadata.write.creator = "Someone"; // a written value alone
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(renderer->renders, 1);

    // The settings are the same as before; advancing the generation alone makes the remembered
    // size stale.
    advanceOutputSizeGeneration();
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(renderer->renders, 2);

    // Unlike the creator above, the compression quality counts as a change of output, so the size
    // is asked for anew.
    settings.compression.quality = 0.9;
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(renderer->renders, 3);

    // The turn is stored on the item and leaves the settings as they are, so the remembered size
    // has to depend on the item's geometry too.
    item->rotate(90, settings.rotate);
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{70, 50}));
    EXPECT_EQ(renderer->renders, 4);

    // Nothing but the cached image has changed since the last call, yet the answer goes from 70x50
    // to 9x8. An encoding therefore comes before the remembered size, and the render count stays
    // at 4.
    renderer->cached = Image(vips::VImage::black(9, 8));
    EXPECT_EQ(item->outputPixelSize(settings), (PixelSize{9, 8})) << "an encoding already made answers";
    EXPECT_EQ(renderer->renders, 4);

    setItemOutputRenderer(nullptr);
    // A second item is needed because the first has already been given sizes; this one has neither
    // a renderer nor an earlier answer.
    auto other = itemWithImage(dir / "b.png", 40, 30);
    EXPECT_EQ(other->outputPixelSize(settings), std::nullopt);
}

// The export size in the naming context is computed from the source where possible, and a render
// is paid for only when the border is on and the template asks for width or height.
TEST_F(ItemOutput, ExportDimensionsComeFromARenderOnlyWithAnEffectOrBorder) {
    auto item = itemWithImage(dir / "a.png", 400, 300);
    ProcessParams settings;
    // With resizing off the computed size is the source's own 400x300.
    settings.resize.enabled = false;
    const auto computed = item->nameTemplateContext("{{width}}x{{height}}", settings, 0, Instant{});
    EXPECT_EQ(computed.exportWidth, 400);
    EXPECT_EQ(computed.exportHeight, 300);
    EXPECT_EQ(renderer->renders, 0);

    settings.border.enabled = true;
    const auto dimensionOnly = item->nameTemplateContext("{{dimension}}", settings, 0, Instant{});
    EXPECT_EQ(dimensionOnly.exportWidth, 400);
    EXPECT_EQ(renderer->renders, 0) << "the dimension token needs no render";

    // The two kinds of size part here: dimension still describes the 400x300 source, while the
    // export size is the renderer's 70x50.
    const auto rendered = item->nameTemplateContext("{{width}}", settings, 0, Instant{});
    EXPECT_EQ(rendered.dimension, "400x300");
    EXPECT_EQ(rendered.exportWidth, 70);
    EXPECT_EQ(rendered.exportHeight, 50);

    // No picture is written to this scratch path, so there is no source size to report.
    auto unreadable = Item::make(VolatileFileURL::makeScratch("png"));
    const auto noSource = unreadable->nameTemplateContext("{{width}}", settings, 0, Instant{});
    EXPECT_EQ(noSource.dimension, "");
    EXPECT_EQ(noSource.exportWidth, 70) << "the render still answers";
}

// The folder path is a list built from the outside in: the subfolder beside the original, if
// saving there, then the parts of the template split at the slash. Default settings give an empty
// list.
TEST_F(ItemOutput, FoldersFollowTheTemplateOfTheExportSettings) {
    // The picture lies inside Trip because the folder token takes the name of the directory that
    // holds the original.
    fs::create_directory(dir / "Trip");
    auto item = itemWithImage(dir / "Trip" / "a.png", 4, 3);
    ProcessParams settings;
    EXPECT_TRUE(item->relativeFolder(settings, 0).empty());
    settings.exportParams.subfolderTemplate = "Out/{{folder}}";
    EXPECT_EQ(item->relativeFolder(settings, 0), (std::vector<std::string>{"Out", "Trip"}));
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.originalSubfolder = "Small";
    EXPECT_EQ(item->relativeFolder(settings, 0), (std::vector<std::string>{"Small", "Out", "Trip"}));
}

// What an item is named by templates that use its description, with and without one.
struct DescribedNameCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* text;
    const char* slug; // none: no description
    // The whole expected file name, extension included.
    const char* named;
};

// ItemOutput already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DescribedName : public ItemOutput, public ::testing::WithParamInterface<DescribedNameCase> {};

// regression: the naming context carried the original name as the description, so
// "{{original}}-{{describe}}" without one named the file IMG_0001-IMG_0001.jpg.
TEST_P(DescribedName, TheOriginalNameComesOnce) {
    const auto& c = GetParam();
    auto item = itemWithImage(dir / "IMG_0001.png", 4, 3);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    settings.rename.enabled = true;
    settings.rename.setText(c.text);
    if (c.slug) {
        item->updateDescription([&](ItemDescriptionState& state) { state.result = ImageDescriptionResult{c.slug, ""}; });
    }
    // The name is reached in two ways that must agree: exportFilename adds the extension itself,
    // while the rename template yields the bare name.
    EXPECT_EQ(exportFilename(*item, settings, 0), c.named);
    EXPECT_EQ(settings.rename.rename(item->nameTemplateContext(settings.rename.text(), settings, 0, Instant{})) + ".jpg",
              c.named);
}

// Without a description, a describe token joined to the original name by a bare separator is
// dropped along with that separator. Where a word stands between them, as in " by ", it falls back
// to the original name and both stay.
INSTANTIATE_TEST_SUITE_P(Item, DescribedName, ::testing::Values(
    DescribedNameCase{"beside_original", "{{original}}-{{describe}}", nullptr, "IMG_0001.jpg"},
    DescribedNameCase{"before_original", "{{describe}}_{{original}}", nullptr, "IMG_0001.jpg"},
    DescribedNameCase{"alone", "{{describe}}", nullptr, "IMG_0001.jpg"},
    DescribedNameCase{"apart_from_original", "{{original}} by {{describe}}", nullptr, "IMG_0001 by IMG_0001.jpg"},
    DescribedNameCase{"described", "{{original}}-{{describe}}", "red-door", "IMG_0001-red-door.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

// The naming context asks the provider when built on the main thread. On another thread the preset
// name is left empty, and a name passed as the last argument wins over the provider's.
TEST_F(ItemOutput, PresetNameIsLookedUpOnlyOnTheMainThread) {
    test::coreApp(); // kept for the whole run: destroying it takes Qt's global thread pool along
    Item::setSelectedPresetNameProvider([] { return std::optional<std::string>("Web"); });
    auto item = itemWithImage(dir / "a.png", 4, 3);
    const ProcessParams settings;
    EXPECT_EQ(item->nameTemplateContext("{{preset}}", settings, 0, Instant{}).presetName, "Web");
    EXPECT_EQ(item->nameTemplateContext("{{preset}}", settings, 0, Instant{}, std::nullopt, "Mine").presetName, "Mine");
    // A start value other than the empty string shows that the thread really assigned its result.
    std::string elsewhere = "unset";
    std::thread([&] { elsewhere = item->nameTemplateContext("{{preset}}", settings, 0, Instant{}).presetName; }).join();
    EXPECT_EQ(elsewhere, "");
    // The provider is static and would otherwise answer in later tests.
    Item::setSelectedPresetNameProvider({});
}

// The EXIF text is taken as it stands, with no time zone shift: 10:30 stays 10:30. A picture
// without the tag and a scratch path without a picture both give no date.
TEST_F(ItemOutput, CaptureDateComesFromTheWorkingCopy) {
    auto dated = itemWithImage(dir / "dated.jpg", 8, 8, "2021:07:04 10:30:00");
    using namespace std::chrono;
    EXPECT_EQ(dated->captureDate(), MetadataDate(sys_days(2021y / July / 4) + hours(10) + minutes(30)));
    EXPECT_EQ(itemWithImage(dir / "plain.png", 8, 8)->captureDate(), std::nullopt);
    EXPECT_EQ(Item::make(VolatileFileURL::makeScratch("jpg"))->captureDate(), std::nullopt);
}

// Settings that replace the metadata, with the title taken from the new file name and the
// description from the stored caption.
ProcessParams writingMetadata() {
    ProcessParams settings;
    settings.metadata.setMode(MetadataMode::replace);
    settings.metadata.write.titleSource = MetadataWriteParams::TitleSource::newName;
    settings.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    return settings;
}

// Traces the title, caption, year and sequence from item and settings into the values to be
// written, then withholds the caption by redaction and the title by bypassing a section.
TEST_F(ItemOutput, MetadataValuesTitleAndCaption) {
    auto item = itemWithImage(dir / "summer_trip.png", 40, 30);
    ProcessParams settings = writingMetadata();
    settings.rename.setText("{{name}}");
    settings.rename.enabled = false;
    // Taken before any redaction exists, so it marks the caption as made from the unredacted
    // picture.
    const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, "");
    item->updateDescription([&](ItemDescriptionState& state) {
        state.captionText = "A beach";
        state.captionSnapshot = snapshot;
    });
    const Instant date = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1);

    // The 4 is the image's place in the batch. It comes back as 0 because these settings do not
    // set a date.
    MetadataValues values = item->metadataValues(settings, std::nullopt, date, 4);
    EXPECT_EQ(values.title, "Summer Trip") << "the original name when renaming is off";
    EXPECT_EQ(values.description, "A beach");
    EXPECT_EQ(values.year, 2024);
    EXPECT_EQ(values.sequence, 0);
    EXPECT_EQ(item->metadataValues(settings, "new-name", date, 4).title, "New Name");

    RedactRegion hiding;
    hiding.rect = Rect{0.1, 0.1, 0.3, 0.3};
    item->setRedactions({hiding}, 0);
    EXPECT_EQ(item->metadataValues(settings, std::nullopt, date, 4).description, std::nullopt)
        << "a caption of the unredacted picture is withheld while redaction hides content";

    // Bypassing this section drops the title and the description, while the year, which comes from
    // the date passed in, remains.
    settings.bypassed.insert("privacy");
    values = item->metadataValues(settings, std::nullopt, date, 4);
    EXPECT_EQ(values.title, std::nullopt);
    EXPECT_EQ(values.description, std::nullopt);
    EXPECT_EQ(values.year, 2024);
}

struct SequenceCase {
    const char* name;
    MetadataDateParams::Mode mode;
    int sequence;
};

class MetadataSequence : public ItemOutput, public ::testing::WithParamInterface<SequenceCase> {};

// The second per image is switched on in every case, so the date mode alone decides whether the 7
// passes through or becomes 0.
TEST_P(MetadataSequence, PassesOnlyForASetDateWithASecondPerImage) {
    auto item = itemWithImage(dir / "a.png", 4, 3);
    ProcessParams settings = writingMetadata();
    settings.metadata.write.date.mode = GetParam().mode;
    settings.metadata.write.date.setDate = "2024:01:01 00:00:00";
    settings.metadata.write.date.addsSecondPerImage = true;
    EXPECT_EQ(item->metadataValues(settings, std::nullopt, Instant{}, 7).sequence, GetParam().sequence);
}

INSTANTIATE_TEST_SUITE_P(Item, MetadataSequence, ::testing::Values(
    SequenceCase{"set", MetadataDateParams::Mode::set, 7}, SequenceCase{"keep", MetadataDateParams::Mode::keep, 0},
    SequenceCase{"shift", MetadataDateParams::Mode::shift, 0},
    SequenceCase{"from_file", MetadataDateParams::Mode::fromFile, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
