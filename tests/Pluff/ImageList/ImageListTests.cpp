// What the image list shows and decides, without a window: grid arithmetic, name segments,
// unique names and their cache, size captions, row values, badges and the menus' texts.

#include "Pluff/ImageList/ImageListBadges.h"
#include "Pluff/ImageList/ImageListLayout.h"
#include "Pluff/ImageList/ImageListMenus.h"
#include "Pluff/ImageList/ImageListRowValues.h"
#include "Pluff/ImageList/SizeCaption.h"
#include "Pluff/ImageList/UniqueNamesCache.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/PreviewLayout.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "tests/Support/TestSupport.h"

#include "PluffCore/Naming/OutputNames.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// The original is only named, never written, so a test that needs it on disk must write it itself.
// The bytes go to the working copy at tmpURL. The default single byte is no decodable image, which
// is enough for names, paths and sizes.
std::shared_ptr<Item> itemFrom(const std::filesystem::path& original, const std::string& bytes = "x") {
    auto item = Item::make(VolatileFileURL::makeForSource(original));
    test::writeFile(item->volatileURL()->tmpURL(), bytes);
    return item;
}

// MARK: Layout

TEST(ImageListLayout, VerticalStepIsTheTilesOfOneGridRow) {
    // The grid numbers fit (width − 20) / 112 rounded down, with 1 as the floor. 700 gives 680 /
    // 112 = 6.07, so 6; 244 gives exactly 2, and 243.9 falls just short of it.
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::grid, 700), 6);
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::grid, 244), 2);
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::grid, 243.9), 1);
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::grid, 20), 1) << "a negative quotient counts as 1";
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::grid, 0), 1);
    // A list has one image per row, so the width that gave 6 in the grid no longer matters.
    EXPECT_EQ(imageListVerticalStep(ImageListStyle::list, 700), 1);
}

TEST(ImageListLayout, HiddenRowsRevealInTurnsOfAtMostAQuarterSecond) {
    EXPECT_DOUBLE_EQ(rowRevealDelay(0), 0);
    // Each row waits 0.02 s longer than the one above: row 5 waits 0.1 s and row 12 waits 0.24 s.
    // From there on the delay stays put, so row 40 starts together with row 12 instead of after
    // 0.8 s.
    EXPECT_NEAR(rowRevealDelay(5), 0.1, 1e-12);
    EXPECT_NEAR(rowRevealDelay(12), 0.24, 1e-12);
    EXPECT_NEAR(rowRevealDelay(40), 0.24, 1e-12);
}

TEST(ImageListLayout, ShimmerBandEntersBeforeAndLeavesPastTheContent) {
    const ShimmerBand start = shimmerBand(100, 0);
    // The band is 40% of the content's width and travels from −40 to 100, that is 140 points in
    // 1.4 s. Half way, at 0.7 s, it has moved 70 points and its left edge is at 30.
    EXPECT_DOUBLE_EQ(start.width, 40);
    EXPECT_DOUBLE_EQ(start.left, -40) << "nothing of the band shows at the start";
    EXPECT_NEAR(shimmerBand(100, 1.4).left, 100, 1e-9) << "and all of it has left at 1.4 s";
    EXPECT_NEAR(shimmerBand(100, 1.7).left, 100, 1e-9) << "it stays out of sight for the rest of the period";
    EXPECT_NEAR(shimmerBand(100, 0.7).left, 30, 1e-9);
    // Content without width gets a band without width, whatever the time.
    EXPECT_DOUBLE_EQ(shimmerBand(0, 0.7).width, 0);
}

// One row of the table below. Head and tail joined give the displayed name again, so a new case
// must split its name without losing or adding a character.
struct SegmentCase {
    // Becomes the end of the generated test's name, where GoogleTest accepts only letters, digits
    // and underscores, hence no spaces or hyphens.
    const char* name;
    const char* displayed;
    // The name the displayed one is measured against. It decides whether a trailing number was
    // added or belongs to the name itself.
    const char* comparison;
    const char* head;
    const char* tail;
};
class NameSegmentsTest : public ::testing::TestWithParam<SegmentCase> {};
TEST_P(NameSegmentsTest, KeepTheEndReadable) {
    const auto& c = GetParam();
    EXPECT_EQ(nameSegments(c.displayed, c.comparison), (NameSegments{c.head, c.tail}));
}
// The tail is the part that must stay readable. "-2" moves into it because the comparison name
// lacks it, while the "-12" of two equal names stays in the head. Against an unrelated name a
// trailing number such as "-3" counts as tail again. Without an extension or added number the tail
// is empty.
INSTANTIATE_TEST_SUITE_P(ImageList, NameSegmentsTest, ::testing::Values(
    SegmentCase{"numbered_duplicate", "IMG_0042-2.jpg", "IMG_0042.jpg", "IMG_0042", "-2.jpg"},
    SegmentCase{"equal_names", "holiday-12.png", "holiday-12.png", "holiday-12", ".png"},
    SegmentCase{"trailing_number", "holiday-3.png", "summer.png", "holiday", "-3.png"},
    SegmentCase{"no_extension", "notes", "notes", "notes", ""},
    SegmentCase{"plain_other_name", "beach.png", "summer.png", "beach", ".png"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: Unique names

TEST(UniqueNames, RepeatsAreNumberedIgnoringLetterCase) {
    // The third name clashes although its case differs, takes the next number and keeps its own
    // spelling: "Photo-3.JPG", not "photo-3.jpg".
    EXPECT_EQ(uniqueNames({"photo.jpg", "photo.jpg", "Photo.JPG"}, true),
              (std::vector<std::string>{"photo.jpg", "photo-2.jpg", "Photo-3.JPG"}));
    // Names handed out earlier count as taken. The second "a.jpg" becomes "a-2.jpg", so the image
    // really called that must move on and gets its suffix after its whole stem: "a-2-2.jpg".
    EXPECT_EQ(uniqueNames({"a.jpg", "a.jpg", "a-2.jpg"}, true), (std::vector<std::string>{"a.jpg", "a-2.jpg", "a-2-2.jpg"}));
    // Without an extension the number goes at the very end.
    EXPECT_EQ(uniqueNames({"notes", "notes"}, true), (std::vector<std::string>{"notes", "notes-2"}));
}

TEST(UniqueNamesCache, NamesTheListOnceUntilSomethingChanges) {
    test::ScratchDir dir;
    // Three originals from different folders that clash only by file name, the last one only when
    // letter case is ignored.
    const std::vector<std::shared_ptr<Item>> items{itemFrom(dir / "a" / "photo.png"), itemFrom(dir / "b" / "photo.png"),
                                                  itemFrom(dir / "c" / "Photo.png")};
    UniqueNamesCache cache([] { return Variables{}; });
    ProcessParams settings;
    // The sources are PNG files, but the names carry the extension of the output format, which is
    // JPEG in default settings.
    EXPECT_EQ(cache.names(items, settings), (std::vector<std::string>{"photo.jpg", "photo-2.jpg", "Photo-3.jpg"}));
    EXPECT_EQ(cache.names(items, settings).size(), 3u);
    // Two calls with equal input count as one computation; the second was answered from the stored
    // names.
    EXPECT_EQ(cache.computations(), 1);

    settings.compression.quality = 0.37; // does not change names, but the settings did change
    cache.names(items, settings);
    EXPECT_EQ(cache.computations(), 2);

    // The order of the items belongs to the key too. The image now in front takes the plain name,
    // so the numbers follow the list and do not stick to an image.
    const std::vector<std::shared_ptr<Item>> reordered{items[2], items[0], items[1]};
    EXPECT_EQ(cache.names(reordered, settings), (std::vector<std::string>{"Photo.jpg", "photo-2.jpg", "photo-3.jpg"}));
    EXPECT_TRUE(cache.names({}, settings).empty());
    // An empty list is a result like any other: it leaves a key behind, one without ids. The
    // ASSERT guards the dereference on the next line.
    ASSERT_TRUE(cache.key());
    EXPECT_TRUE(cache.key()->ids.empty());
}

TEST(UniqueNamesCache, AVariableValueOrTheNextMinuteRenamesTheList) {
    test::ScratchDir dir;
    const std::vector<std::shared_ptr<Item>> items{itemFrom(dir / "photo.png")};
    // Both this map and the time are captured by reference below, so assigning to them changes
    // what the cache reads at its next call.
    Variables variables{{"Client", "acme"}};
    // A whole number of hours plus 10 s, so the time starts 10 s into a minute. The steps further
    // down count on that: 10 + 20 = 30 s is still the same minute, and 30 + 40 = 70 s is 10 s into
    // the next.
    Instant now = Instant(std::chrono::hours(24 * 365 * 50)) + 10s;
    UniqueNamesCache cache([&] { return variables; }, [&] { return now; });

    ProcessParams settings;
    settings.rename.enabled = true;
    settings.rename.setText("{{var:Client}}-{{name}}");
    EXPECT_EQ(cache.names(items, settings).front(), "acme-photo.jpg");
    variables["Client"] = "globex";
    EXPECT_EQ(cache.names(items, settings).front(), "globex-photo.jpg") << "regression: the key ignored variable values";

    settings.rename.setText("{{name}}-{{time}}");
    cache.names(items, settings);
    // Counted after the new template has been used once, so the checks that follow measure the
    // clock alone and not the change of template.
    const int computed = cache.computations();
    now += 20s;
    cache.names(items, settings);
    EXPECT_EQ(cache.computations(), computed) << "the same minute keeps the names";
    now += 40s;
    cache.names(items, settings);
    EXPECT_EQ(cache.computations(), computed + 1) << "a new minute names the list again";

    // The new template is named once before the count is taken. Then the variable and the minute
    // both change, and neither may cause another computation, since this template uses neither.
    settings.rename.setText("{{name}}");
    cache.names(items, settings);
    variables["Client"] = "initech";
    now += 5min;
    const int plain = cache.computations();
    cache.names(items, settings);
    EXPECT_EQ(cache.computations(), plain) << "a template without variables or dates ignores both";
}

// MARK: Size caption

SizeEstimate estimateOf(std::uint64_t bytes) {
    // Fills just what a caption reads here, the byte count and its readable text. The two have to
    // agree, because captions print the text but work out percentages from the bytes.
    SizeEstimate estimate;
    estimate.bytes = bytes;
    estimate.pretty = binaryString(std::int64_t(bytes));
    return estimate;
}

TEST(SizeCaption, SavingsAgainstAThousandByteOriginal) {
    SizeCaption caption;
    caption.originalBytes = 1000;

    // The numbers fit a saving rounded to the nearest percent with halves going up. 995 bytes save
    // 0.5%, shown as 1; 1005 save −0.5%, which becomes 0 and shows nothing; 1006 save −0.6%, shown
    // as 1% larger. The sign in the compact text is U+2212, not a hyphen.
    caption.phase = SizeCaptionPhase::done(estimateOf(995));
    EXPECT_EQ(caption.deltaText(), "\u22121%");
    caption.style = SizeCaption::Style::column;
    EXPECT_EQ(caption.secondaryText(), "1% smaller");
    EXPECT_EQ(caption.tooltip(), "995 bytes, 1% smaller than the original (1,000 bytes)");
    EXPECT_FALSE(caption.grew());

    caption.phase = SizeCaptionPhase::done(estimateOf(1005));
    EXPECT_EQ(caption.deltaText(), std::nullopt);
    EXPECT_EQ(caption.secondaryText(), std::nullopt);
    // grew() follows the rounded percentage and not the raw bytes: 5 bytes more than the original
    // do not count as growth.
    EXPECT_FALSE(caption.grew());
    EXPECT_EQ(caption.tooltip(), "About the same size as the original (1,000 bytes)");

    caption.phase = SizeCaptionPhase::done(estimateOf(1006));
    EXPECT_EQ(caption.deltaText(), "+1%");
    EXPECT_EQ(caption.secondaryText(), "1% larger");
    EXPECT_TRUE(caption.grew());
    EXPECT_EQ(caption.primaryColor(), CaptionColor::orange);
    EXPECT_EQ(caption.changeColor(), CaptionColor::orange);
    // Emphasis overrides the warning colour of the size, but the tooltip still tells that the
    // image grew.
    caption.emphasized = true;
    EXPECT_EQ(caption.primaryColor(), CaptionColor::white);
    EXPECT_NE(caption.tooltip().find("\nThe resulting image is larger than the original."), std::string::npos);

    caption.phase = SizeCaptionPhase::done(estimateOf(0));
    EXPECT_EQ(caption.secondaryText(), "100% smaller");

    // An original of zero bytes allows no percentage, so no change is shown and nothing counts as
    // grown, however large the result is.
    caption.originalBytes = 0;
    caption.phase = SizeCaptionPhase::done(estimateOf(500));
    EXPECT_EQ(caption.deltaText(), std::nullopt);
    EXPECT_FALSE(caption.grew());
    EXPECT_EQ(caption.tooltip(), "About the same size as the original (Zero KB)");
}

TEST(SizeCaption, PhasesAndWhatEachShows) {
    const SizeEstimate old = estimateOf(400);
    // The arguments are the estimate, whether it is current, whether one is being made and whether
    // making it failed. A current estimate wins over both other flags, as this call with all three
    // set shows.
    EXPECT_EQ(SizeCaptionPhase::choose(old, true, true, true), SizeCaptionPhase::done(old));
    EXPECT_EQ(SizeCaptionPhase::choose(std::nullopt, false, true, false), SizeCaptionPhase::pluffing());
    // An outdated estimate is still shown, as stale. Its second value tells whether a replacement
    // is under way, which later decides about the spinner.
    EXPECT_EQ(SizeCaptionPhase::choose(old, false, true, false), SizeCaptionPhase::stale(old, true));
    EXPECT_EQ(SizeCaptionPhase::choose(std::nullopt, false, false, true), SizeCaptionPhase::failed());
    EXPECT_EQ(SizeCaptionPhase::choose(old, false, false, false), SizeCaptionPhase::stale(old, false));
    EXPECT_EQ(SizeCaptionPhase::choose(std::nullopt, false, false, false), SizeCaptionPhase::notPluffed());

    // While the first estimate is made there is no result to show, so the original's size stands
    // in. The compact style adds a spinner; the column style has room for a word and says
    // "Pluffing…" instead.
    SizeCaption caption{SizeCaption::Style::compact, 2048, SizeCaptionPhase::pluffing(), false};
    EXPECT_EQ(caption.primaryText(), "2 KB");
    EXPECT_TRUE(caption.showsSpinner());
    EXPECT_EQ(caption.tooltip(), "Pluffing, original size 2 KB");
    caption.style = SizeCaption::Style::column;
    EXPECT_FALSE(caption.showsSpinner());
    EXPECT_EQ(caption.secondaryText(), "Pluffing…");

    caption.phase = SizeCaptionPhase::stale(old, true);
    // The style is still column here. Unlike the first estimate, a stale size that is being
    // replaced spins in this style too.
    EXPECT_TRUE(caption.showsSpinner());
    EXPECT_DOUBLE_EQ(caption.opacity(false), 0.5);
    EXPECT_DOUBLE_EQ(caption.opacity(true), 1.0);
    // The key joins the shown texts, so that it differs whenever they do. 400 of 2048 bytes save
    // 80.5%, shown as 80.
    EXPECT_EQ(caption.animationKey(), "400 bytes|\u221280%|true");

    caption.phase = SizeCaptionPhase::failed();
    EXPECT_EQ(caption.primaryText(), "Couldn’t pluff");
    EXPECT_EQ(caption.primaryColor(), CaptionColor::orange);
    EXPECT_EQ(caption.tooltip(), "Pluff couldn’t process this image.");
    caption.phase = SizeCaptionPhase::notPluffed();
    EXPECT_EQ(caption.tooltip(), "Original size (2 KB). Not pluffed yet.");
    EXPECT_EQ(caption.primaryColor(), CaptionColor::tertiary);
}

// MARK: Row values

TEST(ImageListRowValues, OutputFolderReadsFromHome) {
    // The home folder is passed in, so the expected texts do not depend on who runs the test.
    const std::string home = "/home/ann";
    EXPECT_EQ(outputDirectoryText(std::filesystem::path("/home/ann/Pictures/Out"), {}, home), "~/Pictures/Out/");
    EXPECT_EQ(outputDirectoryText(std::filesystem::path("/home/ann/Pictures/Out"), {"2026", "Web"}, home),
              "~/Pictures/Out/2026/Web/");
    EXPECT_EQ(outputDirectoryText(std::filesystem::path("/home/ann"), {}, home), "~/");
    // "/home/annex" begins with the same characters as the home folder but lies outside it, so a
    // plain prefix comparison would shorten it wrongly.
    EXPECT_EQ(outputDirectoryText(std::filesystem::path("/home/annex"), {}, home), "/home/annex/");
    EXPECT_EQ(outputDirectoryText(std::filesystem::path("/srv/out/"), {}, home), "/srv/out/");
    // Without a folder the text is empty, even when subfolders are given.
    EXPECT_EQ(outputDirectoryText(std::nullopt, {"Web"}, home), "");
    EXPECT_EQ(pixelSizeText(PixelSize{4032, 3024}), "4032\u00D73024");
}

TEST(ImageListRowValues, ReplacingTheOriginalIgnoresLetterCaseOnly) {
    test::ScratchDir dir;
    const auto original = dir / "Photo.JPG";
    test::writeFile(original, "jpeg");
    // The working copy is 2048 bytes long and the original 4, so the "2 KB" expected below can
    // only come from the working copy.
    const auto item = itemFrom(original, std::string(2048, 'x'));
    ProcessParams settings;
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.overwrite = true;
    settings.rename.enabled = true;
    settings.rename.setText("{{name}}");
    // Lowercasing turns the output into "photo.jpg" beside "Photo.JPG". The two differ in case
    // alone, which still counts as writing over the original.
    settings.rename.setLowercase(true);

    ImageListRowValues values(*item, settings, 0);
    EXPECT_EQ(values.name, "Photo.JPG");
    EXPECT_EQ(values.outputName, "photo.jpg");
    EXPECT_TRUE(values.overwritesOriginal);
    EXPECT_EQ(values.size, "2 KB");

    // From here one condition is broken at a time and then restored, so that each check fails for
    // a single reason: the subfolder, the extension, then the overwrite switch.
    settings.exportParams.originalSubfolder = "Small";
    EXPECT_FALSE(ImageListRowValues(*item, settings, 0).overwritesOriginal) << "a subfolder keeps the original";
    settings.exportParams.originalSubfolder.clear();
    settings.compression.format = CompressionFormat::png;
    EXPECT_FALSE(ImageListRowValues(*item, settings, 0).overwritesOriginal) << "another extension keeps it";
    settings.compression.format = CompressionFormat::jpeg;
    settings.exportParams.overwrite = false;
    EXPECT_FALSE(ImageListRowValues(*item, settings, 0).overwritesOriginal);

    std::filesystem::remove(item->volatileURL()->tmpURL());
    // A second item is made over the same location once the file is gone, so its size cannot come
    // from anything the first item has read.
    const auto gone = Item::make(item->volatileURL());
    EXPECT_EQ(ImageListRowValues(*gone, settings, 0).size, "No file");
}

TEST(ImageListRowValues, TheExportFolderTableEmptiesAtItsLimit) {
    test::ScratchDir dir;
    EXPECT_EQ(cachedExportFolderURL(QByteArray()), std::nullopt);
    EXPECT_EQ(cachedExportFolderURL(makeBookmark(dir / "missing")), std::nullopt);
    // The table is shared by the whole process, so tests that ran earlier may have left folders in
    // it. Counting from here lets the loop fill exactly the places that remain.
    const std::size_t before = exportFolderCacheCount();
    for (int i = 0; std::size_t(i) + before < exportFolderCacheLimit; ++i) {
        std::filesystem::create_directories(dir / std::to_string(i));
        ASSERT_EQ(cachedExportFolderURL(makeBookmark(dir / std::to_string(i))), dir / std::to_string(i));
    }
    EXPECT_EQ(exportFolderCacheCount(), exportFolderCacheLimit);
    // A folder seen before is answered from the table even after it went away.
    std::filesystem::remove(dir / "0");
    // Asked only when the table began empty, since just then folder 0 is certain to have been
    // entered by this test.
    if (before == 0) EXPECT_EQ(cachedExportFolderURL(makeBookmark(dir / "0")), dir / "0");
    std::filesystem::create_directories(dir / "next");
    EXPECT_EQ(cachedExportFolderURL(makeBookmark(dir / "next")), dir / "next");
    // A count of 1 shows that a full table is emptied as a whole and then takes the new folder;
    // dropping a single old entry would have left it at the limit.
    EXPECT_EQ(exportFolderCacheCount(), 1u) << "the eighteenth folder empties the table first";
}

// MARK: Badges

TEST(ImageListBadges, TheHandCropWinsOverAutomaticRotation) {
    test::ScratchDir dir;
    const auto item = itemFrom(dir / "a.jpg");
    ProcessParams settings;
    settings.rotate.enabled = true;
    // The analysis is stored by hand, so no image has to be decoded and the one-byte working copy
    // suffices.
    item->storeRotationAnalysis(RotationAnalysis(90, 1, RotationAnalysis::Reason::faces));
    ASSERT_TRUE(editBadge(*item, settings));
    EXPECT_EQ(editBadge(*item, settings)->kind, EditBadge::Kind::autoRotate);

    settings.crop.enabled = true;
    settings.crop.placement = CropPlacement::center;
    // The stored rotation is still there and its section still on, so both badges would apply; the
    // crop set by hand is the one shown.
    item->setCropOverride(CropOverride{Rect(0.1, 0.1, 0.5, 0.5), 1});
    const auto badge = editBadge(*item, settings);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, "Crop adjusted by hand");

    // The item keeps its analysis and its crop. With both sections off they change nothing in the
    // output, so no badge appears.
    settings.crop.enabled = false;
    settings.rotate.enabled = false;
    EXPECT_EQ(editBadge(*item, settings), std::nullopt) << "rotation badges need the rotate section";
}

TEST(ImageListBadges, CountTextAndColours) {
    EXPECT_EQ(redactionCountText(100), "99+");
    EXPECT_EQ(redactionCountText(99), "99");
    EXPECT_EQ(redactMarkCountText(3, RedactMode::highlight), "3 Highlights");
    EXPECT_EQ(redactMarkCountText(1, RedactMode::highlight), "1 Highlight");
    EXPECT_EQ(redactMarkCountText(1, RedactMode::redact), "1 Redacted");
    // The editor and the list build this text in separate functions. Comparing them for none, one
    // and several keeps their wording and plural alike.
    for (int count : {0, 1, 3})
        EXPECT_EQ(RedactEditorState::marksCountText(count, true).toStdString(),
                  redactMarkCountText(std::size_t(count), RedactMode::highlight));
    EXPECT_EQ(RedactEditorState::marksCountText(1, false), "1 Redacted");
    RedactParams redact;
    RedactRegion blurred;
    blurred.style = RedactStyle::blur;
    // Blur is drawn solid where this build does not offer it.
    EXPECT_EQ(redactionBadgeColor({blurred, blurred}, redact),
              isAvailable(RedactStyle::blur) ? Color::rgba(0, 0, 0, 1) : redact.appearance.color);
    // Without any region the badge falls back to opaque black.
    EXPECT_EQ(redactionBadgeColor({}, redact), Color::rgba(0, 0, 0, 1));
    EXPECT_EQ(badgeTextColor(Color::rgba(0, 0, 0, 1)), Color::rgba(1, 1, 1, 1));
    // White is chosen so that the settings' colour can be told from the black fallback.
    redact.appearance.color = Color::rgba(1, 1, 1, 1);
    RedactRegion solid;
    solid.style = RedactStyle::solid;
    // One solid region among blurred ones is enough for the badge to take the settings' colour.
    EXPECT_EQ(redactionBadgeColor({blurred, solid}, redact), Color::rgba(1, 1, 1, 1));
    EXPECT_EQ(badgeTextColor(Color::rgba(1, 1, 1, 1)), Color::rgba(0, 0, 0, 1));
}

// MARK: Menus

TEST(ImageListMenus, TitlesFollowTheSelection) {
    // Outside a selection the title names the clicked image and ignores the count.
    EXPECT_EQ(pluffImagesTitle(false, 0, "photo.jpg"), "Pluff photo.jpg");
    EXPECT_EQ(pluffImagesTitle(true, 3, "photo.jpg"), "Pluff 3 Images");
    EXPECT_EQ(removeImagesTitle(false, 1), "Remove");
    EXPECT_EQ(removeImagesTitle(true, 3), "Remove 3 Images");
    EXPECT_EQ(retryDescribeTitle(1), "Retry Describe");
    EXPECT_EQ(retryDescribeTitle(2), "Retry Describe for 2 Images");

    const std::string fortyFive(45, 'p');
    EXPECT_EQ(presetExportLabel(fortyFive, std::nullopt), fortyFive);
    // 46 characters are one too many. The cut after 45 leaves 44 letters and a space, and the
    // space goes before "…" is added.
    EXPECT_EQ(presetExportLabel(std::string(44, 'p') + " q", std::nullopt), std::string(44, 'p') + "…")
        << "the cut is trimmed before the ellipsis";
    EXPECT_EQ(presetExportLabel(fortyFive + "q", std::nullopt), fortyFive + "…");
    EXPECT_EQ(presetExportLabel("Web", std::string("Out")), "Web to Out");
}

TEST(ImageListMenus, TargetsAreTheSelectionOnlyWhenTheClickedImageIsInIt) {
    test::ScratchDir dir;
    Model::Options options;
    options.presetsFile = dir / "presets.json";
    // Settings live in the scratch folder, so the test neither reads nor changes those of the
    // person running it.
    options.settings = std::make_shared<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::NativeFormat);
    Model model(std::move(options));
    std::vector<std::shared_ptr<Item>> items;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        items.push_back(itemFrom(dir / name));
        model.enqueueImportedItem(items.back());
    }
    // The queued items are flushed by hand, so that the list is complete before the first
    // selection.
    model.flushImportedItems();
    // Selected in the order 3, 1, 2, so that the targets below can prove they follow the list and
    // not the order of selection.
    model.select(items[3]);
    model.toggleSelection(items[1]);
    model.toggleSelection(items[2]);

    EXPECT_EQ(imageMenuTargets(model, items[0], false, 0), (std::vector<std::shared_ptr<Item>>{items[0]}));
    EXPECT_EQ(imageMenuTargets(model, items[3], true, 3), (std::vector<std::shared_ptr<Item>>{items[1], items[2], items[3]}))
        << "in list order";
    // A count of 1 yields the clicked image alone, although the model still has three selected:
    // the caller's count decides.
    EXPECT_EQ(imageMenuTargets(model, items[3], true, 1), (std::vector<std::shared_ptr<Item>>{items[3]}));
}

class RecordingFileManager final : public FileManager {
public:
    // One entry per call, so the size of the outer list tells how often the file manager was
    // asked.
    std::vector<std::vector<std::filesystem::path>> revealed;
    void openFolder(const std::filesystem::path&) override {}
    void revealFiles(const std::vector<std::filesystem::path>& files) override { revealed.push_back(files); }
};

TEST(ImageListMenus, OnlyExistingFilesReachTheFileManager) {
    test::ScratchDir dir;
    test::writeFile(dir / "here.jpg", "x");
    RecordingFileManager files;
    revealInFileManager(files, {dir / "gone.jpg", dir / "here.jpg"});
    // With its sole file missing, this call must not reach the file manager at all, which is why
    // one recorded call is expected below and not an empty second one.
    revealInFileManager(files, {dir / "gone.jpg"});
    ASSERT_EQ(files.revealed.size(), 1u) << "nothing existing opens nothing";
    EXPECT_EQ(files.revealed[0], (std::vector<std::filesystem::path>{dir / "here.jpg"}));
}

TEST(ImageListMenus, TheWrittenFileOrTheExpectedOne) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "Originals");
    test::writeFile(dir / "Originals" / "beach.png", "png");
    // Unlike most tests here this one puts the original on disk first, because existingOriginalURL
    // answers by looking for the file.
    const auto item = itemFrom(dir / "Originals" / "beach.png");
    ProcessParams settings;
    settings.exportParams.saveToOriginalFolder = true;
    settings.exportParams.originalSubfolder = "Small";

    // The expected path is worked out from the settings and needs no file or folder to exist;
    // outputFileURL answers nothing until the file is there.
    EXPECT_EQ(expectedOutputURL(*item, settings, 0), dir / "Originals" / "Small" / "beach.jpg");
    EXPECT_EQ(outputFileURL(*item, settings, 0), std::nullopt);
    EXPECT_EQ(existingOriginalURL(*item), dir / "Originals" / "beach.png");

    test::writeFile(dir / "Originals" / "Small" / "beach.jpg", "jpg");
    EXPECT_EQ(outputFileURL(*item, settings, 0), dir / "Originals" / "Small" / "beach.jpg");
    test::writeFile(dir / "Originals" / "Small" / "beach-2.jpg", "jpg");
    // The last exported file is preferred to the expected one, so a numbered copy is found
    // although the settings would name "beach.jpg". Once the copy is deleted, the answer falls
    // back to the expected file.
    item->setLastExportedURL(dir / "Originals" / "Small" / "beach-2.jpg");
    EXPECT_EQ(outputFileURL(*item, settings, 0), dir / "Originals" / "Small" / "beach-2.jpg");
    std::filesystem::remove(dir / "Originals" / "Small" / "beach-2.jpg");
    EXPECT_EQ(outputFileURL(*item, settings, 0), dir / "Originals" / "Small" / "beach.jpg");
    std::filesystem::remove(dir / "Originals" / "beach.png");
    EXPECT_EQ(existingOriginalURL(*item), std::nullopt);
}

} // namespace
} // namespace pluff
