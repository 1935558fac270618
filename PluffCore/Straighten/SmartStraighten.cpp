/*
 * Turns two tilt measurements of one picture into a suggested correction and converts that to and
 * from JSON. The decision passes a row of tests, and the first that fails returns the shared zero
 * value.
 */
#include "PluffCore/Straighten/SmartStraighten.h"

#include "PluffCore/Rotate/RotateParams.h"

#include <cmath>

namespace pluff {

StraightenAnalysis::StraightenAnalysis(double value) : degrees(RotateParams::normalizedStraighten(value)) {}

const StraightenAnalysis& StraightenAnalysis::none() {
    static const StraightenAnalysis value;
    return value;
}

void to_json(Json& j, const StraightenAnalysis& a) {
    j = Json::object();
    j["degrees"] = finite(a.degrees, "degrees");
}

void from_json(const Json& j, StraightenAnalysis& a) {
    requireObject(j, "StraightenAnalysis");
    auto it = j.find("degrees");
    if (it == j.end() || !it->is_number()) throwDecoding("degrees", "expected a number");
    a.degrees = it->get<double>();
}

namespace SmartStraighten {

StraightenAnalysis decide(std::optional<double> visionTilt, const std::optional<HorizonLine>& line) {
    if (!visionTilt || !line) return StraightenAnalysis::none();
    // Each test is written so that a value that is not a number fails it.
    if (!(line->strength >= minimumStrength)) return StraightenAnalysis::none();
    // Tilts of 2.0 and 2.6 differ by 0.6 and pass; their mean 2.3 is within the limits below, so
    // −2.3 goes to the constructor, which normalises it. The sign flips because the correction
    // turns against the tilt.
    if (!(std::abs(*visionTilt - line->tilt) <= 0.75)) return StraightenAnalysis::none();
    const double mean = (*visionTilt + line->tilt) * 0.5;
    if (!(std::abs(mean) >= 0.5 && std::abs(mean) <= 7.0)) return StraightenAnalysis::none();
    return StraightenAnalysis(-mean);
}

} // namespace SmartStraighten

} // namespace pluff
