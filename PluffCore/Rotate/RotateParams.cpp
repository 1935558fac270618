/*
 * Reduces turn angles to 0, 90, 180 or 270 and straightening angles to clamped tenths, and picks
 * the angle to use from an override, a suggestion and the stored settings. The turn functions
 * share one 64-bit helper, so orientation, axis swap and rotated size agree about the same input.
 * Reading JSON snaps the turn before the value is handed over.
 */
#include "PluffCore/Rotate/RotateParams.h"

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {
// Halves round away from zero: 45 gives 1 turn and 90, while −45 gives −1 turn and 270.
int normalizedWide(long long degrees) {
    long long q = std::llround(double(degrees) / 90.0);
    long long r = (q * 90) % 360;
    // The remainder keeps the sign of its dividend, so −90 arrives here as −90 and becomes 270.
    if (r < 0) r += 360;
    return int(r);
}
} // namespace

int RotateParams::normalized(int degrees) { return normalizedWide(degrees); }

double RotateParams::normalizedStraighten(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    double clamped = std::clamp(degrees, -straightenLimit, straightenLimit);
    double stepped = std::round(clamped * 10) / 10;
    // An input of −0.04 rounds to −0.0, which compares equal to 0 and is replaced by plain 0.0.
    return stepped == 0 ? 0.0 : stepped;
}

ImageOrientation RotateParams::orientation(int degrees) {
    switch (normalized(degrees)) {
    case 90: return ImageOrientation::right;
    case 180: return ImageOrientation::down;
    case 270: return ImageOrientation::left;
    default: return ImageOrientation::up;
    }
}

bool RotateParams::swapsAxes(int degrees) { return normalized(degrees) % 180 != 0; }

Size RotateParams::rotatedSize(const Size& size, int degrees) {
    return swapsAxes(degrees) ? Size{size.height, size.width} : size;
}

PixelSize RotateParams::rotatedSize(const PixelSize& size, int degrees) {
    return swapsAxes(degrees) ? PixelSize{size.height, size.width} : size;
}

bool RotateParams::isActive() const { return enabled && (automatic || straighten || normalized(degrees) != 0); }

int RotateParams::rotation(std::optional<int> override, std::optional<int> suggestion) const {
    if (!enabled) return 0;
    long long base = 0;
    if (override) base = *override;
    else if (automatic && suggestion) base = *suggestion;
    // The stored turn is added to an override as well as to a suggestion: 270 plus 180 is 450,
    // which gives 90. The 64-bit sum cannot overflow whatever the two ints are.
    return normalizedWide(base + degrees);
}

double RotateParams::straightening(std::optional<double> override, std::optional<double> suggestion) const {
    if (!enabled) return 0;
    double value = 0;
    if (override) value = *override;
    else if (straighten && suggestion) value = *suggestion;
    // Unlike rotation(), no stored angle is added here.
    return normalizedStraighten(value);
}

void to_json(Json& j, const RotateParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["auto"] = p.automatic;
    j["straighten"] = p.straighten;
    j["degrees"] = p.degrees;
}

void from_json(const Json& j, RotateParams& p) {
    requireObject(j, "RotateParams");
    RotateParams r;
    readOptional(j, "enabled", r.enabled);
    readOptional(j, "auto", r.automatic);
    readOptional(j, "straighten", r.straighten);
    readOptional(j, "degrees", r.degrees);
    r.degrees = RotateParams::normalized(r.degrees);
    // Assigned last, so a read that throws leaves `p` as it was.
    p = r;
}

} // namespace pluff
