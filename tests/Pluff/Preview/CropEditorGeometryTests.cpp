/*
 * Checks the arithmetic behind the crop editor with plain numbers and no window. The tests go from
 * the canvas layout and the turned picture, through hit areas and cursor sides, to drags, stored
 * crop values and captions. Crop rectangles and drag distances are fractions of the frame from 0
 * to 1, so a test of a shape has to multiply by the frame's pixel sides first. The tables of cases
 * add a name or the input to the message, which tells a failing row apart.
 */
#include "Pluff/Preview/CropEditorGeometry.h"

#include "PluffCore/Rotate/Straighten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pluff {
namespace {

using namespace CropEditorGeometry;

TEST(EditorCanvasLayout, FitsWithTheMarginAndNeverShowsSmallerThanFitted) {
    // With the margin of 48 taken from both sides, 596 × 496 leaves 500 × 400, so 1000 × 800
    // pixels fit at scale 0.5.
    const QRectF area(0, 0, 596, 496);
    struct Case {
        const char* name;
        QSizeF pixels;
        QRectF frame;
        std::optional<double> scale;
        QSizeF displayed;
    };
    // A width of 96 is used up by two margins of 48 and gives an empty size, as a zero side does.
    // A scale of 0.501 still counts as fitted, so the result is 500 × 400 and not 501 × 400.8.
    const Case cases[] = {
        {"zero side", {0, 100}, area, std::nullopt, {0, 0}},
        {"area within the margins", {100, 100}, QRectF(0, 0, 96, 500), std::nullopt, {0, 0}},
        {"fit", {1000, 800}, area, std::nullopt, {500, 400}},
        {"scale at fit + 0.001 stays fitted", {1000, 800}, area, 0.5 + 0.001, {500, 400}},
        {"scale below fit stays fitted", {1000, 800}, area, 0.25, {500, 400}},
        {"zoomed overflows", {1000, 800}, area, 2.0, {2000, 1600}},
    };
    for (const Case& c : cases) {
        const auto layout = EditorCanvasLayout::make(c.pixels, 48, c.frame, c.frame, c.scale, {0, 0});
        EXPECT_EQ(layout.displayed, c.displayed) << c.name;
    }
}

TEST(EditorCanvasLayout, TheVisibleRectangleHasANegativeOriginForASmallPicture) {
    // The frame lies 30 points below the extended area's top (a toolbar over the preview).
    const QRectF frame(0, 30, 600, 500);
    const QRectF extended(0, 0, 600, 530);
    // The room is 600 - 96 = 504 by 500 - 96 = 404, which allows scales of 0.504 and 0.505. The
    // smaller one wins, and the height becomes 800 × 0.504 = 403.2.
    const auto layout = EditorCanvasLayout::make({1000, 800}, 48, frame, extended, std::nullopt, {10, -5});
    EXPECT_NEAR(layout.fitted.width(), 504, 1e-9);
    EXPECT_NEAR(layout.fitted.height(), 403.2, 1e-9);
    EXPECT_EQ(layout.visible, QRectF(0, 30, 600, 500));
    EXPECT_NEAR(layout.origin.x(), 48 + 10, 1e-9);
    // Centring leaves (500 - 403.2) / 2 = 48.4 above the picture, counted from the frame's top at
    // 30; the pan is added last.
    EXPECT_NEAR(layout.origin.y(), 30 + 48.4 - 5, 1e-9);
    // The visible rectangle as seen from the picture's origin: 0 - 58 = -58 across and 30 - 73.4 =
    // -43.4 down.
    EXPECT_NEAR(layout.visibleInContent.x(), -58, 1e-9);
    EXPECT_NEAR(layout.visibleInContent.y(), -43.4, 1e-9);
    EXPECT_NEAR(layout.fitScale, 0.504, 1e-12);
}

// An angle is rounded to a tenth of a degree, halves away from zero, and held within 45 either
// way; anything not finite becomes 0.
TEST(EditorTurn, DrawsOnlyFiniteRoundedAnglesWithinFortyFive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double in; double out; };
    for (const Case c : {Case{0, 0}, {-0.0, 0}, {nan, 0}, {inf, 0}, {-0.04, 0}, {4, 4}, {2.35, 2.4}, {-2.35, -2.4},
                         {60, 45}, {-90, -45}}) {
        const double drawn = EditorTurn::drawnAngle(c.in);
        EXPECT_EQ(drawn, c.out) << c.in;
        // -0.0 == 0 holds, so the comparison above would let a negative zero through. The sign bit
        // shows it, as for -0.04, which rounds to zero from below.
        EXPECT_FALSE(std::signbit(drawn) && drawn == 0) << c.in;
    }
    EXPECT_EQ(EditorTurn::enlargement({300, 200}, nan), 1);
    EXPECT_EQ(EditorTurn::enlargement({300, 200}, -0.0), 1);
    EXPECT_EQ(EditorTurn::enlargement({0, 200}, 10), 1);
    EXPECT_NEAR(EditorTurn::enlargement({300, 200}, 4), 1 / Straighten::trimScale({300, 200}, 4), 1e-12);
    // A very elongated picture at a large angle: the trim scale is floored at 0.01.
    EXPECT_EQ(EditorTurn::enlargement({100000, 1}, 45), 100);
    EXPECT_EQ(EditorTurn::uprightBox({300, 200}, 90), QSizeF(200, 300));
    EXPECT_EQ(EditorTurn::uprightBox({300, 200}, -180), QSizeF(300, 200));
}

// An arm is a quarter of the shorter side, held between the limits: 40 × 60 gives 40 / 4 = 10,
// while 4 × 4 would give 1 and is raised to 2.
TEST(CropFrameMarks, CornerArmsStayBetweenTwoAndEighteenPoints) {
    EXPECT_EQ(CropFrameMarks::armLength({0, 0, 8, 200}), 2);
    EXPECT_EQ(CropFrameMarks::armLength({0, 0, 4, 4}), 2);
    EXPECT_EQ(CropFrameMarks::armLength({0, 0, 40, 60}), 10);
    EXPECT_EQ(CropFrameMarks::armLength({0, 0, 72, 72}), 18);
    EXPECT_EQ(CropFrameMarks::armLength({0, 0, 500, 300}), 18);
}

// What counts is how far the point lies beyond each side, negative when inside. For (230, 270)
// that is 30 past the right and 70 past the bottom, so the bottom wins. At the centre all four
// distances are -50.
TEST(EditorCursorSide, TheFarthestSideWinsAndTiesGoRightLeftBottomTop) {
    const QRectF r(100, 100, 100, 100);
    struct Case { QPointF p; EditorCursorSide side; };
    for (const Case c : {Case{{250, 150}, EditorCursorSide::right}, {{50, 150}, EditorCursorSide::left},
                         {{150, 260}, EditorCursorSide::bottom}, {{150, 40}, EditorCursorSide::top},
                         {{250, 250}, EditorCursorSide::right},    // right and bottom tie
                         {{50, 50}, EditorCursorSide::left},       // left and top tie
                         {{150, 150}, EditorCursorSide::right},    // the centre: all tie
                         {{230, 270}, EditorCursorSide::bottom}}) {
        EXPECT_EQ(editorCursorSide(c.p, r), c.side) << c.p.x() << "," << c.p.y();
    }
}

TEST(CropEditorGeometry, HandlesReachFourPointsOutAndCornersOverlapSides) {
    const QRectF r(10, 20, 200, 100);
    // A corner's area reaches 4 points out and 22 in: from 10 - 4 = 6 to 10 + 22 = 32.
    EXPECT_EQ(cornerHitRect(Corner::topLeft, r), QRectF(6, 16, 26, 26));
    EXPECT_EQ(cornerHitRect(Corner::bottomRight, r), QRectF(188, 98, 26, 26));
    // A side takes what lies between its two corner areas, 200 - 2 × 22 = 156 long, and reaches 4
    // out and 18 in.
    EXPECT_EQ(sideHitRect(Side::top, r), QRectF(32, 16, 156, 22));
    EXPECT_EQ(sideHitRect(Side::right, r), QRectF(192, 42, 22, 56));
    // A small frame: sides at least 20 points long, overlapping the corners.
    const QRectF small(0, 0, 30, 30);
    EXPECT_EQ(sideHitRect(Side::left, small).height(), 20);
    EXPECT_TRUE(sideHitRect(Side::left, small).intersects(cornerHitRect(Corner::topLeft, small)));
    // The zone is 460 × 58 at the bottom centre of the area, whose own origin counts: the middle
    // is -50 + 500 = 450 and the bottom -40 + 600 = 560.
    EXPECT_EQ(floatingControlsZone(QRectF(-50, -40, 1000, 600)), QRectF(220, 502, 460, 58));
}

void expectRect(const Rect& r, Rect expected, const char* name) {
    EXPECT_NEAR(r.minX(), expected.minX(), 1e-9) << name;
    EXPECT_NEAR(r.minY(), expected.minY(), 1e-9) << name;
    EXPECT_NEAR(r.width(), expected.width(), 1e-9) << name;
    EXPECT_NEAR(r.height(), expected.height(), 1e-9) << name;
}

TEST(CropEditorGeometry, FreeDragsKeepTheMinimumAndStayInTheFrame) {
    const Rect s(0.2, 0.2, 0.6, 0.6);
    const Size frame{3000, 2000};
    struct Case { const char* name; Rect result; Rect expected; };
    // The start runs from 0.2 to 0.8 both ways. A corner may cross its anchor and flip the
    // rectangle: 0.8 - 0.9 is held at 0 and 0.8 - 0.7 is 0.1, so it spans 0 to 0.2 by 0.1 to 0.2.
    // A side cannot cross: the left one stops at 0.8 - 0.02 = 0.78. With the anchor on the frame's
    // edge the least size grows inwards, from 0.98.
    const Case cases[] = {
        {"corner grows", draggedCorner(Corner::bottomRight, s, 0.1, 0.1, std::nullopt, frame), Rect(0.2, 0.2, 0.7, 0.7)},
        {"corner past the edge", draggedCorner(Corner::topLeft, s, -1, -1, std::nullopt, frame), Rect(0, 0, 0.8, 0.8)},
        {"corner crossing over", draggedCorner(Corner::bottomRight, s, -0.9, -0.7, std::nullopt, frame),
         Rect(0, 0.1, 0.2, 0.1)},
        {"corner onto the anchor", draggedCorner(Corner::bottomRight, s, -0.595, -0.6, std::nullopt, frame),
         Rect(0.2, 0.2, 0.02, 0.02)},
        {"corner onto an anchor at the edge", draggedCorner(Corner::topLeft, Rect(0.5, 0.5, 0.5, 0.5), 0.49, 0.5,
                                                            std::nullopt, frame),
         Rect(0.98, 0.98, 0.02, 0.02)},
        {"side past the other", draggedSide(Side::left, s, 0.9, 0, std::nullopt, frame), Rect(0.78, 0.2, 0.02, 0.6)},
        {"side out of the frame", draggedSide(Side::bottom, s, 0, 0.5, std::nullopt, frame), Rect(0.2, 0.2, 0.6, 0.8)},
        {"top side up", draggedSide(Side::top, s, 0, -0.5, std::nullopt, frame), Rect(0.2, 0, 0.6, 0.8)},
    };
    for (const Case& c : cases) {
        expectRect(c.result, c.expected, c.name);
        EXPECT_GE(c.result.width(), 0.02 - 1e-12) << c.name;
        EXPECT_GE(c.result.minX(), 0) << c.name;
        EXPECT_LE(c.result.maxX(), 1 + 1e-12) << c.name;
        EXPECT_LE(c.result.maxY(), 1 + 1e-12) << c.name;
    }
}

TEST(CropEditorGeometry, FixedRatioDragsKeepTheAspectAndAMinimumWidth) {
    const Size frame{3000, 2000};
    const double aspect = 1.5;  // the frame's own shape: k = 1
    const Rect s(0.25, 0.25, 0.5, 0.5);
    // Fractions of a 3000 × 2000 frame are not square units, so both sides go back to pixels
    // before they are divided.
    const auto pixelAspect = [&](const Rect& r) { return r.width() * frame.width / (r.height() * frame.height); };

    // The corner goes from 0.75 to 0.15 across, past its anchor at 0.25, so the ratio and the
    // least width of 0.05 have to hold through a crossing.
    const Rect corner = draggedCorner(Corner::bottomRight, s, -0.6, -0.1, aspect, frame);
    EXPECT_NEAR(pixelAspect(corner), aspect, 1e-9);
    EXPECT_GE(corner.width(), 0.05 - 1e-12);

    const Rect right = draggedSide(Side::right, s, 0.1, 0, aspect, frame);
    expectRect(right, Rect(0.25, 0.2, 0.6, 0.6), "right keeps the vertical centre");
    const Rect tiny = draggedSide(Side::right, s, -1, 0, aspect, frame);
    expectRect(tiny, Rect(0.25, 0.475, 0.05, 0.05), "right shrinks to 0.05");
    // Near the bottom edge the frame is pushed back inside.
    const Rect low(0.1, 0.6, 0.4, 0.4);
    // A height of 0.7 about the middle at 0.8 would run from 0.45 to 1.15, so the rectangle moves
    // up until it ends at 1.
    const Rect pushed = draggedSide(Side::right, low, 0.3, 0, aspect, frame);
    expectRect(pushed, Rect(0.1, 0.3, 0.7, 0.7), "pushed back inside");
    // The bottom side stays at 0.75, which leaves a height of at most 0.75. The width follows and
    // is centred: 0.5 - 0.375 = 0.125.
    const Rect top = draggedSide(Side::top, s, 0, -0.5, aspect, frame);
    expectRect(top, Rect(0.125, 0, 0.75, 0.75), "top limited by the room");
    // Without a usable ratio or frame size no shape can be worked out, and the rectangle comes
    // back unchanged.
    EXPECT_EQ(draggedSide(Side::top, s, 0, -0.5, 0.0, frame), s);
    EXPECT_EQ(draggedSide(Side::top, s, 0, -0.5, aspect, Size{0, 0}), s);
}

TEST(CropEditorGeometry, AMoveStopsAtTheEdges) {
    const Rect s(0.2, 0.3, 0.5, 0.4);
    expectRect(moved(s, 0.1, 0.1), Rect(0.3, 0.4, 0.5, 0.4), "inside");
    // A move keeps the size, so the left edge can go no further than 1 - 0.5 = 0.5.
    expectRect(moved(s, 2, -2), Rect(0.5, 0, 0.5, 0.4), "past the corner");
}

TEST(CropEditorGeometry, StraighteningDragsTurnWithThePointer) {
    const QPointF c(100, 100);
    // Bearings are in degrees, 0 to the right of the centre and growing clockwise, as y runs
    // downwards.
    const double start = bearing({200, 100}, c);
    EXPECT_EQ(start, 0);
    // A full turn back to the start returns the start angle, whatever the sequence in between.
    double base = 3.2;
    double angle = base;
    // Each angle comes from the same base and start and not from the previous result, so clamping
    // on the way leaves no trace.
    for (const QPointF p : {QPointF(100, 200), QPointF(0, 100), QPointF(100, 0), QPointF(200, 100)})
        angle = tiltAngle(base, start, bearing(p, c));
    EXPECT_EQ(angle, 3.2);
    EXPECT_EQ(tiltAngle(0, start, bearing({100, 200}, c)), 45);  // a quarter turn clockwise, clamped
    EXPECT_EQ(tiltAngle(0, start, bearing({100, 0}, c)), -45);
    EXPECT_EQ(tiltAngle(0, 0, 2.349), 2.3);
    EXPECT_EQ(tiltAngle(0.04, 0, -0.08), 0);
    EXPECT_FALSE(std::signbit(tiltAngle(0.04, 0, -0.08)));
}

TEST(CropEditorGeometry, TheStoredAspectOfAFreeCropIsTheDrawnShape) {
    CropParams crop;
    crop.enabled = true;
    crop.ratio = "free";
    // 0.5 × 3000 = 1500 by 0.25 × 2000 = 500 pixels gives 3.
    EXPECT_NEAR(*storedAspect(crop, Rect(0, 0, 0.5, 0.25), {3000, 2000}), 3.0, 1e-12);
    crop.ratio = "16:9";
    crop.matchOrientation = false;
    EXPECT_NEAR(*storedAspect(crop, Rect(0, 0, 0.5, 0.25), {3000, 2000}), 16.0 / 9, 1e-12);
    crop.customWidth = 0;
    crop.ratio = "custom";
    EXPECT_FALSE(storedAspect(crop, Rect(0, 0, 0.5, 0.25), {3000, 2000}));
}

TEST(CropEditorEdits, SwitchingTheCropOnAndTheRotationForAHandAngle) {
    ProcessParams settings;
    settings.crop.ratio = "original";
    settings.bypassed = {"crop", "rotate"};
    // The result is a changed copy and `settings` stays as it was. Just the crop's own bypass is
    // lifted.
    const auto on = CropEditorEdits::enablingCrop(settings);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->crop.enabled);
    EXPECT_EQ(on->crop.ratio, "custom");
    EXPECT_EQ(on->bypassed, SectionIDs{"rotate"});
    // A custom term of 0 stays without a shape: nothing is switched on.
    settings.crop.customWidth = 0;
    EXPECT_FALSE(CropEditorEdits::enablingCrop(settings));

    const ProcessParams rotated = CropEditorEdits::enablingRotate(settings);
    EXPECT_TRUE(rotated.rotate.enabled);
    EXPECT_FALSE(rotated.rotate.automatic);
    EXPECT_FALSE(rotated.rotate.straighten);
    EXPECT_EQ(rotated.bypassed, SectionIDs{"crop"});
    ProcessParams enabled;
    enabled.rotate = {true, true, true, 90};
    // Rotation that is already on keeps its values, `automatic` and `straighten` included.
    EXPECT_EQ(CropEditorEdits::enablingRotate(enabled).rotate, enabled.rotate);
}

TEST(CropRatioTexts, TitlesOfTheRatioMenu) {
    CropParams crop;
    struct Case { const char* ratio; int w; int h; const char* title; };
    // The custom terms show up for "custom" alone, even with a 0. A key without a title of its
    // own, such as "original", comes back as it is.
    for (const Case c : {Case{"custom", 3, 2, "Custom 3:2"}, {"custom", 0, 2, "Custom 0:2"},
                         {"instagram.portrait", 3, 2, "Instagram Portrait · 4:5"}, {"free", 3, 2, "Free"},
                         {"16:9", 3, 2, "16:9"}, {"original", 3, 2, "original"}, {"nonsense", 3, 2, "nonsense"}}) {
        crop.ratio = c.ratio;
        crop.customWidth = c.w;
        crop.customHeight = c.h;
        EXPECT_EQ(CropRatioTexts::menuTitle(crop), QString::fromUtf8(c.title)) << c.ratio;
    }
    EXPECT_EQ(CropRatioTexts::socialEntry(*CropRatios::social("x.post")), QStringLiteral("Post — 16:9 · 1600×900"));
}

TEST(CropHUDTexts, AngleAndSizeCaptions) {
    EXPECT_EQ(CropHUDTexts::angleText(-2.34, QLocale::c()), QStringLiteral("-2.3°"));
    EXPECT_EQ(CropHUDTexts::angleText(0.04, QLocale::c()), QStringLiteral("0.0°"));
    EXPECT_EQ(CropHUDTexts::angleText(-0.0, QLocale::c()), QStringLiteral("0.0°"));
    EXPECT_EQ(CropHUDTexts::angleText(3, QLocale(QLocale::German)), QStringLiteral("3,0°"));

    CropParams crop;
    const PixelSize size{3000, 2000};
    EXPECT_EQ(CropHUDTexts::sizeCaption(std::nullopt, 0, 0, crop, std::nullopt), QString());
    EXPECT_EQ(CropHUDTexts::sizeCaption(size, 0, 0, crop, std::nullopt), QStringLiteral("3000×2000"));
    EXPECT_EQ(CropHUDTexts::sizeCaption(size, 90, 0, crop, std::nullopt), QStringLiteral("2000×3000"));
    crop.enabled = true;
    // A crop that is on but has no rectangle yet gives an empty caption, not the full frame's
    // size.
    EXPECT_EQ(CropHUDTexts::sizeCaption(size, 0, 0, crop, std::nullopt), QString());
    EXPECT_EQ(CropHUDTexts::sizeCaption(size, 0, 0, crop, Rect(0, 0, 0.5, 0.5)), QStringLiteral("1500×1000"));
    crop.ratio = "instagram.portrait";
    // 0.4 × 3000 = 1200 by 0.75 × 2000 = 1500 is the crop; the exported size follows the arrow.
    EXPECT_EQ(CropHUDTexts::sizeCaption(size, 0, 0, crop, Rect(0, 0, 0.4, 0.75)),
              QStringLiteral("1200×1500 → 1080×1350"));
}

} // namespace
} // namespace pluff
