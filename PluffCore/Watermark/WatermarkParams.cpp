/*
 * Holds the rules behind one watermark's settings: defaults, enum texts, placement points, inset
 * conversion, image ownership, conversion from the older form, and JSON. A default value starts
 * with new ids; from_json lays the stored keys over such defaults, and to_json writes the fields
 * back. A watermark names its picture in the store by imageId, and setImage and copyImage change
 * that id only after the store call for the new file has returned. Placement works with y up, so
 * top places have the larger y. The account name is looked up once and shared by later calls.
 */
#include "PluffCore/Watermark/WatermarkParams.h"

#include "PluffCore/Naming/NamingText.h"
#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Watermark/WatermarkStore.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace pluff {

namespace {

constexpr std::array<WatermarkKind, 2> allKinds{WatermarkKind::text, WatermarkKind::image};
constexpr std::array<WatermarkInsetUnit, 2> allUnits{WatermarkInsetUnit::pixels, WatermarkInsetUnit::percent};

// User-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text) {
    naming::Utf16Text utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::size_t(utf16.text().countChar32());
    it->setText(utf16.text());
    std::size_t count = 0;
    // Each step reaches the next boundary, so "abc" stops at 1, 2 and 3 and counts 3; an empty
    // text ends at once with 0. The iterator reads the text held by utf16, which must stay alive
    // until the loop ends.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
    return count;
}

// The pieces of `text` between line-break characters.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    naming::forEachCodePoint(text, [&](char32_t c, std::size_t begin, std::size_t end) {
        if (naming::isLineBreak(c)) {
            out.push_back(text.substr(start, begin - start));
            start = end;
        }
    });
    out.push_back(text.substr(start));
    return out;
}

Color readColor(const Json& j, const char* key) { return Color::fromString(readRequired<std::string>(j, key)); }

} // namespace

// These texts are what to_json writes, so changing one makes presets already stored with it
// unreadable.
std::string_view textValue(WatermarkLocation l) {
    switch (l) {
    case WatermarkLocation::none: return "none";
    case WatermarkLocation::topLeft: return "topLeft";
    case WatermarkLocation::topCenter: return "topCenter";
    case WatermarkLocation::topRight: return "topRight";
    case WatermarkLocation::middleLeft: return "middleLeft";
    case WatermarkLocation::middleCenter: return "middleCenter";
    case WatermarkLocation::middleRight: return "middleRight";
    case WatermarkLocation::bottomLeft: return "bottomLeft";
    case WatermarkLocation::bottomCenter: return "bottomCenter";
    case WatermarkLocation::bottomRight: return "bottomRight";
    case WatermarkLocation::fit: return "fit";
    case WatermarkLocation::fill: return "fill";
    case WatermarkLocation::diagonal: return "diagonal";
    case WatermarkLocation::tile: return "tile";
    }
    return "none";
}

std::string_view textValue(WatermarkKind kind) { return kind == WatermarkKind::image ? "image" : "text"; }
std::string_view textValue(WatermarkInsetUnit unit) { return unit == WatermarkInsetUnit::percent ? "percent" : "pixels"; }

std::string_view textValue(WatermarkFontWeight w) {
    switch (w) {
    case WatermarkFontWeight::ultralight: return "ultralight";
    case WatermarkFontWeight::thin: return "thin";
    case WatermarkFontWeight::light: return "light";
    case WatermarkFontWeight::regular: return "regular";
    case WatermarkFontWeight::medium: return "medium";
    case WatermarkFontWeight::semibold: return "semibold";
    case WatermarkFontWeight::bold: return "bold";
    case WatermarkFontWeight::heavy: return "heavy";
    case WatermarkFontWeight::black: return "black";
    }
    return "bold";
}

std::optional<WatermarkLocation> watermarkLocationFromText(std::string_view t) { return enumFromText(allWatermarkLocations, t); }
std::optional<WatermarkFontWeight> watermarkFontWeightFromText(std::string_view t) { return enumFromText(allWatermarkFontWeights, t); }

std::string_view title(WatermarkKind kind) { return kind == WatermarkKind::image ? "Image" : "Text"; }

// Relies on the nine places standing together in the enum, from topLeft to bottomRight; a case
// added between them would count as a grid place.
bool isGridLocation(WatermarkLocation l) { return l >= WatermarkLocation::topLeft && l <= WatermarkLocation::bottomRight; }

// `e` moves the watermark in from the edge it is placed at and has no effect along a centred axis.
// For a 200 × 100 watermark in 1000 × 800 with e = 20, bottomRight gives (780, 20), topLeft (20,
// 680) and middleCenter (400, 350).
Point pointForWatermarkOfSize(WatermarkLocation location, const Size& size, const Rect& rect, double e) {
    const double W = rect.width(), H = rect.height(), w = size.width, h = size.height;
    const double left = e, centre = (W - w) * 0.5, right = W - w - e;
    const double top = H - h - e, middle = (H - h) * 0.5, bottom = e;
    switch (location) {
    case WatermarkLocation::topLeft: return {left, top};
    case WatermarkLocation::topCenter: return {centre, top};
    case WatermarkLocation::topRight: return {right, top};
    case WatermarkLocation::middleLeft: return {left, middle};
    case WatermarkLocation::middleCenter: return {centre, middle};
    case WatermarkLocation::middleRight: return {right, middle};
    case WatermarkLocation::bottomLeft: return {left, bottom};
    case WatermarkLocation::bottomCenter: return {centre, bottom};
    case WatermarkLocation::bottomRight: return {right, bottom};
    default: return {0, 0};
    }
}

Point originForWatermarkOfSize(WatermarkLocation location, const Size& size, const Rect& rect, double edgeOffset) {
    if (!isGridLocation(location)) return {0, 0};
    Point p = pointForWatermarkOfSize(location, size, rect, edgeOffset);
    // At a right-hand place, an offset of 900 in a width of 1000 puts a 200-wide watermark at x =
    // −100, which becomes 0. A 1200-wide one ends at −200, since the upper limit is applied last.
    return {std::min(rect.maxX() - size.width, std::max(p.x, 0.0)), std::min(rect.maxY() - size.height, std::max(p.y, 0.0))};
}

double maximumInset(WatermarkInsetUnit unit) { return unit == WatermarkInsetUnit::percent ? 50 : 2000; }

namespace {

std::string userNameFromAccount() {
    // getpwuid_r puts the strings of `entry` in this buffer, so they must be copied out before it
    // goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        // The full name is the first comma-separated part of the GECOS field: "Full Name,Room 4"
        // gives "Full Name". A blank one falls back to the login name.
        std::string name(naming::trimmed(gecos.substr(0, gecos.find(','))));
        if (!name.empty()) return name;
        if (found->pw_name) return found->pw_name;
    }
    return "";
}

} // namespace

// Looked up once: every default watermark asks for it, and a batch makes thousands of those
// (each lookup reads the account database).
std::string fullUserName() {
    static const std::string name = userNameFromAccount();
    return name;
}

// Each default gets ids of its own, so two watermarks made this way do not start out sharing an
// image file.
WatermarkParams::WatermarkParams() : id(newUuidString()), text("© " + fullUserName()), imageId(newUuidString()) {}

WatermarkParams::WatermarkParams(bool enabled_, WatermarkKind kind_, std::string text_) : WatermarkParams() {
    enabled = enabled_;
    kind = kind_;
    text = std::move(text_);
}

double WatermarkParams::insetPixels(double imageWidth) const {
    return insetUnit == WatermarkInsetUnit::percent ? imageWidth * inset / 100 : inset;
}

void WatermarkParams::setInsetUnit(WatermarkInsetUnit unit, std::optional<double> imageWidth) {
    if (unit == insetUnit) return;
    const bool usable = imageWidth && *imageWidth > 0;
    double v;
    if (unit == WatermarkInsetUnit::percent) {
        if (usable) {
            // 20 pixels of 1600 is 1.25 percent, rounded to 1. 3 pixels would round to 0, so 1 is
            // used to keep a small inset from vanishing.
            v = roundHalfAway(inset / *imageWidth * 100);
            if (v == 0 && inset > 0) v = 1;
        } else {
            v = 2;
        }
    } else {
        // An unknown width counts as 1600, so 2 percent becomes 32 pixels. Rounding makes
        // switching lossy: 20 pixels to 1 percent and back gives 16.
        v = roundHalfAway((usable ? *imageWidth : 1600) * inset / 100);
    }
    insetUnit = unit;
    // Negative values and NaN both fail v > 0 and become 0.
    inset = std::min(maximumInset(unit), v > 0 ? v : 0);
}

double WatermarkParams::offsetUnitSize(const Size& size) const { return offset * 10 * (size.height / 50); }

std::optional<Image> WatermarkParams::image(Watermarks& store) const { return store.image(imageId); }

bool WatermarkParams::drawsSomething(Watermarks& store) const {
    if (!enabled) return false;
    if (kind == WatermarkKind::text) return !naming::trimmed(text).empty();
    return image(store).has_value();
}

void WatermarkParams::setImage(std::span<const std::uint8_t> data, Watermarks& store) {
    std::string newId = newUuidString();
    store.storeImage(newId, data); // throws before anything changes
    // Swapped before the removal, so imageId already names the new file whether or not the old one
    // can be removed.
    std::string oldId = std::exchange(imageId, newId);
    try {
        store.removeImage(oldId);
    } catch (const Error&) {
    }
}

void WatermarkParams::removeImage(Watermarks& store) const {
    try {
        store.removeImage(imageId);
    } catch (const Error&) {
    }
}

// Gives a duplicated watermark a file of its own: while two share an id, setImage or removeImage
// on one takes the picture from the other. The id changes after the store call, so an exception
// there leaves the old one in place.
void WatermarkParams::copyImage(Watermarks& store) {
    if (!Uuid::isValid(imageId)) return;
    std::string newId = newUuidString();
    store.copyImage(imageId, newId);
    imageId = newId;
}

std::optional<WatermarkParams> WatermarkParams::migratedFromPluff3Text() const {
    std::string_view t = naming::trimmed(text);
    if (t.empty()) return std::nullopt;
    std::size_t n = 0;
    for (std::string_view line : lines(t)) n = std::max(n, characterCount(line));
    WatermarkParams m = *this;
    // The whole-image places and none all become middleCenter.
    if (!isGridLocation(location)) m.location = WatermarkLocation::middleCenter;
    // The longest line sets the width: 8 characters at an old size of 20 give 8 × 60 ÷ 20 = 24
    // percent. Old sizes of 39 or more divide by 1, which avoids a zero or negative divisor, and
    // the clamp then limits the result.
    m.size = std::clamp(roundHalfAway(double(n) * 60 / std::max(1.0, 40 - size)), 5.0, 100.0);
    m.rotation = 0;
    // The default offset of 0.15 becomes 48.
    m.inset = std::clamp(roundHalfAway(offset * 320), 0.0, 2000.0);
    return m;
}

void to_json(Json& j, WatermarkLocation l) { j = std::string(textValue(l)); }
void from_json(const Json& j, WatermarkLocation& l) { l = readEnumText(j, allWatermarkLocations, "location"); }
void to_json(Json& j, WatermarkKind k) { j = std::string(textValue(k)); }
void from_json(const Json& j, WatermarkKind& k) { k = readEnumText(j, allKinds, "kind"); }
void to_json(Json& j, WatermarkInsetUnit u) { j = std::string(textValue(u)); }
void from_json(const Json& j, WatermarkInsetUnit& u) { u = readEnumText(j, allUnits, "insetUnit"); }
void to_json(Json& j, WatermarkFontWeight w) { j = std::string(textValue(w)); }
void from_json(const Json& j, WatermarkFontWeight& w) { w = readEnumText(j, allWatermarkFontWeights, "systemFontWeight"); }

// A field added to WatermarkParams needs a line here and one in from_json, or it returns to its
// default after saving and loading. JSON has no form for NaN or infinity, so the numbers go
// through finite first.
void to_json(Json& j, const WatermarkParams& p) {
    j = Json::object();
    j["id"] = p.id;
    j["enabled"] = p.enabled;
    j["location"] = p.location;
    j["kind"] = p.kind;
    j["text"] = p.text;
    j["size"] = finite(p.size, "size");
    j["color"] = p.color.stringRepresentation();
    j["opacity"] = finite(p.opacity, "opacity");
    j["rotation"] = finite(p.rotation, "rotation");
    j["offset"] = finite(p.offset, "offset");
    j["tileSpacing"] = finite(p.tileSpacing, "tileSpacing");
    j["imageId"] = p.imageId;
    j["fontName"] = p.fontName;
    j["fontMember"] = p.fontMember;
    j["systemFontWeight"] = p.systemFontWeight;
    j["backgroundColor"] = p.backgroundColor.stringRepresentation();
    j["inset"] = finite(p.inset, "inset");
    j["insetUnit"] = p.insetUnit;
    j["imageName"] = p.imageName;
    j["backgroundRadius"] = finite(p.backgroundRadius, "backgroundRadius");
    j["backgroundPadding"] = finite(p.backgroundPadding, "backgroundPadding");
}

void from_json(const Json& j, WatermarkParams& out) {
    requireObject(j, "WatermarkParams");
    // Reading fills this local value, so an exception part-way leaves `out` unchanged. It starts
    // from the defaults, so a missing id or imageId gets a new UUID on each read.
    WatermarkParams p;
    p.enabled = readRequired<bool>(j, "enabled");
    p.location = readRequired<WatermarkLocation>(j, "location");
    p.text = readRequired<std::string>(j, "text");
    p.size = readRequired<double>(j, "size");
    p.color = readColor(j, "color");
    p.opacity = readRequired<double>(j, "opacity");
    p.rotation = readRequired<double>(j, "rotation");
    p.offset = readRequired<double>(j, "offset");

    std::optional<std::string> text;
    auto optionalText = [&](const char* key, std::string& field) {
        // `text` is shared by all calls of this lambda; without the reset, the value of an earlier
        // key could end up in this field.
        text.reset();
        readOptional(j, key, text);
        if (text) field = *text;
    };
    auto optionalNumber = [&](const char* key, double& field) {
        std::optional<double> value;
        readOptional(j, key, value);
        if (value) field = *value;
    };
    optionalText("id", p.id);
    std::optional<WatermarkKind> kind;
    readOptional(j, "kind", kind);
    if (kind) p.kind = *kind;
    optionalNumber("tileSpacing", p.tileSpacing);
    optionalText("imageId", p.imageId);
    // Without font keys the default names stay, and watermarkFont uses the system font if they are
    // not installed.
    optionalText("fontName", p.fontName);
    optionalText("fontMember", p.fontMember);
    std::optional<WatermarkFontWeight> weight;
    readOptional(j, "systemFontWeight", weight);
    if (weight) p.systemFontWeight = *weight;
    std::optional<std::string> background;
    readOptional(j, "backgroundColor", background);
    if (background) p.backgroundColor = Color::fromString(*background);
    optionalNumber("backgroundRadius", p.backgroundRadius);
    optionalNumber("backgroundPadding", p.backgroundPadding);
    optionalNumber("inset", p.inset);
    std::optional<WatermarkInsetUnit> unit;
    readOptional(j, "insetUnit", unit);
    if (unit) p.insetUnit = *unit;
    optionalText("imageName", p.imageName);
    out = p;
}

} // namespace pluff
