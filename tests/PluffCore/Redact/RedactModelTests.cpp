/*
 * Covers the stored form of marks and the rules that turn settings into marks to draw. The JSON
 * tests fix key order, which broken values fall back to a default and which ones fail. The
 * parameter tests follow the path from an analysis through activeDetections and regions to
 * resolved, where hand-drawn marks and detections become marks relative to a crop. The switch for
 * blur and pixelation is shared by the whole process, so the test that turns it on must turn it
 * off again.
 */
#include "PluffCore/Redact/RedactParams.h"
#include "PluffCore/Redact/RedactStyleSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace pluff;

namespace {

const double pi = std::numbers::pi;

// The checks are non-fatal, so a failure reports each component that is off. The tolerance is
// absolute, in fractions of the image.
void expectRectNear(const Rect& a, const Rect& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tolerance);
    EXPECT_NEAR(a.origin.y, b.origin.y, tolerance);
    EXPECT_NEAR(a.size.width, b.size.width, tolerance);
    EXPECT_NEAR(a.size.height, b.size.height, tolerance);
}

// The id is left as constructed. Later tests dismiss and style detections by id, so they depend on
// each one made here having a different id.
RedactDetection detection(RedactDetection::Kind kind, Rect rect, double angle = 0) {
    RedactDetection d;
    d.kind = kind;
    d.rect = rect;
    d.angle = angle;
    return d;
}

// Style and shape stay unset, which means that the mark follows the general settings and leaves
// both keys out of its JSON.
RedactRegion region(Rect rect, double angle = 0) {
    RedactRegion r;
    r.rect = rect;
    r.angle = angle;
    return r;
}

// MARK: Appearance

TEST(RedactAppearance, JsonWritesKeysInOrderWithoutShape) {
    RedactAppearance a;
    a.shape = RedactShape::ellipse;
    a.color = Color::rgba(1, 0, 0, 1);
    Json j = a;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"style", "color", "colorVersion", "amount"}));
    // The version tells a deliberately chosen black from the black of older data, which the
    // decoding cases below read as the default colour.
    EXPECT_EQ(j["colorVersion"], 2);
    RedactAppearance back = j.get<RedactAppearance>();
    EXPECT_EQ(back.shape, RedactShape::rounded) << "the shape is not stored";
    // The shape comes back as the default, so it is put back by hand to show that the other values
    // survived.
    back.shape = RedactShape::ellipse;
    EXPECT_EQ(back, a);
}

struct AppearanceCase {
    const char* name;
    const char* json;
    RedactStyle style;
    Color color;
    double amount;
};
class AppearanceDecoding : public ::testing::TestWithParam<AppearanceCase> {};
TEST_P(AppearanceDecoding, ReadsLegacyAndCurrentForms) {
    // The shape is checked in each case too: none of the inputs names one, so it must be the
    // default.
    auto a = parseJson(GetParam().json).get<RedactAppearance>();
    EXPECT_EQ(a.style, GetParam().style);
    EXPECT_EQ(a.color, GetParam().color);
    EXPECT_DOUBLE_EQ(a.amount, GetParam().amount);
    EXPECT_EQ(a.shape, RedactShape::rounded);
}
const Color black = Color::rgba(0, 0, 0, 1);
const Color orange = RedactAppearance::defaultColor;
// Opaque black without a readable version of 2 is taken as the old default and becomes orange. A
// version written as the string "2" counts as unreadable, so it falls under the same rule.
// Half-transparent black and other colours are kept as they are. An unknown or wrongly typed style
// falls back to solid without spoiling the amount beside it.
INSTANTIATE_TEST_SUITE_P(Redact, AppearanceDecoding, ::testing::Values(
    AppearanceCase{"empty_gives_defaults", "{}", RedactStyle::solid, orange, 0.5},
    AppearanceCase{"legacy_black_is_default", R"({"color":"0 0 0 1"})", RedactStyle::solid, orange, 0.5},
    AppearanceCase{"legacy_version_one_black_is_default", R"({"color":"0 0 0 1","colorVersion":1})", RedactStyle::solid, orange, 0.5},
    AppearanceCase{"unreadable_version_black_is_default", R"({"color":"0 0 0 1","colorVersion":"2"})", RedactStyle::solid, orange, 0.5},
    AppearanceCase{"version_two_black_is_black", R"({"color":"0 0 0 1","colorVersion":2})", RedactStyle::solid, black, 0.5},
    AppearanceCase{"legacy_other_colour_kept", R"({"color":"0 0 1 1"})", RedactStyle::solid, Color::rgba(0, 0, 1, 1), 0.5},
    AppearanceCase{"legacy_transparent_black_kept", R"({"color":"0 0 0 0.5"})", RedactStyle::solid, Color::rgba(0, 0, 0, 0.5), 0.5},
    AppearanceCase{"unknown_style_is_solid", R"({"style":"sparkle"})", RedactStyle::solid, orange, 0.5},
    AppearanceCase{"wrong_typed_style_is_solid", R"({"style":3,"amount":0.25})", RedactStyle::solid, orange, 0.25},
    AppearanceCase{"stored_style_kept", R"({"style":"pixelate","amount":1})", RedactStyle::pixelate, orange, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the style, amount and colour have no fallback for a wrong type. A colour must be a string
// of four numbers, so an array is refused, and so is a document that is not an object.
TEST(RedactAppearance, WrongTypesFail) {
    EXPECT_THROW(parseJson(R"({"amount":"0.5"})").get<RedactAppearance>(), Error);
    EXPECT_THROW(parseJson(R"({"color":[1,0,0,1]})").get<RedactAppearance>(), Error);
    EXPECT_THROW(parseJson(R"([])").get<RedactAppearance>(), Error);
}

TEST(RedactAppearance, OnlySolidIsOffered) {
    EXPECT_EQ(availableRedactStyles(), std::vector<RedactStyle>{RedactStyle::solid});
}

// MARK: Regions, detections, analysis

TEST(RedactRegion, QuarterTurns) {
    // For 90 degrees the new x is 1 − 0.2 − 0.4 = 0.4, the new y is the old x of 0.1, and width
    // and height swap. That is a clockwise turn with a top-left origin.
    RedactRegion r = region({0.1, 0.2, 0.3, 0.4}, 0.25);
    r.style = RedactStyle::blur;
    RedactRegion turned = r.rotated(90);
    expectRectNear(turned.rect, {0.4, 0.1, 0.4, 0.3});
    EXPECT_EQ(turned.id, r.id);
    // The mark's own angle stays, because the turn is expressed wholly by moving the box and
    // swapping its sides.
    EXPECT_EQ(turned.angle, r.angle);
    EXPECT_EQ(turned.style, r.style);
    // Turns are taken modulo 360, so 450 equals 90 and -90 equals 270, down to identical values.
    EXPECT_EQ(r.rotated(450), turned);
    EXPECT_EQ(r.rotated(-90), r.rotated(270));
    expectRectNear(r.rotated(180).rect, {0.6, 0.4, 0.3, 0.4});
    RedactRegion back = r.rotated(90).rotated(90).rotated(90).rotated(90);
    expectRectNear(back.rect, r.rect, 1e-12);
}

TEST(RedactRegion, StraighteningThereAndBack) {
    RedactRegion r = region({0.6, 0.15, 0.2, 0.1}, 0.1);
    Size size{4000, 3000};
    // The arguments are the old and new straightening angles in degrees, while the mark's angle is
    // in radians; the difference of 7.5 degrees adds about 0.131. Going back needs the same image
    // size and the two angles exchanged.
    RedactRegion there = r.straightened(0, 7.5, size);
    EXPECT_NEAR(there.angle, 0.1 + 7.5 * pi / 180, 1e-12);
    RedactRegion back = there.straightened(7.5, 0, size);
    expectRectNear(back.rect, r.rect, 1e-9);
    EXPECT_NEAR(back.angle, r.angle, 1e-12);
    // The mark keeps its size in pixels, and the 7.5° frame of 4000 × 3000 is smaller.
    EXPECT_GT(there.rect.width(), r.rect.width());
    EXPECT_GT(there.rect.height(), r.rect.height());
}

TEST(RedactRegion, StraighteningRules) {
    RedactRegion r = region({0.6, 0.15, 0.2, 0.1});
    // Angles are compared after rounding to a tenth of a degree, so this change is none and the
    // mark comes back exactly equal.
    EXPECT_EQ(r.straightened(5, 5.04, {4000, 3000}), r) << "both read as 5.0";
    // Straightening is limited to 45 degrees, so asking for 50 gives the same mark.
    EXPECT_EQ(r.straightened(0, 50, {4000, 3000}), r.straightened(0, 45, {4000, 3000}));
    EXPECT_EQ(r.straightened(0, 5, {0, 3000}), r) << "no usable size";
    // The centre turns about the frame centre: a centred mark stays centred.
    RedactRegion centred = region({0.45, 0.45, 0.1, 0.1});
    RedactRegion s = centred.straightened(0, 10, {1000, 1000});
    EXPECT_NEAR(s.rect.midX(), 0.5, 1e-12);
    EXPECT_NEAR(s.rect.midY(), 0.5, 1e-12);
}

TEST(RedactRegion, JsonForm) {
    RedactRegion r = region({0.1, 0.2, 0.3, 0.4}, 0.5);
    Json plain = r;
    EXPECT_FALSE(plain.contains("style"));
    EXPECT_FALSE(plain.contains("shape"));
    r.style = RedactStyle::pixelate;
    r.shape = RedactShape::ellipse;
    Json j = r;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "rect", "angle", "style", "shape"}));
    // A rectangle is stored as two pairs, origin and then size.
    EXPECT_EQ(j["rect"], parseJson("[[0.1,0.2],[0.3,0.4]]"));
    EXPECT_EQ(j.get<RedactRegion>(), r);
    // 36 characters is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(j["id"].get<std::string>().size(), 36u);

    // An unreadable style or shape is treated as unset, so the mark falls back to the general
    // settings. The rectangle, angle and id are strict, as the throwing cases below show: a mark
    // in the wrong place would be worse than an error.
    auto lenient = parseJson(R"({"rect":[[0,0],[1,1]],"style":"sparkle","shape":7})").get<RedactRegion>();
    EXPECT_EQ(lenient.style, std::nullopt);
    EXPECT_EQ(lenient.shape, std::nullopt);
    EXPECT_EQ(lenient.angle, 0);
    auto other = parseJson(R"({"rect":[[0,0],[1,1]]})").get<RedactRegion>();
    EXPECT_NE(lenient.id, other.id) << "each decoding without an id makes a new one";

    EXPECT_THROW(parseJson(R"({})").get<RedactRegion>(), Error);
    EXPECT_THROW(parseJson(R"({"rect":[[0,0],[1,1]],"angle":"x"})").get<RedactRegion>(), Error);
    EXPECT_THROW(parseJson(R"({"rect":[[0,0],[1,1]],"id":5})").get<RedactRegion>(), Error);
    EXPECT_THROW(parseJson(R"({"rect":[[0,0],["a",1]]})").get<RedactRegion>(), Error);
}

TEST(RedactDetection, JsonForm) {
    RedactAnalysis a{{detection(RedactDetection::Kind::writtenCode, {0.1, 0.1, 0.2, 0.05}, 0.3),
                      detection(RedactDetection::Kind::face, {0.5, 0.5, 0.2, 0.2})},
                     1.5};
    Json j = a;
    EXPECT_EQ(j["detections"][0]["kind"], "writtenCode");
    EXPECT_EQ(j.get<RedactAnalysis>(), a);
    // The aspect may be missing and then reads as 1, but the list of detections is required.
    EXPECT_EQ(parseJson(R"({"detections":[]})").get<RedactAnalysis>().aspect, 1);
    EXPECT_THROW(parseJson(R"({"aspect":2})").get<RedactAnalysis>(), Error);
    // An unknown kind fails, unlike an unknown style, which falls back. Kind and rectangle are
    // both needed; id and angle may be left out.
    EXPECT_THROW(parseJson(R"({"kind":"tattoo","rect":[[0,0],[1,1]]})").get<RedactDetection>(), Error);
    EXPECT_THROW(parseJson(R"({"kind":"face"})").get<RedactDetection>(), Error);
    EXPECT_NO_THROW(parseJson(R"({"kind":"face","rect":[[0,0],[1,1]]})").get<RedactDetection>());
}

// A highlight leaves the content readable, so highlights alone do not count. One hiding mark in
// the list is enough, and an empty list hides nothing.
TEST(ResolvedRedaction, HidesContent) {
    ResolvedRedaction highlight{{0, 0, 1, 1}, 0, {}};
    highlight.appearance.style = RedactStyle::highlight;
    ResolvedRedaction solid{{0, 0, 1, 1}, 0, {}};
    EXPECT_FALSE(hidesContent({}));
    EXPECT_FALSE(hidesContent({highlight, highlight}));
    EXPECT_TRUE(hidesContent({highlight, solid}));
}

// MARK: Parameters

TEST(RedactParams, JsonRoundTripAndKeyOrder) {
    RedactParams p;
    p.mode = RedactMode::highlight;
    p.appearance.amount = 0.8;
    p.highlightColor = Color::rgba(0.5, 0.25, 1, 1);
    p.strokeWidth = 0.5;
    // Sets switches away from their defaults so that the round trip would notice a key that is
    // written but not read back.
    p.detectCodes = p.detectNames = p.detectAllText = true;
    Json j = p;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "mode", "appearance", "highlightColor", "strokeWidth",
                                              "detectFaces", "detectCodes", "detectNames", "detectEmails",
                                              "detectCodesText", "detectAllText"}));
    EXPECT_EQ(j.get<RedactParams>(), p);
    EXPECT_EQ(parseJson("{}").get<RedactParams>(), RedactParams());
    EXPECT_DOUBLE_EQ(parseJson(R"({"strokeWidth":0.5})").get<RedactParams>().strokeWidth, 0.5) << "not clamped";
}

TEST(RedactParams, DisabledReadsAsHandDrawnOnly) {
    // Faces and text are requested here by both the current and the older key, and still all six
    // switches come back off. The flag itself reads as true, because parameters that are not
    // enabled yield no regions at all, hand-drawn ones included, as a later test shows.
    auto p = parseJson(R"({"enabled":false,"detectFaces":true,"detectAllText":true,"detectText":"all"})").get<RedactParams>();
    EXPECT_TRUE(p.enabled);
    EXPECT_FALSE(p.detectFaces || p.detectCodes || p.detectNames || p.detectEmails || p.detectCodesText || p.detectAllText);
}

struct DecodeCase {
    const char* name;
    const char* json;
    // When set, the test stops after the expected exception, so the remaining fields of the row
    // have no effect.
    bool throws;
    bool emails;
    bool allText;
    RedactMode mode;
};
class ParamsDecoding : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(ParamsDecoding, StrictAndLenientKeys) {
    const auto& c = GetParam();
    if (c.throws) {
        EXPECT_THROW(parseJson(c.json).get<RedactParams>(), Error);
        return;
    }
    auto p = parseJson(c.json).get<RedactParams>();
    EXPECT_EQ(p.detectEmails, c.emails);
    EXPECT_EQ(p.detectAllText, c.allText);
    EXPECT_EQ(p.mode, c.mode);
    // The older text key is only read: its meaning moves into the newer switches and it is not
    // written again.
    EXPECT_FALSE(Json(p).contains("detectText"));
}
// "sensitive" maps to the e-mail switch and "all" to the switch for all text; other values of the
// old key switch nothing on. A broken appearance is replaced by the default here, although
// decoding it alone throws, and the keys beside it still count. A wrong type for enabled, a
// colour, the stroke width or a switch makes the whole decoding fail.
INSTANTIATE_TEST_SUITE_P(Redact, ParamsDecoding, ::testing::Values(
    DecodeCase{"legacy_sensitive", R"({"detectText":"sensitive"})", false, true, false, RedactMode::redact},
    DecodeCase{"legacy_all", R"({"detectText":"all"})", false, false, true, RedactMode::redact},
    DecodeCase{"legacy_other_text", R"({"detectText":"some"})", false, false, false, RedactMode::redact},
    DecodeCase{"legacy_wrong_type", R"({"detectText":1})", false, false, false, RedactMode::redact},
    DecodeCase{"unknown_mode_is_redact", R"({"mode":"marker"})", false, false, false, RedactMode::redact},
    DecodeCase{"highlight_mode", R"({"mode":"highlight"})", false, false, false, RedactMode::highlight},
    DecodeCase{"broken_appearance_is_default", R"({"appearance":{"amount":"x"},"detectEmails":true})", false, true, false, RedactMode::redact},
    DecodeCase{"enabled_wrong_type", R"({"enabled":"yes"})", true, false, false, RedactMode::redact},
    DecodeCase{"colour_wrong_type", R"({"highlightColor":1})", true, false, false, RedactMode::redact},
    DecodeCase{"stroke_wrong_type", R"({"strokeWidth":"wide"})", true, false, false, RedactMode::redact},
    DecodeCase{"switch_wrong_type", R"({"detectNames":1})", true, false, false, RedactMode::redact}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactParams, FacesNeverActiveWhileUnsupported) {
    RedactParams p;
    // The stored switch may be on, yet findsFaces and detects stay false, so face detections in an
    // analysis are dropped. Turning on codes must not let them through either.
    p.detectFaces = true;
    EXPECT_FALSE(p.findsFaces());
    EXPECT_FALSE(p.detects());
    RedactAnalysis a{{detection(RedactDetection::Kind::face, {0.2, 0.2, 0.2, 0.2})}, 1};
    EXPECT_TRUE(p.activeDetections(a).empty());
    p.detectCodes = true;
    EXPECT_TRUE(p.activeDetections(a).empty());
}

TEST(RedactParams, SensitiveItemsInsideCoveredLinesAreLeftToTheLine) {
    RedactParams p;
    p.detectEmails = true;
    auto line = detection(RedactDetection::Kind::text, {0.1, 0.1, 0.6, 0.05});
    // Its centre at (0.4, 0.125) lies inside the line, which spans 0.1 to 0.7 across and 0.1 to
    // 0.15 down. The other address is centred at 0.525 down and lies well clear.
    auto email = detection(RedactDetection::Kind::email, {0.3, 0.1, 0.2, 0.05});
    auto outside = detection(RedactDetection::Kind::email, {0.3, 0.5, 0.2, 0.05});
    RedactAnalysis a{{line, email, outside}, 1.5};
    // The line itself is left out while all text is off, so it covers nothing and both addresses
    // need marks of their own.
    EXPECT_EQ(p.activeDetections(a), (std::vector<RedactDetection>{email, outside})) << "lines not covered";
    p.detectAllText = true;
    EXPECT_EQ(p.activeDetections(a), (std::vector<RedactDetection>{line, outside}));

    // Turned line: a centre inside the turned box counts, measured without distortion.
    auto turned = detection(RedactDetection::Kind::text, {0.2, 0.45, 0.4, 0.1}, pi / 4);
    // The centre is (0.06, 0.085) from the line's centre. Turned back by 45 degrees that is about
    // 0.103 along and 0.018 across, within the half sizes of 0.2 and 0.05. An upright check would
    // miss it, as 0.585 is below the untouched box's edge at 0.55.
    auto onLine = detection(RedactDetection::Kind::name, {0.45, 0.575, 0.02, 0.02});
    auto offLine = detection(RedactDetection::Kind::name, {0.25, 0.575, 0.02, 0.02});
    p.detectNames = true;
    RedactAnalysis b{{turned, onLine, offLine}, 1};
    EXPECT_EQ(p.activeDetections(b), (std::vector<RedactDetection>{turned, offLine}));
    EXPECT_TRUE(p.activeDetections(std::nullopt).empty());
}

TEST(RedactParams, RegionOfADetection) {
    RedactParams p;
    auto face = detection(RedactDetection::Kind::face, {0.0, 0.4, 0.2, 0.1});
    RedactRegion r = p.region(face, {1000, 500}, RedactStyle::pixelate);
    // Padding: 0.1 × min(200, 50) = 5 px on every side; clipped at the left edge.
    expectRectNear(r.rect, {0, 0.39, 0.205, 0.12});
    // The mark takes over the detection's id, which lets dismissals, styles and hand-made
    // replacements refer to it.
    EXPECT_EQ(r.id, face.id);
    EXPECT_EQ(r.shape, RedactShape::ellipse);
    EXPECT_EQ(r.style, RedactStyle::pixelate);

    auto turned = detection(RedactDetection::Kind::code, {0.0, 0.4, 0.2, 0.1}, 0.5);
    RedactRegion t = p.region(turned, {1000, 500}, std::nullopt);
    // A turned mark keeps its padding past the edge, giving x = -0.005. Clipping would move its
    // centre, and with it the whole turned box.
    expectRectNear(t.rect, {-0.005, 0.39, 0.21, 0.12});
    EXPECT_EQ(t.shape, std::nullopt);
    EXPECT_EQ(t.angle, 0.5);
}

TEST(RedactParams, RegionsOrderAndDismissal) {
    RedactParams p;
    p.detectCodes = true;
    auto a = detection(RedactDetection::Kind::code, {0.1, 0.1, 0.1, 0.1});
    auto b = detection(RedactDetection::Kind::code, {0.5, 0.5, 0.1, 0.1});
    auto c = detection(RedactDetection::Kind::code, {0.7, 0.7, 0.1, 0.1});
    RedactRegion own = region({0.2, 0.2, 0.2, 0.2});
    // Hand-drawn marks come first, then the detections in the order of the analysis. The arguments
    // after the analysis are the dismissed ids, the styles chosen per id and the image size.
    auto regions = p.regions({own}, RedactAnalysis{{a, b, c}, 1}, {b.id}, {{c.id, RedactStyle::blur}}, {100, 100});
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], own);
    EXPECT_EQ(regions[1].id, a.id);
    EXPECT_EQ(regions[2].id, c.id);
    EXPECT_EQ(regions[2].style, RedactStyle::blur);
    // A hand mark made from a detection keeps its id and replaces it, also before the detection
    // is dismissed (the export and the editor agree).
    RedactRegion moved = region({0.3, 0.3, 0.1, 0.1});
    moved.id = a.id;
    regions = p.regions({moved}, RedactAnalysis{{a, b, c}, 1}, {}, {}, {100, 100});
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], moved);
    EXPECT_EQ(regions[1].id, b.id);
    EXPECT_EQ(regions[2].id, c.id);
    // Switching the parameters off removes the hand-drawn marks too, not just the detected ones.
    p.enabled = false;
    EXPECT_TRUE(p.regions({own}, std::nullopt, {}, {}, {100, 100}).empty());
}

TEST(RedactParams, BlurAndPixelateAreOfferedOnlyWhileSwitchedOn) {
    EXPECT_FALSE(blurAndPixelateSwitchedOn());
    EXPECT_EQ(availableRedactStyles(), std::vector<RedactStyle>{RedactStyle::solid});
    // This changes state that other tests read: the one that expects only solid to be offered
    // would fail if the switch stayed on.
    setShowsBlurAndPixelate(true);
    EXPECT_EQ(availableRedactStyles(),
              (std::vector<RedactStyle>{RedactStyle::solid, RedactStyle::blur, RedactStyle::pixelate}));
    RedactParams p;
    RedactRegion r = region({0, 0, 1, 1});
    r.style = RedactStyle::blur;
    EXPECT_EQ(p.appearanceFor(r).style, RedactStyle::blur);
    setShowsBlurAndPixelate(false);
    // The region still asks for blur. Its style is replaced when the appearance is worked out and
    // not in the stored mark, so the choice takes effect again once the switch is on.
    EXPECT_EQ(p.appearanceFor(r).style, RedactStyle::solid);
}

TEST(RedactParams, AppearanceOfARegion) {
    RedactParams p;
    p.appearance.color = Color::rgba(0, 0, 1, 1);
    RedactRegion r = region({0, 0, 1, 1});
    r.style = RedactStyle::blur;
    r.shape = RedactShape::ellipse;
    RedactAppearance a = p.appearanceFor(r);
    EXPECT_EQ(a.style, RedactStyle::solid) << "blur is not offered";
    EXPECT_EQ(a.shape, RedactShape::ellipse);
    EXPECT_EQ(a.color, Color::rgba(0, 0, 1, 1));
    // Highlight mode overrides the style stored on the region and takes its colour from the
    // highlight colour instead of the appearance.
    p.mode = RedactMode::highlight;
    a = p.appearanceFor(r);
    EXPECT_EQ(a.style, RedactStyle::highlight);
    EXPECT_EQ(a.color, RedactParams::defaultHighlightColor);
}

TEST(RedactParams, Mapped) {
    // The part inside the crop runs from 0.5 to 0.6 on both axes. Measured from the crop's corner
    // and divided by its size of 0.5, that becomes 0 to 0.2.
    auto m = RedactParams::mapped({0.4, 0.4, 0.2, 0.2}, Rect(0.5, 0.5, 0.5, 0.5));
    ASSERT_TRUE(m);
    expectRectNear(*m, {0, 0, 0.2, 0.2});
    EXPECT_FALSE(RedactParams::mapped({0.2, 0.2, 0.3, 0.1}, Rect(0.5, 0, 0.5, 1))) << "touching only";
    EXPECT_FALSE(RedactParams::mapped({0.2, 0.2, 0.3, 0.1}, Rect(2, 2, 1, 1))) << "crop outside the image";
    // Without a crop the whole image is the frame, so the mark is only clipped at 1.0, leaving 0.2
    // of its 0.4.
    auto whole = RedactParams::mapped({0.8, 0.8, 0.4, 0.4}, std::nullopt);
    ASSERT_TRUE(whole);
    expectRectNear(*whole, {0.8, 0.8, 0.2, 0.2});
}

TEST(RedactParams, ResolvedAgainstACrop) {
    RedactParams p;
    Rect crop(0.5, 0, 0.5, 1);
    RedactRegion straight = region({0.4, 0.2, 0.2, 0.2});
    RedactRegion turned = region({0.4, 0.5, 0.2, 0.2}, 0.3);
    RedactRegion away = region({0.0, 0.5, 0.2, 0.2}, 0.3);
    auto out = p.resolved({straight, turned, away}, crop, {1000, 1000});
    ASSERT_EQ(out.size(), 2u);
    // The upright mark is clipped to the crop: 0.5 to 0.6 of the image becomes 0 to 0.2 of its
    // right half.
    expectRectNear(out[0].rect, {0, 0.2, 0.2, 0.2});
    EXPECT_EQ(out[0].angle, 0);
    // The turned mark is rescaled but not clipped: (0.4 − 0.5) / 0.5 = -0.2 and 0.2 / 0.5 = 0.4.
    // Cutting it would shift the centre it turns about. The third mark lies wholly in the left
    // half even when turned, so it is dropped.
    expectRectNear(out[1].rect, {-0.2, 0.5, 0.4, 0.2});
    EXPECT_EQ(out[1].angle, 0.3);
    EXPECT_EQ(out[1].appearance, p.appearanceFor(turned));
    EXPECT_TRUE(p.resolved({}, crop, {1000, 1000}).empty());
}

} // namespace
