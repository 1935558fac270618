#pragma once
// The rotation section of a preset, and the two angle rules the whole system shares:
// - turns are whole quarter turns in 0, 90, 180, 270 degrees (clockwise);
// - straightening angles are finite, within ±45 degrees, in steps of 0.1 degree, never -0.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"

#include <array>
#include <optional>

namespace pluff {

struct RotateParams {
    bool enabled = false;
    bool automatic = true;   // JSON key "auto"
    bool straighten = false;
    int degrees = 0;

    static constexpr std::array<int, 4> quarterTurns{0, 90, 180, 270};
    static constexpr double straightenLimit = 45.0;

    static int normalized(int degrees);
    static double normalizedStraighten(double degrees);
    static ImageOrientation orientation(int degrees);
    static Size rotatedSize(const Size& size, int degrees);
    static PixelSize rotatedSize(const PixelSize& size, int degrees);
    static bool swapsAxes(int degrees);

    bool isActive() const;
    int rotation(std::optional<int> override, std::optional<int> suggestion) const;
    double straightening(std::optional<double> override, std::optional<double> suggestion) const;

    bool operator==(const RotateParams&) const = default;
};

void to_json(Json& j, const RotateParams& p);
void from_json(const Json& j, RotateParams& p);

} // namespace pluff
