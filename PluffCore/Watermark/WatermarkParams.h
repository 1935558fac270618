#pragma once
// One watermark of a preset: a line or block of text, or an image, with its placement, size,
// colours, font, background plate and distance from the edges.
//
// - Lengths are pixels of the image being watermarked; `size` is a percentage of its width.
// - Placement points and origins use the compositing convention: origin bottom-left, y up.
// - Colours are sRGB components 0–1 (pluff::Color), stored in the colour text form.
// - Ids are UUID texts in upper case with hyphens. `imageId` names the image file in the
//   watermark image store (Watermarks); an id of any other form means "no image".
// - JSON: keys equal the field names; see to_json for the order and from_json for the rules.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Watermark/WatermarkStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pluff {

enum class WatermarkLocation {
    none, topLeft, topCenter, topRight, middleLeft, middleCenter, middleRight,
    bottomLeft, bottomCenter, bottomRight, fit, fill, diagonal, tile,
};
inline constexpr std::array<WatermarkLocation, 14> allWatermarkLocations{
    WatermarkLocation::none, WatermarkLocation::topLeft, WatermarkLocation::topCenter, WatermarkLocation::topRight,
    WatermarkLocation::middleLeft, WatermarkLocation::middleCenter, WatermarkLocation::middleRight,
    WatermarkLocation::bottomLeft, WatermarkLocation::bottomCenter, WatermarkLocation::bottomRight,
    WatermarkLocation::fit, WatermarkLocation::fill, WatermarkLocation::diagonal, WatermarkLocation::tile};

enum class WatermarkKind { text, image };
enum class WatermarkInsetUnit { pixels, percent };
enum class WatermarkFontWeight { ultralight, thin, light, regular, medium, semibold, bold, heavy, black };
inline constexpr std::array<WatermarkFontWeight, 9> allWatermarkFontWeights{
    WatermarkFontWeight::ultralight, WatermarkFontWeight::thin, WatermarkFontWeight::light,
    WatermarkFontWeight::regular, WatermarkFontWeight::medium, WatermarkFontWeight::semibold,
    WatermarkFontWeight::bold, WatermarkFontWeight::heavy, WatermarkFontWeight::black};

std::string_view textValue(WatermarkLocation location);
std::string_view textValue(WatermarkKind kind);
std::string_view textValue(WatermarkInsetUnit unit);
std::string_view textValue(WatermarkFontWeight weight);
std::optional<WatermarkLocation> watermarkLocationFromText(std::string_view text);
std::optional<WatermarkFontWeight> watermarkFontWeightFromText(std::string_view text);

// "Text" or "Image".
std::string_view title(WatermarkKind kind);

// The nine places of the 3 × 3 grid, topLeft to bottomRight.
bool isGridLocation(WatermarkLocation location);

// Where a watermark of `size` goes in `rect` at `edgeOffset` pixels from the edges (see the
// table in the .cpp); (0, 0) for none and the whole-image placements. Only the rectangle's
// width and height are used.
Point pointForWatermarkOfSize(WatermarkLocation location, const Size& size, const Rect& rect, double edgeOffset);
// The point, kept inside the rectangle while the watermark fits (the lower bound 0 first, so one
// wider or taller than the rectangle ends at its right or top edge).
Point originForWatermarkOfSize(WatermarkLocation location, const Size& size, const Rect& rect, double edgeOffset);

// The allowed inset of a unit: 0…2000 pixels or 0…50 percent of the image width.
double maximumInset(WatermarkInsetUnit unit);

// The user’s full name from the account’s passwd entry, else the login name (looked up once a process).
std::string fullUserName();

struct WatermarkParams {
    static constexpr std::string_view systemFontName = "System";

    std::string id;
    bool enabled = false;
    WatermarkLocation location = WatermarkLocation::bottomRight;
    WatermarkKind kind = WatermarkKind::text;
    std::string text;                         // "© " and the user's full name
    double size = 20;                         // percent of the image width
    Color color = Color::rgba(0, 0, 0, 1);
    double opacity = 1;
    double rotation = 0;
    double offset = 0.15;                     // edge offset of the older form, a fraction
    std::string imageId;
    double tileSpacing = 50;                  // percent of the watermark's width
    std::string fontName = "SF Pro";
    std::string fontMember = "SFPro-Heavy";
    WatermarkFontWeight systemFontWeight = WatermarkFontWeight::bold;
    Color backgroundColor = Color::rgba(0, 0, 0, 0);
    double backgroundRadius = 15;
    double backgroundPadding = 20;
    double inset = 20;
    WatermarkInsetUnit insetUnit = WatermarkInsetUnit::pixels;
    std::string imageName;

    // The defaults, with a new `id` and a different new `imageId`.
    WatermarkParams();
    WatermarkParams(bool enabled, WatermarkKind kind, std::string text);

    bool operator==(const WatermarkParams&) const = default;

    double insetPixels(double imageWidth) const;
    // Switches the unit, converting the inset (an image width ≤ 0 counts as unknown).
    void setInsetUnit(WatermarkInsetUnit unit, std::optional<double> imageWidth);
    // offset × 10 × (height ÷ 50) of the size.
    double offsetUnitSize(const Size& size) const;

    // Drawn at all: enabled, and non-blank text or an image the store can find.
    bool drawsSomething(Watermarks& store = Watermarks::shared()) const;
    // The image of `imageId`, from the store.
    std::optional<Image> image(Watermarks& store = Watermarks::shared()) const;
    // Stores new image data under a new image id and, once it is safely written, removes the old
    // image (a failed removal is ignored). Throws pluff::Error when the data cannot be read as an
    // image or written; the watermark is then unchanged.
    void setImage(std::span<const std::uint8_t> data, Watermarks& store = Watermarks::shared());
    // Removes this watermark's image from the store; failures are ignored.
    void removeImage(Watermarks& store = Watermarks::shared()) const;
    // Gives the watermark a new image id whose file is a copy of the old one (a failed copy leaves
    // no file). A watermark without a valid image id keeps it.
    void copyImage(Watermarks& store = Watermarks::shared());

    // A text watermark of the older stored form, converted; none when its text is blank.
    std::optional<WatermarkParams> migratedFromPluff3Text() const;
};

void to_json(Json& j, WatermarkLocation location);
void from_json(const Json& j, WatermarkLocation& location);
void to_json(Json& j, WatermarkKind kind);
void from_json(const Json& j, WatermarkKind& kind);
void to_json(Json& j, WatermarkInsetUnit unit);
void from_json(const Json& j, WatermarkInsetUnit& unit);
void to_json(Json& j, WatermarkFontWeight weight);
void from_json(const Json& j, WatermarkFontWeight& weight);

// All 21 keys in the order "id", "enabled", "location", "kind", "text", "size", "color",
// "opacity", "rotation", "offset", "tileSpacing", "imageId", "fontName", "fontMember",
// "systemFontWeight", "backgroundColor", "inset", "insetUnit", "imageName", "backgroundRadius",
// "backgroundPadding". Reading requires "enabled", "location", "text", "size", "color", "opacity",
// "rotation" and "offset"; the rest default. A wrong type or unknown enumeration text fails.
void to_json(Json& j, const WatermarkParams& params);
void from_json(const Json& j, WatermarkParams& params);

} // namespace pluff
