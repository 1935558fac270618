#pragma once
// The tonal section of a preset: brightness, contrast, sharpening, monochrome, sepia and
// vibrance. The section switches itself on and off: after any value is set, `enabled()` is true
// exactly when the values differ from neutral, so there is no separate switch to keep in step.
//
// - Neutral values: brightness 0, contrast 1, every other value 0; a value within 0.005 of its
//   neutral value counts as neutral.
// - JSON: an object with all seven keys in field order. Reading requires "enabled"; when it is
//   false the stored values are dropped and the result is neutral. Otherwise "brightness" and
//   "contrast" may be missing (0 and 1), the other four are required; a missing required key or
//   a wrong type throws pluff::Error. `enabled` is then derived from the values read.
// - Plain value; any thread.

#include "PluffCore/Base/Json.h"

namespace pluff {

class AdjustmentsParams {
public:
    AdjustmentsParams() = default;

    bool enabled() const { return enabled_; }
    double brightness() const { return brightness_; } // added to each colour component
    double contrast() const { return contrast_; }     // factor about mid-grey
    double sharpen() const { return sharpen_; }       // radius and sharpness are 1.5 times this
    double monochrome() const { return monochrome_; } // share (0…1) of a black-and-white version laid over
    double sepia() const { return sepia_; }           // sepia intensity
    double vibrance() const { return vibrance_; }     // vibrance amount

    void setBrightness(double value) { set(brightness_, value); }
    void setContrast(double value) { set(contrast_, value); }
    void setSharpen(double value) { set(sharpen_, value); }
    void setMonochrome(double value) { set(monochrome_, value); }
    void setSepia(double value) { set(sepia_, value); }
    void setVibrance(double value) { set(vibrance_, value); }

    // Every value lies within 0.005 of neutral (`enabled` is not looked at).
    bool isNeutral() const;
    // Back to the neutral default, switched off.
    void reset() { *this = AdjustmentsParams(); }

    bool operator==(const AdjustmentsParams&) const = default;

    friend void from_json(const Json& j, AdjustmentsParams& p);

private:
    void set(double& field, double value) {
        field = value;
        enabled_ = !isNeutral();
    }

    bool enabled_ = false;
    double brightness_ = 0;
    double contrast_ = 1;
    double sharpen_ = 0;
    double monochrome_ = 0;
    double sepia_ = 0;
    double vibrance_ = 0;
};

void to_json(Json& j, const AdjustmentsParams& p);
void from_json(const Json& j, AdjustmentsParams& p);

} // namespace pluff
