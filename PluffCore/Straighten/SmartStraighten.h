#pragma once
// The suggested straightening angle of an image, from the vision horizon angle and the
// HorizonLine measured on the same grey plane. Both must agree, the line must stand out, and the
// tilt must be noticeable but modest; every doubt gives no straightening.
//
// Angles are degrees under the straightening rule (RotateParams::normalizedStraighten). A positive
// vision angle and a positive HorizonLine tilt mean the same turn. Pure values; any thread.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Straighten/HorizonLine.h"

#include <optional>

namespace pluff {

struct StraightenAnalysis {
    double degrees = 0; // the correction to apply as it is; 0 means none

    StraightenAnalysis() = default;
    // Stores the angle under the straightening rule: 60 → 45, 2.04 → 2.0, NaN → 0.
    explicit StraightenAnalysis(double degrees);

    static const StraightenAnalysis& none();
    bool straightens() const { return degrees != 0; }
    bool operator==(const StraightenAnalysis&) const = default;
};

// JSON: {"degrees": number}, required; read exactly as stored.
void to_json(Json& j, const StraightenAnalysis& a);
void from_json(const Json& j, StraightenAnalysis& a);

namespace SmartStraighten {

// A line must score at least this many times the median tried angle.
inline constexpr double minimumStrength = 1.8;

// `visionTilt` is the vision framework's horizon angle in degrees, absent when it found none.
StraightenAnalysis decide(std::optional<double> visionTilt, const std::optional<HorizonLine>& line);

} // namespace SmartStraighten

} // namespace pluff
