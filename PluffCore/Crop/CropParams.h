#pragma once
// The crop section of a preset: whether to crop, to which shape, where an automatic crop goes,
// and whether a social preset also fixes the output size.
//
// Conventions for every member below:
// - The image size is the size of the image as it is cropped: after the quarter turn and the
//   straightening. Aspects are width divided by height, in pixels.
// - Normalised rectangles are fractions of the image's width and height, origin top-left, y down;
//   (0, 0, 1, 1) is the whole image. Pixel rectangles keep the top-left origin.
// - Nothing here fails: an absent aspect answers every impossible question (cropping off, a ratio
//   that resolves to nothing, a custom term of 0 or less, an image of zero size).
// - JSON: every key optional with its default; a wrong-typed key throws pluff::Error except
//   "placement", which falls back to smart; "original" is read as a switched-off "custom" crop.
// - Plain values; any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Crop/CropRatios.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pluff {

// Where an automatic crop rectangle goes; `smart` centres on the subjects found in the image.
enum class CropPlacement { smart, center, top, bottom, left, right };

inline constexpr std::array<CropPlacement, 6> allCropPlacements{
    CropPlacement::smart,  CropPlacement::center, CropPlacement::top,
    CropPlacement::bottom, CropPlacement::left,   CropPlacement::right};

std::string_view textValue(CropPlacement placement);
// The placement named by a stored text, or none.
std::optional<CropPlacement> cropPlacement(std::string_view text);

void to_json(Json& j, CropPlacement placement);
void from_json(const Json& j, CropPlacement& placement); // throws for a text that names no case

struct CropParams {
    bool enabled = false;
    std::string ratio{CropRatios::customID}; // a ratio identifier: "free", "custom", generic or social
    int customWidth = 3;
    int customHeight = 2;
    CropPlacement placement = CropPlacement::smart;
    bool matchOrientation = true; // turn a generic or custom ratio to the image's orientation
    bool resizeToPreset = true;   // a social preset also fixes the output pixel size
    bool allowUpscale = false;    // the preset size may enlarge a smaller crop

    bool isFree() const { return ratio == CropRatios::freeID; }
    // Cropping is on and has a shape (or is free).
    bool isActive() const;
    // Automatic placement needs the subjects of the image.
    bool usesSmartPlacement() const;
    const CropSocialPreset* socialPreset() const { return CropRatios::social(ratio); }
    bool setsOutputSize() const;

    // The aspect the crop must have on an image of this size; none when cropping does nothing.
    // Generic and custom ratios turn to the image's orientation when matchOrientation is on;
    // social presets never turn. A free crop takes the image's own aspect.
    std::optional<double> aspect(const Size& imageSize) const;

    // The whole-pixel rectangle a normalised rectangle covers on the image (fractions of the image
    // size dropped first): at least 1×1, never outside the image. The settings play no part.
    static Rect pixelRect(const Rect& normalized, const Size& imageSize);

    // The pixel size of the cropped and, when a social preset sets it, resized output. Without a
    // crop rectangle the largest centred one of the aspect is assumed. A crop smaller than the
    // preset keeps its own size unless allowUpscale is on.
    Size outputSize(const Size& imageSize, const std::optional<Rect>& cropRect = std::nullopt) const;

    bool operator==(const CropParams&) const = default;

private:
    std::optional<double> ratioAspect() const;
};

void to_json(Json& j, const CropParams& p);
void from_json(const Json& j, CropParams& p);

} // namespace pluff
