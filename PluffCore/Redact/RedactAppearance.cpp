/*
 * Turns redaction styles, modes and shapes into their stored texts and back, and reads and writes
 * a whole appearance as JSON. Writing an appearance goes through the style's own conversion, so
 * both store the same text. A process-wide switch decides which styles are offered, but the
 * conversions here do not consult it: a style can be hidden from the choice and still have its
 * text.
 */
#include "PluffCore/Redact/RedactAppearance.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Redact/RedactStyleSwitch.h"

#include <atomic>

#include <cmath>

namespace pluff {

namespace {
std::atomic<bool> blurAndPixelateShown{false};
} // namespace

// The constant is false, so the atomic flag, itself false until setShowsBlurAndPixelate changes
// it, decides the result, which can differ between two calls.
bool blurAndPixelateSwitchedOn() { return showsBlurAndPixelate || blurAndPixelateShown.load(); }

void setShowsBlurAndPixelate(bool shows) { blurAndPixelateShown.store(shows); }

namespace {
// "colorVersion" present and readable as a whole number.
std::optional<long long> readInteger(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    return wholeNumber<long long>(*it);
}
} // namespace

std::string_view textValue(RedactStyle style) {
    switch (style) {
    case RedactStyle::solid: return "solid";
    case RedactStyle::blur: return "blur";
    case RedactStyle::pixelate: return "pixelate";
    case RedactStyle::highlight: return "highlight";
    }
    // Reached only by a value outside the enumeration, since the switch names every style.
    return "solid";
}

std::string_view textValue(RedactMode mode) { return mode == RedactMode::highlight ? "highlight" : "redact"; }

std::string_view textValue(RedactShape shape) {
    switch (shape) {
    case RedactShape::rectangle: return "rectangle";
    case RedactShape::rounded: return "rounded";
    case RedactShape::ellipse: return "ellipse";
    }
    return "rounded";
}

std::optional<RedactStyle> redactStyleFromText(std::string_view t) { return enumFromText(allRedactStyles, t); }
std::optional<RedactMode> redactModeFromText(std::string_view t) { return enumFromText(allRedactModes, t); }
std::optional<RedactShape> redactShapeFromText(std::string_view t) { return enumFromText(allRedactShapes, t); }

std::vector<RedactStyle> availableRedactStyles() {
    if (blurAndPixelateSwitchedOn()) return {RedactStyle::solid, RedactStyle::blur, RedactStyle::pixelate};
    return {RedactStyle::solid};
}

bool isAvailable(RedactStyle style) {
    for (RedactStyle s : availableRedactStyles())
        if (s == style) return true;
    return false;
}

void to_json(Json& j, RedactStyle style) { j = std::string(textValue(style)); }
void from_json(const Json& j, RedactStyle& style) { style = readEnumText(j, allRedactStyles, "style"); }
void to_json(Json& j, RedactMode mode) { j = std::string(textValue(mode)); }
void from_json(const Json& j, RedactMode& mode) { mode = readEnumText(j, allRedactModes, "mode"); }
void to_json(Json& j, RedactShape shape) { j = std::string(textValue(shape)); }
void from_json(const Json& j, RedactShape& shape) { shape = readEnumText(j, allRedactShapes, "shape"); }

void to_json(Json& j, const RedactAppearance& a) {
    j = Json::object();
    j["style"] = a.style;
    j["color"] = a.color.stringRepresentation();
    // Marks the colour as chosen, so that opaque black is not taken for the default when read
    // back.
    j["colorVersion"] = 2;
    j["amount"] = finite(a.amount, "amount");
}

void from_json(const Json& j, RedactAppearance& out) {
    requireObject(j, "RedactAppearance");
    // Filled apart from out, so a read that throws leaves out as it was.
    RedactAppearance a;
    readLenient(j, "style", a.style);

    std::optional<std::string> colorText;
    readOptional(j, "color", colorText);
    if (colorText) {
        auto version = readInteger(j, "colorVersion");
        Color color = Color::fromString(*colorText);
        bool opaqueBlack = color.red == 0 && color.green == 0 && color.blue == 0 && color.alpha == 1;
        // Without a version, opaque black leaves the default orange in place, while white is taken
        // as it is; with version 2, black is taken too. The test is exact, so black with alpha 0.5
        // also counts as a chosen colour.
        if ((version && *version > 1) || !opaqueBlack) a.color = color;
    }

    std::optional<double> amount;
    readOptional(j, "amount", amount);
    if (amount) a.amount = *amount;
    a.shape = RedactShape::rounded;
    out = a;
}

} // namespace pluff
