#pragma once
// How a redaction mark looks: its style, the cover's colour and strength, and its outline.
// Colours are sRGB components 0–1 (pluff::Color); enumerations are stored by their text values,
// and reading an unknown text throws pluff::Error("decodingFailed"); the containing types decide
// whether to tolerate that.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Values.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace pluff {

enum class RedactStyle { solid, blur, pixelate, highlight };
enum class RedactMode { redact, highlight };
enum class RedactShape { rectangle, rounded, ellipse };

inline constexpr std::array<RedactStyle, 4> allRedactStyles{RedactStyle::solid, RedactStyle::blur,
                                                            RedactStyle::pixelate, RedactStyle::highlight};
inline constexpr std::array<RedactMode, 2> allRedactModes{RedactMode::redact, RedactMode::highlight};
inline constexpr std::array<RedactShape, 3> allRedactShapes{RedactShape::rectangle, RedactShape::rounded,
                                                            RedactShape::ellipse};

std::string_view textValue(RedactStyle style);
std::string_view textValue(RedactMode mode);
std::string_view textValue(RedactShape shape);
std::optional<RedactStyle> redactStyleFromText(std::string_view text);
std::optional<RedactMode> redactModeFromText(std::string_view text);
std::optional<RedactShape> redactShapeFromText(std::string_view text);

// Whether blur and pixelate may be chosen. A process-wide switch, off for the whole run.
inline constexpr bool showsBlurAndPixelate = false;

// The styles a user may choose: `solid` alone while blur and pixelate are hidden, else solid, blur
// and pixelate. `highlight` is reached through the highlight mode, never through this list.
std::vector<RedactStyle> availableRedactStyles();
bool isAvailable(RedactStyle style);

struct RedactAppearance {
    // Opaque orange, the cover colour when nothing else is chosen.
    static constexpr Color defaultColor = Color::rgba(0.98, 0.553, 0.051, 1);

    RedactStyle style = RedactStyle::solid;
    Color color = defaultColor;  // fill of `solid`; ignored by blur and pixelate
    double amount = 0.5;         // strength 0…1 of blur and pixelate, clamped where used
    RedactShape shape = RedactShape::rounded;

    bool operator==(const RedactAppearance&) const = default;
};

void to_json(Json& j, RedactStyle style);
void from_json(const Json& j, RedactStyle& style);
void to_json(Json& j, RedactMode mode);
void from_json(const Json& j, RedactMode& mode);
void to_json(Json& j, RedactShape shape);
void from_json(const Json& j, RedactShape& shape);

// Keys "style", "color", "colorVersion" (always 2), "amount". The shape is not stored: a decoded
// appearance is always `rounded`. A colour text without a "colorVersion" above 1 comes from an
// earlier version, where opaque black stood for "not chosen" and reads as the default colour.
void to_json(Json& j, const RedactAppearance& appearance);
void from_json(const Json& j, RedactAppearance& appearance);

} // namespace pluff
