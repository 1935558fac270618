// Where the stock-photo windows put things, and the credit's rich text.

#include "Pluff/Unsplash/UnsplashLayout.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// The area runs from x 0 to 1920 and from y 25 to 1080; the frames expected below are worked out
// from those edges.
const Rect screen(0, 25, 1920, 1055); // y grows downwards; 25 points of panel on top

// The name becomes the end of the generated test's name, so it may hold only letters, digits and
// underscores and must differ from the other cases. An unset main means there is no window to sit
// beside.
struct PlacementCase {
    const char* name;
    std::optional<Rect> main;
    Rect expected;
};

class UnsplashPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(UnsplashPlacement, FirstFrame) {
    EXPECT_EQ(unsplashWindowFrame(Size{900, 668}, GetParam().main, screen), GetParam().expected);
}

// A main window ending at 900 plus a gap of 12 gives x 912, and 912 + 900 = 1812 is still within
// 1920. One ending at 1800 has no such room, so the left is taken: 1000 - 12 - 900 = 88. With
// neither side free, the frame goes 40 right of and 40 below the main window's corner; from y 500
// that would end at 540 + 668 = 1208, so y is pulled up to 1080 - 668 = 412. Centring gives 25 +
// (1055 - 668) / 2 = 218.5, which is not rounded.
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashPlacement,
    ::testing::Values(
        PlacementCase{"room_right", Rect(100, 100, 800, 600), Rect(912, 100, 900, 668)},
        PlacementCase{"top_above_the_screen_aligns_to_the_screen", Rect(100, 0, 800, 600), Rect(912, 25, 900, 668)},
        PlacementCase{"room_left", Rect(1000, 100, 800, 600), Rect(88, 100, 900, 668)},
        PlacementCase{"neither_side_overlaps", Rect(500, 100, 900, 700), Rect(540, 140, 900, 668)},
        PlacementCase{"overlap_kept_on_screen", Rect(500, 500, 900, 700), Rect(540, 412, 900, 668)},
        PlacementCase{"no_main_window_centred", std::nullopt, Rect(510, 218.5, 900, 668)}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sides exceed the screen, so the size is cut to it and the origin falls on the screen's own,
// below the panel.
TEST(UnsplashPlacement, NeverLargerThanTheScreen) {
    EXPECT_EQ(unsplashWindowFrame(Size{3000, 2000}, std::nullopt, screen), screen);
}

TEST(UnsplashPreviewHUD, FramesFitThePhotoInWholePoints) {
    const Rect big(0, 0, 2000, 2000);
    EXPECT_EQ(unsplashPreviewHUDFrame(700.5, 400.25, big, big).size, (Size{725, 468}));
    // A large photo fits the room (876 × 652 here) with its shape.
    const Rect room(0, 0, 1000, 800);
    // Width is the tighter limit: 876 / 6000 = 0.146, and 4000 × 0.146 = 584 stays under 652.
    const Rect fitted = unsplashPreviewHUDFrame(6000, 4000, room, room);
    EXPECT_EQ(fitted.size, (Size{900, 652})); // picture 876 × 584
    // (1000 - 900) / 2 = 50 and (800 - 652) / 2 = 74. The same sum for the corner anchor in the
    // last check gives 833 and 661, which is pushed back to 1000 - 324 = 676 and 800 - 268 = 532.
    EXPECT_EQ(fitted.origin, (Point{50, 74})) << "centred on the anchor";
    // Never wider than the photo.
    EXPECT_EQ(unsplashPreviewHUDFrame(300, 200, room, room).size, (Size{324, 268}));
    // Width 0: a 4:3 box.
    EXPECT_EQ(unsplashPreviewHUDFrame(0, 500, room, room).size, (Size{893, 720})); // picture 869.3 × 652
    // An anchor near the edge keeps the HUD inside the container.
    EXPECT_EQ(unsplashPreviewHUDFrame(300, 200, Rect(990, 790, 10, 10), room).origin, (Point{676, 532}));
}

// The longer side becomes 96 and the other follows: 3000 × 96 / 4000 = 72. A zero on either side
// leaves no shape to follow, so a fixed 96 × 64 is used.
TEST(UnsplashDragImage, SizesFollowThePhotosShape) {
    EXPECT_EQ(unsplashDragImageSize(4000, 3000), (Size{96, 72}));
    EXPECT_EQ(unsplashDragImageSize(2000, 3000), (Size{64, 96}));
    EXPECT_EQ(unsplashDragImageSize(0, 3000), (Size{96, 64}));
    EXPECT_EQ(unsplashDragImageSize(3000, 0), (Size{96, 64}));
}

// Each pair of digits is one channel, in either letter case: 2C is 2 × 16 + 12 = 44.
TEST(UnsplashPlaceholder, ReadsOnlySixHexDigitsAfterAHash) {
    const std::array<int, 3> slate{44, 62, 80};
    EXPECT_EQ(unsplashPlaceholderRGB("#2C3E50"), slate);
    EXPECT_EQ(unsplashPlaceholderRGB("#2c3e50"), slate);
    // A missing hash, three or eight digits, or letters beyond F give no colour at all, not a
    // partly read one.
    for (const char* bad : {"2C3E50", "#FFF", "#2C3E50FF", "#ZZZZZZ", ""}) EXPECT_FALSE(unsplashPlaceholderRGB(bad)) << bad;
    EXPECT_FALSE(unsplashPlaceholderRGB(std::nullopt));
}

struct CreditPlacementCase {
    const char* name;
    double pane, hud, full;
    SourceCreditPlacement expected;
};

class UnsplashCreditPlacement : public ::testing::TestWithParam<CreditPlacementCase> {};

TEST_P(UnsplashCreditPlacement, Chooses) {
    const auto& c = GetParam();
    EXPECT_EQ(sourceCreditPlacement(c.pane, c.hud, c.full), c.expected);
}

// A pane of 800 allows 800 - 24 = 776 above the bar, so 300 and 776 go there in full and 800 needs
// the short text. Beside a bar of 332, 226 still fits and 300 does not. A bar width of 0 leaves
// 500 - 24 = 476 in both places, so 477 skips the full text above and goes straight to the short
// one.
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashCreditPlacement,
    ::testing::Values(CreditPlacementCase{"beside", 800, 332, 200, SourceCreditPlacement::besideBar},
                      CreditPlacementCase{"exactly_the_room_beside", 800, 332, 226, SourceCreditPlacement::besideBar},
                      CreditPlacementCase{"above", 800, 332, 300, SourceCreditPlacement::aboveBar},
                      CreditPlacementCase{"exactly_the_room_above", 800, 332, 776, SourceCreditPlacement::aboveBar},
                      CreditPlacementCase{"short", 800, 332, 800, SourceCreditPlacement::aboveBarShort},
                      CreditPlacementCase{"unmeasured_bar", 500, 0, 476, SourceCreditPlacement::besideBar},
                      CreditPlacementCase{"unmeasured_bar_too_wide", 500, 0, 477, SourceCreditPlacement::aboveBarShort}),
    [](const auto& info) { return std::string(info.param.name); });

// Shortening changes only the text: both placements above the bar share one inset.
TEST(UnsplashCreditPlacement, InsetsFromTheBottom) {
    EXPECT_EQ(sourceCreditBottomInset(SourceCreditPlacement::besideBar), 12);
    EXPECT_EQ(sourceCreditBottomInset(SourceCreditPlacement::aboveBar), 58);
    EXPECT_EQ(sourceCreditBottomInset(SourceCreditPlacement::aboveBarShort), 58);
}

// Names are escaped, and a link is written only when its address belongs to the site passed as the
// second argument.
TEST(UnsplashCreditHTML, EscapesNamesAndLinksOnlyTheWebSite) {
    const std::optional<QUrl> web = QUrl("https://unsplash.com");
    const QUrl home("https://unsplash.com/?utm_source=pluff&utm_medium=referral");
    const CreditText credit = unsplashCreditText(QStringLiteral("<b>Eve</b> & co"), QUrl("https://unsplash.com/@eve"), home);
    const QString html = creditHTML(credit, web);
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt; &amp; co"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    // One link is for the photographer and one for Unsplash. The photographer's address came in
    // without a query and carries the referral items here, with the ampersand escaped for HTML.
    EXPECT_EQ(html.count(QStringLiteral("<a href=")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("https://unsplash.com/@eve?utm_source=pluff&amp;utm_medium=referral")));

    // Neither address passes: one has another scheme altogether, and the other names the right
    // host but with http where the site has https. The text must survive without its links.
    const CreditText hostile =
        unsplashShortCreditText(QStringLiteral("Mallory"), QUrl("javascript:alert(1)"), QUrl("http://unsplash.com/"));
    const QString plain = creditHTML(hostile, web);
    EXPECT_FALSE(plain.contains(QStringLiteral("<a"))) << plain.toStdString();
    EXPECT_EQ(plain, QStringLiteral("Mallory / Unsplash"));
    // With no site to compare against, even the good addresses are left as plain text.
    EXPECT_FALSE(creditHTML(credit, std::nullopt).contains(QStringLiteral("<a")));
}

// Zero drops the number from the title, and only one takes the singular.
TEST(UnsplashCounts, ChooseSingularAndPlural) {
    EXPECT_EQ(addPhotosTitle(0), QStringLiteral("Add Photos"));
    EXPECT_EQ(addPhotosTitle(1), QStringLiteral("Add 1 Photo"));
    EXPECT_EQ(addPhotosTitle(3), QStringLiteral("Add 3 Photos"));
    EXPECT_EQ(selectedCountText(3), QStringLiteral("3 Selected"));
    EXPECT_EQ(downloadingPhotosText(1), QStringLiteral("Downloading 1 Photo…"));
    EXPECT_EQ(downloadingPhotosText(5), QStringLiteral("Downloading 5 Photos…"));
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

// Dragging an unpicked photo must not carry the picks along, so x travels alone although five
// photos are picked.
TEST(UnsplashDrag, TakesTheSelectionOnlyWhenThePhotoIsPicked) {
    auto photo = [](const char* id) {
        UnsplashPhoto p;
        p.id = id;
        return p;
    };
    const std::vector<UnsplashPhoto> picked{photo("a"), photo("b"), photo("c"), photo("d"), photo("e")};
    const auto alone = unsplashDraggedPhotos(photo("x"), picked);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].id, "x");
    // Since b is picked, the whole selection goes: a, c, d, e keep their order and b moves to the
    // end.
    std::vector<std::string> ids;
    for (const auto& p : unsplashDraggedPhotos(photo("b"), picked)) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d", "e", "b"})) << "all five, the dragged one last";
}

} // namespace
} // namespace pluff
