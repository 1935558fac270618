/*
 * Plans the pixel size that the resize settings give an image, and stores those settings as JSON.
 * Every mode except freeSize comes down to one factor from scaleFactor, which outputSize applies
 * to both sides, so the aspect is kept up to rounding. scaleFactor divides by the sides unchecked;
 * outputSize rules out empty and NaN sizes before calling it.
 */
#include "PluffCore/Resize/ResizeParams.h"

#include "PluffCore/Base/EnumText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace pluff {

namespace {

// The longer side never drops below this in `percent` mode.
constexpr double percentFloor = 20;

} // namespace

std::string_view textValue(ResizeMode mode) {
    switch (mode) {
    case ResizeMode::width: return "width";
    case ResizeMode::height: return "height";
    case ResizeMode::max: return "max";
    case ResizeMode::maxWidthHeight: return "maxWidthHeight";
    case ResizeMode::percent: return "percent";
    case ResizeMode::freeSize: return "freeSize";
    }
    return "percent";
}

void to_json(Json& j, ResizeMode mode) { j = std::string(textValue(mode)); }

void from_json(const Json& j, ResizeMode& mode) { mode = readEnumText(j, allResizeModes, "mode"); }

std::optional<double> ResizeParams::scaleFactor(const Size& imageSize) const {
    const double w = imageSize.width, h = imageSize.height;
    switch (mode) {
    case ResizeMode::width: return size / w;
    case ResizeMode::height: return size / h;
    case ResizeMode::max: return std::min(size / std::max(w, h), 1.0);
    // The tighter side decides: 4000 × 2000 in a 1024 × 768 box gives min(0.384, 0.256, 1), so
    // 1024 × 512.
    case ResizeMode::maxWidthHeight: return std::min({height / h, width / w, 1.0});
    // The floor can override the fraction: 100 × 50 at 0.1 uses 20 / 100 = 0.2 and gives 20 × 10.
    // An image whose longer side is under 20 is therefore enlarged.
    case ResizeMode::percent: return std::max(percent, percentFloor / std::max(w, h));
    case ResizeMode::freeSize: return std::nullopt;
    }
    return std::nullopt;
}

Size ResizeParams::outputSize(const Size& imageSize) const {
    const double w = imageSize.width, h = imageSize.height;
    if (!enabled || !(w > 0) || !(h > 0)) return imageSize;
    if (mode == ResizeMode::freeSize) return {double(std::max(1, width)), double(std::max(1, height))};

    // Holds a value here, since freeSize has already returned.
    const double s = *scaleFactor(imageSize);
    const double sw = w * s, sh = h * s;
    constexpr double limit = 9223372036854775808.0; // 2^63
    // A NaN fails these comparisons, and the limit is the first double too large for a signed
    // 64-bit integer.
    auto usable = [&](double v) { return std::isfinite(v) && v >= 0 && v < limit; };
    if (!usable(sw) || !usable(sh)) return imageSize;
    // Zero passes the check and becomes 1 here: 3000 × 2 at 0.1 gives 300 × 0.2, stored as 300 ×
    // 1.
    return {std::max(1.0, std::trunc(sw)), std::max(1.0, std::trunc(sh))};
}

void to_json(Json& j, const ResizeParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["mode"] = p.mode;
    j["size"] = p.size;
    j["width"] = p.width;
    j["height"] = p.height;
    j["percent"] = finite(p.percent, "percent");
}

void from_json(const Json& j, ResizeParams& p) {
    requireObject(j, "ResizeParams");
    ResizeParams r;
    r.enabled = readRequired<bool>(j, "enabled");
    r.mode = readRequired<ResizeMode>(j, "mode");
    r.size = readRequiredInt(j, "size");
    r.width = readRequiredInt(j, "width");
    r.height = readRequiredInt(j, "height");
    r.percent = readRequired<double>(j, "percent");
    p = r;
}

} // namespace pluff
