/*
 * Converts the adjustment settings to and from JSON, and on reading switches them off when their
 * values would make no visible difference.
 */
#include "PluffCore/Adjust/AdjustmentsParams.h"

#include <cmath>

namespace pluff {

namespace {
constexpr double tolerance = 0.005;
// The bound is exclusive: 0.004 counts as 0, 0.005 does not; NaN is never near anything.
bool near(double value, double neutral) { return std::abs(value - neutral) < tolerance; }
} // namespace

bool AdjustmentsParams::isNeutral() const {
    return near(brightness_, 0) && near(contrast_, 1) && near(sharpen_, 0) && near(monochrome_, 0) &&
           near(sepia_, 0) && near(vibrance_, 0);
}

void to_json(Json& j, const AdjustmentsParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled();
    j["brightness"] = finite(p.brightness(), "brightness");
    j["contrast"] = finite(p.contrast(), "contrast");
    j["sharpen"] = finite(p.sharpen(), "sharpen");
    j["monochrome"] = finite(p.monochrome(), "monochrome");
    j["sepia"] = finite(p.sepia(), "sepia");
    j["vibrance"] = finite(p.vibrance(), "vibrance");
}

void from_json(const Json& j, AdjustmentsParams& p) {
    requireObject(j, "AdjustmentsParams");
    // Filled separately so that a read that throws leaves `p` untouched.
    AdjustmentsParams r;
    // When stored as off, the other values are ignored and stay at their defaults.
    if (readRequired<bool>(j, "enabled")) {
        readOptional(j, "brightness", r.brightness_);
        readOptional(j, "contrast", r.contrast_);
        r.sharpen_ = readRequired<double>(j, "sharpen");
        r.monochrome_ = readRequired<double>(j, "monochrome");
        r.sepia_ = readRequired<double>(j, "sepia");
        r.vibrance_ = readRequired<double>(j, "vibrance");
        // Must follow the reads, since it judges the loaded values.
        r.enabled_ = !r.isNeutral();
    }
    p = r;
}

} // namespace pluff
