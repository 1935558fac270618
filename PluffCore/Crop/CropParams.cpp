/*
 * Resolves the crop settings into an aspect, a whole-pixel rectangle and an output size, and
 * stores them as JSON. The identifier first becomes a ratio, which may then turn to suit the
 * image; the output size builds on that aspect and on the pixel rectangle. An absent aspect means
 * no crop, and the image size passes through unchanged.
 */
#include "PluffCore/Crop/CropParams.h"

#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Base/EnumText.h"

#include <cmath>

namespace pluff {

namespace {

// NaN-safe bounds: a NaN gives the bound, so a rectangle never leaves the image.
double atLeast(double value, double low) { return std::fmax(value, low); }
double atMost(double value, double high) { return std::fmin(value, high); }

} // namespace

std::string_view textValue(CropPlacement placement) {
    switch (placement) {
    case CropPlacement::smart: return "smart";
    case CropPlacement::center: return "center";
    case CropPlacement::top: return "top";
    case CropPlacement::bottom: return "bottom";
    case CropPlacement::left: return "left";
    case CropPlacement::right: return "right";
    }
    return "smart";
}

std::optional<CropPlacement> cropPlacement(std::string_view value) { return enumFromText(allCropPlacements, value); }

void to_json(Json& j, CropPlacement placement) { j = std::string(textValue(placement)); }

void from_json(const Json& j, CropPlacement& placement) { placement = readEnumText(j, allCropPlacements, "placement"); }

// Custom has to be tested before the generic rows, because their list also holds a "custom" row
// whose 3:2 would otherwise replace the user's own terms. "free" matches no row and gives none, so
// callers test for it separately.
std::optional<double> CropParams::ratioAspect() const {
    if (const auto* preset = socialPreset()) return preset->aspect();
    if (ratio == CropRatios::customID) {
        if (customWidth > 0 && customHeight > 0) return double(customWidth) / double(customHeight);
        return std::nullopt;
    }
    if (const auto* row = CropRatios::generic(ratio)) return row->aspect();
    return std::nullopt;
}

bool CropParams::isActive() const { return enabled && (isFree() || ratioAspect()); }

bool CropParams::usesSmartPlacement() const {
    return enabled && !isFree() && ratioAspect() && placement == CropPlacement::smart;
}

bool CropParams::setsOutputSize() const { return enabled && resizeToPreset && socialPreset(); }

std::optional<double> CropParams::aspect(const Size& imageSize) const {
    if (!enabled) return std::nullopt;
    const double w = imageSize.width;
    const double h = imageSize.height;
    if (isFree()) {
        // With the image's own aspect, the centred default rectangle is the whole image.
        if (w > 0 && h > 0) return w / h;
        return std::nullopt;
    }
    auto r = ratioAspect();
    // Written as !(w > 0) so that NaN is refused along with zero and negative sizes.
    if (!r || !(w > 0) || !(h > 0)) return std::nullopt;
    // Inverts only when one of image and ratio is wide and the other tall: 3:2 on 2000×3000
    // becomes 2:3. Squares on either side have no orientation to match.
    if (matchOrientation && !socialPreset() && w != h && *r != 1 && (w > h) != (*r > 1)) return 1 / *r;
    return r;
}

Rect CropParams::pixelRect(const Rect& normalized, const Size& imageSize) {
    const double W = std::floor(imageSize.width);
    const double H = std::floor(imageSize.height);
    const Rect n = normalized.standardized();
    // The size is settled before the origin, which then gives way: on a width of 10, x 0.25 and
    // width 0.75 round to 3 and 8, and x moves back to 2. The upper bound is applied last, so it
    // wins over the minimum of 1 on an image of zero size.
    const double w = atMost(atLeast(roundHalfAway(n.size.width * W), 1), W);
    const double h = atMost(atLeast(roundHalfAway(n.size.height * H), 1), H);
    const double x = atMost(atLeast(roundHalfAway(n.origin.x * W), 0), W - w);
    const double y = atMost(atLeast(roundHalfAway(n.origin.y * H), 0), H - h);
    return {x, y, w, h};
}

Size CropParams::outputSize(const Size& imageSize, const std::optional<Rect>& cropRect) const {
    auto a = aspect(imageSize);
    if (!a) return imageSize;
    // The same default rectangle as in applyCrop, which keeps the two sizes equal.
    const Rect n = cropRect ? *cropRect : SmartCrop::centeredRect(*a, imageSize);
    const Rect p = pixelRect(n, imageSize);
    if (setsOutputSize()) {
        const auto* preset = socialPreset();
        const Size target{double(preset->width), double(preset->height)};
        // One short side is enough to refuse the preset: a 1000×1400 crop stays as it is for a
        // 1080×1350 target.
        if (allowUpscale || (target.width <= p.width() && target.height <= p.height())) return target;
    }
    return p.size;
}

void to_json(Json& j, const CropParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["ratio"] = p.ratio;
    j["customWidth"] = p.customWidth;
    j["customHeight"] = p.customHeight;
    j["placement"] = p.placement;
    j["matchOrientation"] = p.matchOrientation;
    j["resizeToPreset"] = p.resizeToPreset;
    j["allowUpscale"] = p.allowUpscale;
}

void from_json(const Json& j, CropParams& p) {
    requireObject(j, "CropParams");
    CropParams r;
    readOptional(j, "enabled", r.enabled);
    readOptional(j, "ratio", r.ratio);
    readOptionalInt(j, "customWidth", r.customWidth);
    readOptionalInt(j, "customHeight", r.customHeight);
    readLenient(j, "placement", r.placement);
    readOptional(j, "matchOrientation", r.matchOrientation);
    readOptional(j, "resizeToPreset", r.resizeToPreset);
    readOptional(j, "allowUpscale", r.allowUpscale);
    // Runs after the keys are read, so it also overrides a stored "enabled" of true.
    if (r.ratio == CropRatios::originalID) {
        r.enabled = false;
        r.ratio = CropRatios::customID;
    }
    p = r;
}

} // namespace pluff
