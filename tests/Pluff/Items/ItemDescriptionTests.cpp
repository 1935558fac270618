/*
 * Checks when an image description may still be used after the settings or the files have changed.
 * A snapshot records what the described picture looked like: its source, its processing and the
 * context. Tests take one, change a single thing, and ask whether it still matches. The caption
 * tests build on this, since a caption is stored together with its snapshot and given out only
 * while that fits. The last tests cover the JSON form of a result and the lookup of cache entries.
 */
#include "Pluff/Items/Item.h"

#include "PluffCore/Image/Vips.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// Gives each test an item with a real working copy on disk, because snapshots read the size and
// modification time of that file.
struct Described : ::testing::Test {
    test::ScratchDir dir;
    std::shared_ptr<Item> item;
    ProcessParams settings;

    Described() {
        // The image library has to be started before the first image is made.
        initImageLayer();
        const fs::path original = dir / "Harbour.png";
        vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)).write_to_file(original.c_str());
        auto copy = VolatileFileURL::makeForSource(original);
        // The copy is put at the temporary path before the item is made from it.
        fs::copy_file(original, copy->tmpURL());
        item = Item::make(copy);
        // Crop is on from the start, so a test that changes only the crop's size changes the
        // picture too.
        settings.crop.enabled = true;
        settings.metadata.setMode(MetadataMode::replace);
        // Metadata is written with its description taken from the describe step, which is the
        // setup the caption tests rely on.
        settings.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    }
};

struct SettingsChange {
    const char* name;
    std::function<void(ProcessParams&)> change;
    // Whether a snapshot taken before the change still describes the picture after it.
    bool stillMatches;
};

class SnapshotAfter : public Described, public ::testing::WithParamInterface<SettingsChange> {};

// Asks in two ways, by matching the item directly and by comparing with a new snapshot; both must
// give the same answer.
TEST_P(SnapshotAfter, SettingsChange) {
    const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, "");
    ProcessParams changed = settings;
    GetParam().change(changed);
    EXPECT_EQ(snapshot.matches(*item, changed, ""), GetParam().stillMatches);
    EXPECT_EQ(snapshot == ImageDescriptionSnapshot::of(*item, changed, ""), GetParam().stillMatches);
}

// The first four changes affect size, format, metadata or name and keep the description usable.
// The others change what is seen in the picture, so a description made before them no longer fits.
// A new setting belongs in one of these groups.
INSTANTIATE_TEST_SUITE_P(
    ItemDescription, SnapshotAfter,
    ::testing::Values(
        SettingsChange{"resize", [](ProcessParams& p) { p.resize.enabled = true; p.resize.percent = 50; }, true},
        SettingsChange{"format", [](ProcessParams& p) { p.compression.format = CompressionFormat::webp; }, true},
        SettingsChange{"metadata", [](ProcessParams& p) { p.metadata.keep(true, true, true, true, true); }, true},
        SettingsChange{"rename", [](ProcessParams& p) { p.rename.enabled = true; p.rename.setText("{{describe}}"); }, true},
        SettingsChange{"crop", [](ProcessParams& p) { p.crop.customWidth = 1; p.crop.customHeight = 1; }, false},
        SettingsChange{"adjustment", [](ProcessParams& p) { p.adjustments.setBrightness(0.3); }, false},
        SettingsChange{"effect", [](ProcessParams& p) { p.effects.enabled = true; p.effects.filter = "mono"; }, false},
        SettingsChange{"redaction", [](ProcessParams& p) { p.redact.strokeWidth = 0.1; }, false},
        SettingsChange{"border", [](ProcessParams& p) { p.border.enabled = true; p.border.filter = "frame"; }, false},
        SettingsChange{"watermark", [](ProcessParams& p) { p.watermarks.enabled = true; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Described, SnapshotStopsMatchingAfterHandEditsOrANewWorkingCopy) {
    const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, "");
    EXPECT_TRUE(snapshot.matches(*item, settings, ""));
    EXPECT_FALSE(snapshot.matches(*item, settings, "another context"));

    settings.rotate.enabled = true;
    // Taken after rotation is enabled, so the mismatch below comes from the turn by hand and not
    // from the switch.
    const auto turned = ImageDescriptionSnapshot::of(*item, settings, "");
    item->rotate(90, settings.rotate);
    EXPECT_FALSE(turned.matches(*item, settings, "")) << "a hand rotation";

    // A new snapshot is needed for each stage, because the one before has already stopped matching
    // and could not show the next change.
    const auto before = ImageDescriptionSnapshot::of(*item, settings, "");
    vips::VImage::black(50, 30, vips::VImage::option()->set("bands", 3)).write_to_file(item->volatileURL()->tmpURL().c_str());
    EXPECT_FALSE(before.matches(*item, settings, "")) << "the working copy was written again";

    const auto existing = ImageDescriptionSnapshot::of(*item, settings, "");
    fs::remove(item->volatileURL()->tmpURL());
    EXPECT_FALSE(existing.matches(*item, settings, "")) << "the working copy is gone";
    // A missing file is recorded as size 0 with no modification time, which is a state that can
    // match again.
    const auto gone = ImageDescriptionSnapshot::of(*item, settings, "");
    EXPECT_EQ(gone.sourceSize, 0u);
    EXPECT_FALSE(gone.sourceModified);
    EXPECT_TRUE(gone.matches(*item, settings, "")) << "recorded as gone, still gone";
}

TEST_F(Described, SnapshotEqualityNeedsANumberAngleAndTheSameContextAndSource) {
    auto a = ImageDescriptionSnapshot::of(*item, settings, "");
    auto b = a;
    EXPECT_EQ(a, b);
    b.context = "page";
    EXPECT_FALSE(a == b);
    b = a;
    // NaN is not equal to itself, so two snapshots with the same NaN angle count as different.
    a.geometry.straighten = b.geometry.straighten = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(a == b);
    // Both still carry the NaN angle. That they are equal once marked unprocessed shows that the
    // angle is then left out.
    b = a;
    b.processed = a.processed = false; // unprocessed snapshots compare their sources only
    EXPECT_EQ(a, b);
    b.sourceURL = "/elsewhere.png";
    EXPECT_FALSE(a == b);
}

TEST_F(Described, CaptionIsWrittenOnlyWhileItsSnapshotMatches) {
    const auto snapshot = ImageDescriptionSnapshot::of(*item, settings, "");
    // Text and snapshot are set in one update, so the caption is stored with the picture it was
    // made for.
    item->updateDescription([&](ItemDescriptionState& state) {
        state.captionText = "Boats in a harbour at dusk";
        state.captionSnapshot = snapshot;
    });
    EXPECT_EQ(item->caption(settings), "Boats in a harbour at dusk");
    ProcessParams resized = settings;
    resized.resize.enabled = true;
    EXPECT_EQ(item->caption(resized), "Boats in a harbour at dusk");
    ProcessParams cropped = settings;
    cropped.crop.customWidth = 1;
    cropped.crop.customHeight = 1;
    EXPECT_EQ(item->caption(cropped), std::nullopt) << "not written after a crop change";
    ProcessParams bypassed = settings;
    // The other settings are those of the snapshot, so it is the bypass that holds the caption
    // back.
    bypassed.bypassed.insert("privacy");
    EXPECT_EQ(item->caption(bypassed), std::nullopt);
}

TEST(ItemDescription, ResultJsonNeedsBothKeys) {
    const ImageDescriptionResult result{"harbour-at-dusk", "Boats at dusk"};
    const Json json = result;
    EXPECT_EQ(dumpJson(json), R"({"filenameSlug":"harbour-at-dusk","caption":"Boats at dusk"})");
    // Reading the JSON back gives an equal result, so neither field is lost on the way.
    EXPECT_EQ(json.get<ImageDescriptionResult>(), result);
    EXPECT_THROW(parseJson(R"({"filenameSlug":"a"})").get<ImageDescriptionResult>(), Error);
    // Here both keys are present, but a number where text belongs is refused as well.
    EXPECT_THROW(parseJson(R"({"filenameSlug":1,"caption":""})").get<ImageDescriptionResult>(), Error);
}

TEST(ItemDescription, CacheEntryFitsAnEqualSnapshotWithEveryWantedOutput) {
    ImageDescriptionCacheEntry entry;
    entry.snapshot.sourceURL = "/a.png";
    // The entry holds the first output only, so a request for both does not fit even though the
    // snapshot is equal.
    entry.outputs = ImageAIOutputs{true, false};
    EXPECT_TRUE(entry.fits(entry.snapshot, ImageAIOutputs{true, false}));
    EXPECT_FALSE(entry.fits(entry.snapshot, ImageAIOutputs{true, true}));
    auto other = entry.snapshot;
    // A different source size alone makes the snapshot unequal, so the entry is not reused for a
    // file that has changed.
    other.sourceSize = 12;
    EXPECT_FALSE(entry.fits(other, ImageAIOutputs{true, false}));
}

} // namespace
