/*
 * Tests the whole list of watermarks: decoding saved JSON of several versions, choosing a free
 * location, adding, duplicating and removing entries, and expanding placeholders in texts. The
 * small JSON builders produce single entries, which the tests wrap in a list with or without a
 * version, since that number decides which conversions decoding applies. The fixture pairs a
 * scratch folder with a store, so that image watermarks can be followed down to their files: a
 * list entry and its file must appear, be copied and go together.
 */
#include "PluffCore/Watermark/WatermarksParams.h"

#include "PluffCore/Base/Uuid.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/PluffCore/Watermark/WatermarkTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pluff;

namespace {

std::vector<std::uint8_t> somePng() { return test::pngBytes(test::solidImage(8, 4, {10, 200, 30, 255})); }

// Returning w converts it to Json with its full set of keys. The location must be a known name,
// because the optional is dereferenced unchecked; the defaults, size 30 and fit, are ones that
// migration visibly acts on.
Json textJson(const std::string& text, bool enabled, double size = 30, const char* location = "fit") {
    WatermarkParams w(enabled, WatermarkKind::text, text);
    w.size = size;
    w.location = *watermarkLocationFromText(location);
    return w;
}

// Sets the watermark's own id, while its imageId stays a new one with no file behind it. Decoding
// keeps such entries all the same.
Json imageJson(const std::string& id) {
    WatermarkParams w(true, WatermarkKind::image, "");
    w.id = id;
    return w;
}

class WatermarksTest : public ::testing::Test {
protected:
    test::ScratchDir dir;
    Watermarks store{dir.path()};
    WatermarksParams decode(const Json& j) { return decodeWatermarks(j, store); }
};

TEST_F(WatermarksTest, DecodingBasics) {
    EXPECT_THROW(decode(parseJson("{}")), Error);
    // The list carries no version and is still accepted; disabled and empty, it equals a default
    // object.
    EXPECT_EQ(decode(parseJson(R"({"enabled":false,"watermarks":[]})")), WatermarksParams());
    WatermarksParams p;
    p.addTextWatermark(std::nullopt, store);
    Json j = p;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"watermarks", "enabled", "version"}));
    EXPECT_EQ(j["version"], 3);
    EXPECT_EQ(decode(j), p);
}

TEST_F(WatermarksTest, OlderTextWatermarksMigrate) {
    // Without a version key the list counts as an older one, so its texts are migrated: fit
    // becomes middleCenter and the inset 48.
    Json hello = {{"enabled", true}, {"watermarks", Json::array({textJson("Hello", true)})}};
    WatermarksParams p = decode(hello);
    ASSERT_EQ(p.watermarks.size(), 1u);
    EXPECT_EQ(p.watermarks[0].size, 30);
    EXPECT_EQ(p.watermarks[0].inset, 48);
    EXPECT_EQ(p.watermarks[0].location, WatermarkLocation::middleCenter);
    EXPECT_TRUE(p.enabled);

    // An older list that is switched off loses its text watermark, even though that entry is
    // itself enabled.
    hello["enabled"] = false;
    p = decode(hello);
    EXPECT_TRUE(p.watermarks.empty());
    EXPECT_FALSE(p.enabled);
}

TEST_F(WatermarksTest, VersionOneKeepsTheFirstImageWatermark) {
    std::string a = newUuidString(), b = newUuidString();
    Json list = {{"enabled", true}, {"watermarks", Json::array({imageJson(a), imageJson(b)})}};
    // With no version, two image watermarks are cut down to one; marked as version 2, the same
    // list keeps both.
    EXPECT_EQ(decode(list).watermarks.size(), 1u);
    list["version"] = 2;
    EXPECT_EQ(decode(list).watermarks.size(), 2u);
}

TEST_F(WatermarksTest, CurrentVersionEnablesCustomTexts) {
    Json shop = {{"enabled", false}, {"version", 3}, {"watermarks", Json::array({textJson("Shop", true)})}};
    // One enabled entry is enough to switch the list on, although the JSON says false.
    EXPECT_TRUE(decode(shop).enabled);
    shop["watermarks"] = Json::array({textJson("Shop", false)});
    WatermarksParams p = decode(shop);
    // A disabled "Shop" is switched on and takes the list with it, whereas "© Shop" below, which
    // begins like the default text, stays off.
    EXPECT_TRUE(p.watermarks[0].enabled);
    EXPECT_TRUE(p.enabled);
    shop["watermarks"] = Json::array({textJson("© Shop", false)});
    p = decode(shop);
    EXPECT_FALSE(p.watermarks[0].enabled);
    EXPECT_FALSE(p.enabled);
}

TEST_F(WatermarksTest, KeepsFiveOfSeven) {
    Json list = {{"enabled", true}, {"version", 3}, {"watermarks", Json::array()}};
    // Texts run from "0" to "6", so finding "4" at index 4 shows that the first five are kept in
    // order. One digit per text works only for up to ten entries.
    for (int i = 0; i < 7; ++i) list["watermarks"].push_back(textJson(std::string(1, char('0' + i)), true));
    WatermarksParams p = decode(list);
    ASSERT_EQ(p.watermarks.size(), 5u);
    EXPECT_EQ(p.watermarks[4].text, "4");
}

TEST_F(WatermarksTest, NextFreeLocationAndPlacement) {
    WatermarksParams p;
    WatermarkParams a(true, WatermarkKind::text, "a");
    a.location = WatermarkLocation::bottomRight;
    // Copies share the id of a, which does no harm here because nothing is looked up by id.
    WatermarkParams b = a;
    b.location = WatermarkLocation::bottomLeft;
    WatermarkParams tile = a;
    tile.location = WatermarkLocation::tile;
    WatermarkParams hidden = a;
    hidden.enabled = false;
    hidden.location = WatermarkLocation::topRight;
    p.watermarks = {a, b, tile, hidden};
    EXPECT_EQ(p.placedWatermarks(store).size(), 3u) << "a disabled text watermark is not placed";
    // bottomRight and bottomLeft are taken, and the disabled watermark does not hold topRight, so
    // that is the next one free.
    EXPECT_EQ(p.nextFreeLocation(store), WatermarkLocation::topRight);
    p.watermarks.clear();
    for (WatermarkLocation l : allWatermarkLocations)
        if (isGridLocation(l)) {
            a.location = l;
            p.watermarks.push_back(a);
        }
    // With every grid location occupied, the choice falls back to bottomRight and overlaps what is
    // there.
    EXPECT_EQ(p.nextFreeLocation(store), WatermarkLocation::bottomRight);
}

TEST_F(WatermarksTest, LimitOfFive) {
    WatermarksParams p;
    for (int i = 0; i < 5; ++i) p.addTextWatermark(std::nullopt, store);
    EXPECT_FALSE(p.canAddWatermark(store));
    WatermarksParams before = p;
    EXPECT_FALSE(p.duplicateImageWatermark(p.watermarks[0].id, store));
    EXPECT_EQ(p, before);
    // addTextWatermark does not enforce the limit itself: a sixth entry goes in, so callers have
    // to ask canAddWatermark first.
    p.addTextWatermark(std::nullopt, store);
    EXPECT_EQ(p.watermarks.size(), 6u) << "the caller checks the limit";
}

TEST_F(WatermarksTest, AddTextWatermarkTakesTheTemplatesSizes) {
    WatermarksParams p;
    // Only measures such as size, opacity and inset unit are taken over. The text is built from
    // the user's name, and font and colour are the ones an added text gets, System in white, not
    // the SF Pro in black of a default object.
    WatermarkParams like;
    like.size = 7;
    like.opacity = 0.4;
    like.inset = 3;
    like.insetUnit = WatermarkInsetUnit::percent;
    like.text = "ignored";
    std::string id = p.addTextWatermark(like, store);
    auto w = p.watermark(id);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size, 7);
    EXPECT_EQ(w->opacity, 0.4);
    EXPECT_EQ(w->insetUnit, WatermarkInsetUnit::percent);
    EXPECT_EQ(w->text, "© " + fullUserName());
    EXPECT_EQ(w->fontName, "System");
    EXPECT_EQ(w->color, Color::rgba(1, 1, 1, 1));
    EXPECT_EQ(w->location, WatermarkLocation::bottomRight);
    EXPECT_TRUE(p.enabled);
}

TEST_F(WatermarksTest, ImageWatermarksOwnTheirFiles) {
    WatermarksParams p;
    std::string id = p.addImageWatermark(somePng(), "logo.png", std::nullopt, store);
    // A copy, so its imageId can still be checked after the entry has been removed from p.
    WatermarkParams w = *p.watermark(id);
    EXPECT_EQ(w.imageName, "logo.png");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / w.imageId));
    EXPECT_TRUE(p.enabled);

    // A duplicate gets a copy of the file; removing one leaves the other's.
    auto copyId = p.duplicateImageWatermark(id, store);
    ASSERT_TRUE(copyId);
    WatermarkParams copy = *p.watermark(*copyId);
    EXPECT_NE(copy.imageId, w.imageId);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / copy.imageId));
    // The original holds bottomRight, so the duplicate moves on to the next free location.
    EXPECT_EQ(copy.location, WatermarkLocation::bottomLeft);
    p.removeImageWatermark(id, store);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / w.imageId));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / copy.imageId));

    // Settings copied elsewhere get their own files.
    WatermarksParams other = p;
    // Until this call both lists name the same file, and removing the images of one would take the
    // file from the other.
    other.copyImages(store);
    EXPECT_NE(other.watermarks[0].imageId, copy.imageId);
    other.removeImages(store);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / copy.imageId));
}

TEST_F(WatermarksTest, NewImageTakesOverABrokenOne) {
    WatermarksParams p;
    // Has an imageId but no file, which is what makes it broken. The new image takes over its id,
    // and the entry moves behind the text, so the list stays at two.
    WatermarkParams broken(true, WatermarkKind::image, "");
    WatermarkParams text(true, WatermarkKind::text, "x");
    p.watermarks = {broken, text};
    std::string id = p.addImageWatermark(somePng(), "new", std::nullopt, store);
    EXPECT_EQ(id, broken.id);
    ASSERT_EQ(p.watermarks.size(), 2u);
    EXPECT_EQ(p.watermarks[0].id, text.id);
    EXPECT_TRUE(p.watermarks[1].image(store));
}

TEST_F(WatermarksTest, UnreadableImageDataChangesNothing) {
    WatermarksParams p;
    std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // The data has to prove readable before anything is added, so a failure leaves neither an
    // entry nor a file.
    EXPECT_THROW(p.addImageWatermark(junk, "junk", std::nullopt, store), Error);
    EXPECT_TRUE(p.watermarks.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WatermarksTest, ExpandingText) {
    WatermarksParams p;
    p.watermarks = {WatermarkParams(true, WatermarkKind::text, "plain"), WatermarkParams(false, WatermarkKind::image, "{{year}}")};
    ExportTextValues values;
    EXPECT_EQ(p.expandingText(values), p);
    // This entry is disabled and still expanded; the space after the placeholder stays, giving "
    // shop".
    p.watermarks.push_back(WatermarkParams(false, WatermarkKind::text, "{{var:Client}} shop"));
    WatermarksParams expanded = p.expandingText(values);
    EXPECT_EQ(expanded.watermarks[2].text, " shop") << "a variable without a value becomes empty";
    EXPECT_EQ(expanded.watermarks[1].text, "{{year}}") << "image watermarks untouched";
}

} // namespace
