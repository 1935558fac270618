/*
 * Checks how an item keeps hand edits and analysis results, and how it combines them with the
 * settings passed in at each question to give geometry, crop, names and captions. Tests of stored
 * state alone use a scratch path without a picture; those that read pixels or files write an
 * original and copy it to a working copy first. Edits made through a history can be undone and
 * redone, and changes are announced to subscribers, on the main thread when they were stored on
 * another one. Analyses come from a fake that records its arguments, which shows the order they
 * run in and the turn and angle they are stored under.
 */
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Items/Item.h"

#include "PluffCore/Image/Image.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include "PluffCore/Image/Vips.h"

#include <cmath>
#include <future>
#include <thread>
#include <limits>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

// Writes a black image of the stored size with an EXIF orientation as the item's working copy.
std::shared_ptr<VolatileFileURL> workingCopy(const fs::path& original, int width, int height, int orientation = 1) {
    initImageLayer();
    vips::VImage image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)).copy();
    // Orientation 1 is upright. The tests pass 6 for a picture stored on its side, whose width and
    // height swap when shown.
    image.set(VIPS_META_ORIENTATION, orientation);
    image.write_to_file(original.c_str());
    auto copy = VolatileFileURL::makeForSource(original);
    // Original and working copy are separate files with the same bytes, so a test can damage or
    // remove one and see which of them the item reads.
    fs::copy_file(original, copy->tmpURL());
    return copy;
}

// Counts the announcements of one item.
struct Announcements {
    // The subscription hears about all items, so the callback filters by id. It captures the id
    // instead of the shared pointer and so does not keep the item alive. It also captures this,
    // which is why the destructor must unsubscribe and the object must stay where it was made.
    explicit Announcements(const std::shared_ptr<Item>& item)
        : token(Item::subscribeEditsChanged([this, id = item->id()](const std::shared_ptr<Item>& changed) {
              if (changed->id() == id) {
                  ++count;
              }
          })) {}
    ~Announcements() { Item::unsubscribeEditsChanged(token); }
    // Declared before token so that it is already 0 when the constructor subscribes.
    int count = 0;
    int token;
};

// The rotate section switched on. The defaults follow the automatic turn but not the analysed
// straighten angle, and add no preset degrees.
RotateParams rotateOn(bool automatic = true, bool straighten = false, int degrees = 0) {
    RotateParams rotate;
    rotate.enabled = true;
    rotate.automatic = automatic;
    rotate.straighten = straighten;
    rotate.degrees = degrees;
    return rotate;
}

ProcessParams settingsWith(const RotateParams& rotate) {
    ProcessParams settings;
    settings.rotate = rotate;
    return settings;
}

ProcessParams settingsWith(const CropParams& crop) {
    ProcessParams settings;
    settings.crop = crop;
    return settings;
}

// Regions differ only in x, given like the rest as a fraction of the picture, so two of them
// compare equal exactly when their x does.
RedactRegion region(double x) {
    RedactRegion r;
    r.rect = Rect{x, 0.2, 0.1, 0.3};
    return r;
}

// Two items over the same working copy are still different items, and an edit does not change
// which item one is. In the index a repeated item keeps its first place: for a, b, a the entry for
// a is 0 and not 2.
TEST(Item, IdentityIsTheId) {
    auto copy = VolatileFileURL::makeScratch("png");
    auto a = Item::make(copy);
    auto b = Item::make(copy);
    EXPECT_FALSE(*a == *b);
    a->setRotationOverride(90);
    EXPECT_TRUE(*a == *a);
    EXPECT_TRUE(itemIndicesByID({}).empty());
    auto indices = itemIndicesByID({a, b, a});
    EXPECT_EQ(indices.at(a->id()), 0);
    EXPECT_EQ(indices.at(b->id()), 1);
}

struct StraightenCase {
    const char* name;
    double angle;
    // Whether the rotate settings use the analysed angle, which decides what counts as the
    // automatic angle.
    bool followsAnalysis;
    // No value means that no override is kept and the automatic angle applies.
    std::optional<double> stored;
};

class HandStraighten : public ::testing::TestWithParam<StraightenCase> {};

TEST_P(HandStraighten, StoresTheNormalisedAngleUnlessItIsTheAutomaticOne) {
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    item->storeStraightenAnalysis(StraightenAnalysis{2.0});
    item->setStraightenOverride(GetParam().angle, rotateOn(true, GetParam().followsAnalysis));
    EXPECT_EQ(item->straightenOverride(), GetParam().stored);
    EXPECT_EQ(item->handEdits().straighten, GetParam().stored);
    if (item->straightenOverride()) {
        // Rounding a small negative angle can give -0.0, which compares equal to 0, so the sign
        // bit has to be looked at as well.
        EXPECT_FALSE(std::signbit(*item->straightenOverride()) && *item->straightenOverride() == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Item, HandStraighten,
    ::testing::Values(StraightenCase{"rounds_to_tenths", 3.04, true, 3.0},
                      StraightenCase{"tiny_negative_is_zero", -0.04, false, std::nullopt},
                      StraightenCase{"clamped", 60, true, 45.0},
                      StraightenCase{"nan_is_zero", std::numeric_limits<double>::quiet_NaN(), false, std::nullopt},
                      StraightenCase{"infinite_is_zero", std::numeric_limits<double>::infinity(), false, std::nullopt},
                      StraightenCase{"analysed_angle_clears", 2.04, true, std::nullopt},
                      StraightenCase{"analysis_ignored_when_off", 2.0, false, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A hand turn carries the crop and the redactions round with the picture. After four quarter turns
// the rotation is back at 0, which is stored as no override, and the rectangles are where they
// began.
TEST(Item, FourQuarterTurnsBringEverythingBack) {
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    const RotateParams rotate = rotateOn();
    const CropOverride crop{Rect{0.1, 0.2, 0.3, 0.4}, 0.75};
    item->setCropOverride(crop);
    item->setRedactions({region(0.1), region(0.6)});
    const auto regions = item->redactions();

    item->rotate(90, rotate);
    EXPECT_EQ(item->rotationOverride(), 90);
    EXPECT_NE(item->cropOverride(), crop);
    EXPECT_EQ(item->handEdits().crop, item->cropOverride());
    for (int i = 0; i < 3; ++i) {
        item->rotate(90, rotate);
    }
    EXPECT_EQ(item->rotationOverride(), std::nullopt);
    ASSERT_TRUE(item->cropOverride());
    // Compared with a tolerance because the coordinates were recalculated in floating point four
    // times.
    EXPECT_NEAR(item->cropOverride()->rect.origin.x, crop.rect.origin.x, 1e-9);
    EXPECT_NEAR(item->cropOverride()->rect.size.width, crop.rect.size.width, 1e-9);
    EXPECT_NEAR(item->cropOverride()->aspect, crop.aspect, 1e-9);
    ASSERT_EQ(item->redactions().size(), 2u);
    EXPECT_NEAR(item->redactions()[1].rect.origin.x, regions[1].rect.origin.x, 1e-9);
    EXPECT_EQ(item->handEdits().rotation, std::nullopt);

    // A turn to the left from upright is stored as 270, not as -90.
    item->rotate(-90, rotate);
    EXPECT_EQ(item->rotationOverride(), 270);
}

// The analysed 90 and the preset 180 add up to 270; without the automatic turn the 180 stands
// alone.
TEST(Item, RotationAddsThePresetDegreesToTheAutomaticTurn) {
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    item->storeRotationAnalysis(RotationAnalysis(90, 0.9, RotationAnalysis::Reason::text));
    EXPECT_EQ(item->rotation(rotateOn(true, false, 180)), 270);
    EXPECT_EQ(item->rotation(rotateOn(false, false, 180)), 180);
    // Switching the section off also silences the hand turn of 90 and the hand angle of 5.0 set
    // below. They stay stored on the item, as the 5.0 shows once the section is on again.
    RotateParams off = rotateOn(true, true, 180);
    off.enabled = false;
    item->setRotationOverride(90);
    item->setStraightenOverride(5.0);
    EXPECT_EQ(item->geometry(settingsWith(off)).rotation, 0);
    EXPECT_EQ(item->geometry(settingsWith(off)).straighten, 0);
    EXPECT_EQ(item->geometry(settingsWith(rotateOn())).straighten, 5.0);
    ProcessParams bypassed = settingsWith(rotateOn());
    bypassed.bypassed.insert("rotate");
    EXPECT_EQ(item->geometry(bypassed).rotation, 0) << "a bypassed section counts as its defaults";
}

// One call can change regions and angle together and still announce once, and undo and redo move
// the two as a pair.
TEST(Item, RedactionChangesAnnounceOnceAndUndoRestoresThem) {
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    Announcements announced(item);
    const std::vector<RedactRegion> drawn{region(0.1)};
    item->setRedactions(drawn, 0);
    EXPECT_EQ(announced.count, 1);
    item->setRedactions(drawn, 0);
    EXPECT_EQ(announced.count, 1) << "the same regions again";
    // The item's own regions are passed back so that the angle is the only difference.
    const auto first = item->redactions();
    item->setRedactions(first, 2.0);
    EXPECT_EQ(announced.count, 2) << "a new angle alone";

    auto history = std::make_shared<EditHistory>();
    const std::vector<RedactRegion> second{region(0.5), region(0.7)};
    // The angle is rounded to tenths when stored, so the redo further down brings back 3.0 and not
    // 3.04.
    item->setRedactions(second, 3.04, history, "Draw Redaction");
    EXPECT_EQ(announced.count, 3) << "new regions and a new angle";
    EXPECT_EQ(history->undoActionName(), "Draw Redaction");

    history->undo();
    EXPECT_EQ(item->redactions(), first);
    EXPECT_EQ(item->redactionsStraighten(), 2.0);
    EXPECT_EQ(item->handEdits().redactionsStraighten, 2.0);
    ASSERT_TRUE(history->canRedo());
    history->redo();
    EXPECT_EQ(item->redactions(), second);
    EXPECT_EQ(item->redactionsStraighten(), 3.0);
    EXPECT_EQ(item->handEdits().redactions, second);
    // A second undo after the redo shows that the step can be walked in both directions more than
    // once.
    history->undo();
    EXPECT_EQ(item->redactions(), first);
}

// A turn undone after a redaction drawn on the turned picture: the history undoes them newest
// first, each putting back every hand edit as it was, so the crop and the regions land where they
// were drawn; the redo puts back the turn with its turned crop.
TEST(Item, GeometryEditsUndoAsOneStepEachInTheirOrder) {
    auto item = Item::make(VolatileFileURL::makeScratch("png"));
    auto history = std::make_shared<EditHistory>();
    const RotateParams rotate = rotateOn();
    // The crop and the first region are set without a history. They form the starting state and
    // are not steps, so two undos empty the history.
    item->setCropOverride(CropOverride{Rect{0.1, 0.2, 0.3, 0.4}, 0.75});
    item->setRedactions({region(0.1)});
    const HandEdits start = item->handEdits();

    item->editHandEdits(history, "Rotate Right", [&](Item& turned) { turned.rotate(90, rotate); });
    const HandEdits turned = item->handEdits();
    // If the turn had changed nothing, the comparisons after the undos below would prove nothing.
    ASSERT_NE(turned, start);
    item->setRedactions({region(0.1), region(0.5)}, 0, history, "Draw Redaction");
    item->editHandEdits(history, "Crop", [](Item&) {});
    EXPECT_EQ(history->undoActionName(), "Draw Redaction") << "a change that changes nothing is no step";

    history->undo();
    EXPECT_EQ(item->handEdits(), turned);
    EXPECT_EQ(history->undoActionName(), "Rotate Right");
    history->undo();
    EXPECT_EQ(item->handEdits(), start);
    EXPECT_EQ(item->rotationOverride(), start.rotation);
    EXPECT_EQ(item->cropOverride(), start.crop);
    EXPECT_EQ(item->redactions(), start.redactions);
    EXPECT_FALSE(history->canUndo());
    // Only the turn is redone here, so the region drawn after it is still absent and the edits
    // equal the state right after the turn.
    history->redo();
    EXPECT_EQ(item->handEdits(), turned);
    EXPECT_EQ(item->cropOverride(), turned.crop);
}

class ItemWithFile : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

// Orientation 6 stands for a quarter turn, so 4000x3000 as stored is reported as 3000x4000.
TEST_F(ItemWithFile, OrientationSixSwapsThePixelSize) {
    auto item = Item::make(workingCopy(dir / "portrait.jpg", 4000, 3000, 6));
    EXPECT_EQ(item->pixelSize(), (PixelSize{3000, 4000}));
}

// The thumbnail is turned upright first and then fitted to 256 on its longer side: 400x300 becomes
// 300x400, and 300 * 256 / 400 gives 192.
TEST_F(ItemWithFile, ThumbnailsAreUprightAndCompleteOnce) {
    auto item = Item::make(workingCopy(dir / "portrait.jpg", 400, 300, 6));
    std::promise<std::pair<Uuid, ThumbnailResult>> made;
    item->generateThumbnail([&](const std::shared_ptr<Item>& done, ThumbnailResult result) {
        made.set_value({done->id(), std::move(result)}); // a second call would throw here
    });
    // Waits until the callback has run, whichever thread it runs on.
    auto [id, result] = made.get_future().get();
    EXPECT_EQ(id, item->id());
    ASSERT_TRUE(std::holds_alternative<Image>(result));
    EXPECT_EQ(std::get<Image>(result).size(), (PixelSize{192, 256}));

    // The original stays in place, yet the thumbnail fails: unlike the pixel size in the next
    // test, it does not fall back to the original.
    fs::remove(item->volatileURL()->tmpURL());
    EXPECT_TRUE(std::holds_alternative<Error>(item->thumbnail()));
    std::promise<std::optional<Image>> grid;
    // The grid image reports the same failure as an empty optional, where the thumbnail gives an
    // Error.
    item->makeGridImage([&](const std::shared_ptr<Item>&, std::optional<Image> image) { grid.set_value(image); });
    EXPECT_FALSE(grid.get_future().get().has_value());
}

TEST_F(ItemWithFile, UnreadableWorkingCopyFallsBackToTheOriginal) {
    auto copy = workingCopy(dir / "a.png", 40, 30);
    test::writeFile(copy->tmpURL(), "not an image");
    // A new item is made for each question, so no answer can come from a size an earlier item had
    // read.
    EXPECT_EQ(Item::make(copy)->pixelSize(), (PixelSize{40, 30}));
    fs::remove(dir / "a.png");
    EXPECT_EQ(Item::make(copy)->pixelSize(), std::nullopt);
}

// The size is asked for twice while the file is gone. A zero must not be remembered as the size,
// or the last check would still see it after the file is back.
TEST_F(ItemWithFile, MissingWorkingCopyHasSizeZeroUntilItReappears) {
    auto copy = workingCopy(dir / "a.png", 40, 30);
    auto item = Item::make(copy);
    const std::string bytes = test::readFile(copy->tmpURL());
    fs::remove(copy->tmpURL());
    EXPECT_EQ(item->fileSize(), 0u);
    EXPECT_EQ(item->fileSize(), 0u);
    test::writeFile(copy->tmpURL(), bytes);
    EXPECT_EQ(item->fileSize(), bytes.size());
}

// Makes each kind of hand edit once and compares the original byte for byte; the edits live on the
// item, apart from the file.
TEST_F(ItemWithFile, EditsNeverTouchTheOriginal) {
    const fs::path original = dir / "a.png";
    auto item = Item::make(workingCopy(original, 40, 30));
    const std::string before = test::readFile(original);
    item->rotate(90, rotateOn());
    item->setStraightenOverride(3.0, rotateOn());
    item->setCropOverride(CropOverride{Rect{0, 0, 0.5, 0.5}, 1});
    item->setRedactions({region(0.2)}, 1.0);
    (void)item->geometry(settingsWith(rotateOn()));
    EXPECT_EQ(test::readFile(original), before);
}

// Width and height are the sides of a ratio, such as 16 to 9, and not pixels. They count because
// the ratio is set to the custom id.
CropParams customCrop(int width, int height, CropPlacement placement = CropPlacement::smart) {
    CropParams crop;
    crop.enabled = true;
    crop.ratio = std::string(CropRatios::customID);
    crop.customWidth = width;
    crop.customHeight = height;
    crop.placement = placement;
    return crop;
}

TEST_F(ItemWithFile, HandCropIsRefittedOnARatioChangeAndKeptOtherwise) {
    auto item = Item::make(workingCopy(dir / "a.png", 400, 300));
    // The override records the aspect it was made for, here 1.0, next to its rectangle. On this
    // 400x300 picture the rectangle covers 200x150 pixels and is not square, but it is kept for a
    // 1:1 setting because the recorded aspect matches.
    item->setCropOverride(CropOverride{Rect{0.1, 0.1, 0.5, 0.5}, 1.0});

    const ProcessParams square = settingsWith(customCrop(1, 1));
    const auto kept = item->cropRect(square);
    ASSERT_TRUE(kept);
    EXPECT_NEAR(kept->origin.x, 0.1, 1e-9);
    EXPECT_NEAR(kept->size.width, 0.5, 1e-9);

    const ProcessParams moved = settingsWith(customCrop(1, 1, CropPlacement::center));
    EXPECT_EQ(item->cropRect(moved), kept) << "a placement change keeps the hand crop";

    // The 16:9 ratio no longer matches the recorded 1.0, so the rectangle is fitted anew.
    const ProcessParams wide = settingsWith(customCrop(16, 9));
    const auto refitted = item->cropRect(wide);
    ASSERT_TRUE(refitted);
    EXPECT_NE(*refitted, *kept);
    // The sides are fractions of 400 and 300, so they are turned into pixels before their ratio is
    // compared with 16:9. The tolerance leaves room for rounding.
    EXPECT_NEAR(refitted->size.width * 400 / (refitted->size.height * 300), 16.0 / 9.0, 0.01);
}

// The slug and caption as the description service stores them: the result with the snapshot of
// the picture it was made from.
void storeDescription(Item& item, const ProcessParams& settings, std::string slug, std::string caption) {
    // Describes the item as it is at this moment, redactions included. Calling this before or
    // after setRedactions is what decides whether the stored text counts as made from the redacted
    // picture.
    const auto snapshot = ImageDescriptionSnapshot::of(item, settings, "");
    item.updateDescription([&](ItemDescriptionState& state) {
        state.result = ImageDescriptionResult{slug, caption};
        state.filenameSnapshot = snapshot;
        state.captionText = caption;
        state.captionSnapshot = snapshot;
    });
}

// The slug and the caption follow different rules. Both are withheld when a redaction is added
// after they were made. Once described again with the redaction in place, the slug may be used,
// but the caption stays withheld as long as redactions hide content.
TEST_F(ItemWithFile, SlugAndCaptionFromAnUnredactedPictureAreWithheldWhileRedactionHides) {
    auto item = Item::make(workingCopy(dir / "Holiday.png", 400, 300));
    ProcessParams settings;
    settings.rename.setText("{{describe}}");
    settings.rename.enabled = true;
    settings.compression.format = CompressionFormat::png;
    settings.metadata.setMode(MetadataMode::replace);
    settings.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    // Cleaning lowers the case, joins the words with a hyphen and drops the image extension:
    // "Beach House.JPG" becomes "beach-house".
    storeDescription(*item, settings, "Beach House.JPG", "A house by the beach");
    EXPECT_EQ(item->describedFilename(settings), "beach-house") << "the stored slug is cleaned";
    EXPECT_EQ(item->caption(settings), "A house by the beach");
    EXPECT_EQ(exportFilename(*item, settings, 0), "beach-house.png");

    // The stored description is untouched; it is the snapshot, taken without this region, that no
    // longer fits.
    item->setRedactions({region(0.2)}, 0);
    EXPECT_EQ(item->describedFilename(settings), std::nullopt);
    EXPECT_EQ(item->caption(settings), std::nullopt);
    EXPECT_EQ(exportFilename(*item, settings, 0), "Holiday.png") << "describe falls back to the original name";

    storeDescription(*item, settings, "house", "A house");
    EXPECT_EQ(item->describedFilename(settings), "house") << "made from the picture with its redactions";
    EXPECT_EQ(item->caption(settings), std::nullopt) << "no caption while redactions hide content";
}

// No value, instead of an empty string, lets the caller fall back to the original name and so
// avoids a file name with nothing before its extension.
TEST_F(ItemWithFile, DescribedFilenameIsNoneForASlugThatCleansToNothing) {
    auto item = Item::make(workingCopy(dir / "a.png", 40, 30));
    ProcessParams settings;
    settings.rename.setText("{{describe}}");
    settings.rename.enabled = true;
    EXPECT_EQ(item->describedFilename(settings), std::nullopt) << "no result";
    // Made of separators alone, so cleaning leaves nothing.
    storeDescription(*item, settings, " -- . ", "");
    EXPECT_EQ(item->describedFilename(settings), std::nullopt);
    // From here on the slug is a usable one, which leaves the bypassed section as the reason for
    // getting none.
    settings.bypassed.insert("rename");
    storeDescription(*item, settings, "harbour", "");
    EXPECT_EQ(item->describedFilename(settings), std::nullopt) << "a bypassed rename keeps the name";
}

// Sizes are filled in only when the template names a size token, while the name, folder, extension
// and index are there for a template without one.
TEST_F(ItemWithFile, NamingContextFillsSizesOnlyForSizeTokens) {
    auto item = Item::make(workingCopy(dir / "a.png", 400, 300));
    ProcessParams settings;
    settings.compression.format = CompressionFormat::webp;
    const auto plain = item->nameTemplateContext("{{name}}", settings, 3, Instant{});
    EXPECT_EQ(plain.dimension, "");
    EXPECT_FALSE(plain.exportWidth);
    EXPECT_EQ(plain.originalName, "a");
    EXPECT_EQ(plain.describe, std::nullopt) << "no description: the template falls back to the name itself";
    EXPECT_EQ(plain.originalFolderName, dir.path().filename().string());
    EXPECT_EQ(plain.formatExtension, "webp");
    EXPECT_EQ(plain.index, 3);

    settings.rotate = rotateOn();
    item->setRotationOverride(90);
    // The dimension is that of the source, 400x300, while the export size includes the hand turn
    // of 90 and so becomes 300x400.
    const auto sized = item->nameTemplateContext("{{dimension}}", settings, 0, Instant{});
    EXPECT_EQ(sized.dimension, "400x300");
    EXPECT_EQ(sized.exportWidth, 300);
    EXPECT_EQ(sized.exportHeight, 400);

    // An item made from a scratch path has no original, so there is no folder to name.
    auto pasted = Item::make(VolatileFileURL::makeScratch("png"));
    EXPECT_EQ(pasted->nameTemplateContext("{{folder}}", settings, 0, Instant{}).originalFolderName, "");
}

// The leading dot is dropped, which keeps the exported file from being hidden. Names are compared
// without regard to case, so hidden.jpg and HIDDEN.jpg count as the same and the second gets a -2.
TEST_F(ItemWithFile, ExportNamesAreSafeAndUnique) {
    auto a = Item::make(workingCopy(dir / ".hidden.png", 4, 3));
    // The second original gets its own folder, since the two names would be one file on a file
    // system that ignores case.
    fs::create_directory(dir / "b");
    auto b = Item::make(workingCopy(dir / "b" / ".HIDDEN.png", 4, 3));
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    const auto names = exportFilenames({a, b}, settings);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "hidden.jpg");
    EXPECT_EQ(names[1], "HIDDEN-2.jpg");
}

// Returns fixed results without opening the file and records its calls and arguments, so a test
// can see how often an analysis ran and what it was given from the one before.
class FakeAnalysers : public ItemAnalysers {
public:
    RotationAnalysis analyzeRotation(const fs::path&) override {
        ++rotations;
        return RotationAnalysis(90, 0.8, RotationAnalysis::Reason::faces);
    }
    StraightenAnalysis analyzeStraighten(const fs::path&, int rotation) override {
        straightenRotation = rotation;
        // Not a whole tenth on purpose: a later step that receives 1.0 shows that the angle was
        // rounded in between.
        return StraightenAnalysis(1.04);
    }
    CropAnalysis analyzeCropSubjects(const fs::path&, int, double straighten) override {
        cropAngle = straighten;
        return {};
    }
    RedactAnalysis detectRedactions(const fs::path&, int, double, bool fullSize) override {
        ++redactions;
        lastFullSize = fullSize;
        return {};
    }
    int rotations = 0;
    int redactions = 0;
    // Starts at -1, as does cropAngle, so an analysis that did not run cannot be mistaken for one
    // run with 0.
    int straightenRotation = -1;
    double cropAngle = -1;
    bool lastFullSize = false;
};

// The analyses build on each other: the turn of 90 is passed to the straightening, and its 1.04,
// rounded to 1.0, to the crop. A second prepare finds everything stored and calls nothing.
TEST_F(ItemWithFile, AnalysesAreMadeOnceAndKeyedByTurnAndAngle) {
    auto item = Item::make(workingCopy(dir / "a.png", 400, 300));
    ProcessParams settings;
    settings.rotate = rotateOn(true, true);
    settings.crop = customCrop(1, 1);
    settings.redact.enabled = true;
    settings.redact.detectCodes = true;
    EXPECT_TRUE(item->needsAnalyses(settings));
    FakeAnalysers fake;
    item->prepareAnalyses(settings, fake);
    EXPECT_FALSE(item->needsAnalyses(settings));
    item->prepareAnalyses(settings, fake);
    EXPECT_EQ(fake.rotations, 1);
    EXPECT_EQ(fake.redactions, 1);
    EXPECT_EQ(fake.straightenRotation, 90);
    EXPECT_EQ(fake.cropAngle, 1.0);
    // The fake's empty crop analysis stands for a finished search without a subject, which differs
    // from a search not yet made.
    EXPECT_TRUE(item->smartCropFoundNoSubject(settings));

    // The angle is rounded to tenths for the lookup: 1.04 finds the result stored under 1.0, while
    // 1.06 becomes 1.1 and finds none.
    EXPECT_TRUE(item->cropAnalysis(90, 1.04));
    EXPECT_FALSE(item->cropAnalysis(90, 1.06));
    EXPECT_TRUE(item->needsAnalyses(settings, true)) << "a full-size search is another run";
    EXPECT_TRUE(item->redactAnalysis(90, 1.0));
    item->prepareAnalyses(settings, fake, true);
    EXPECT_TRUE(fake.lastFullSize);
    // The full-size result has taken the place of the earlier one, and the flag must match, so
    // asking for the smaller search finds nothing.
    EXPECT_FALSE(item->hasRedactAnalysis(90, false, 1.0));
}

TEST_F(ItemWithFile, AnalysisStoresAnnounceOnTheMainThreadOnlyWhenSomethingChanged) {
    test::coreApp(); // kept for the whole run: destroying it takes Qt's global thread pool along
    auto item = Item::make(workingCopy(dir / "a.png", 400, 300));
    std::vector<std::thread::id> threads;
    // Only this item's announcements: earlier tests' may still be queued on the shared application.
    const int token = Item::subscribeEditsChanged([&](const std::shared_ptr<Item>& changed) {
        if (changed == item) threads.push_back(std::this_thread::get_id());
    });
    // Seven stores lead to four announcements. The repeated rotation is no change, the second crop
    // is the same as the first since 450 degrees is 90 and 1.04 rounds to 1.0, and the second
    // redaction result differs only in its full-size flag.
    std::thread([&] {
        item->storeRotationAnalysis(RotationAnalysis(90, 0.5, RotationAnalysis::Reason::faces));
        item->storeRotationAnalysis(RotationAnalysis(90, 0.5, RotationAnalysis::Reason::faces));
        item->storeStraightenAnalysis(StraightenAnalysis(2.0));
        item->storeCropAnalysis({}, 450, 1.04);
        item->storeCropAnalysis({}, 90, 1.0);
        item->storeRedactAnalysis({}, 0, false, 0);
        item->storeRedactAnalysis({}, 0, true, 0);
    }).join();
    EXPECT_TRUE(threads.empty()) << "announced later, on the main thread";
    // Delivers what the other thread queued. The join above makes sure that everything has been
    // queued by now.
    QCoreApplication::processEvents();
    Item::unsubscribeEditsChanged(token);
    // Checks the number and the thread at once: four entries, each with the id of the main thread.
    EXPECT_EQ(threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
    EXPECT_TRUE(item->hasRedactAnalysis(0, true, 0)) << "a new full-size flag is stored unannounced";
}

// A smart crop without an override is worked out from the settings and the geometry, so a new
// angle could move it. The rectangle in use is therefore stored as a hand crop before the angle
// changes.
TEST_F(ItemWithFile, StraighteningBySmartCropPinsTheCropFirst) {
    auto item = Item::make(workingCopy(dir / "a.png", 400, 300));
    ProcessParams settings = settingsWith(customCrop(1, 1));
    settings.rotate = rotateOn();
    // Must be read before the straightening, as it is the rectangle that should be pinned.
    const auto before = item->cropRect(settings);
    item->setStraighten(4.0, settings);
    ASSERT_TRUE(item->cropOverride());
    EXPECT_EQ(item->cropOverride()->rect, *before);
    EXPECT_EQ(item->straightenOverride(), 4.0);
}

} // namespace
