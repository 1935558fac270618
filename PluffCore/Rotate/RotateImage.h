#pragma once
// Turning and straightening images. Image conventions as in PluffCore/Image/Image.h: value in,
// value out, never throws, returns its input when there is nothing to do; results start at (0, 0).
// Angles are degrees, positive clockwise as displayed, under the rules of RotateParams.

#include "PluffCore/Image/Image.h"

namespace pluff {

// Turns by a quarter-turn angle (RotateParams::normalized: 45 turns by 90, −90 by 270); an angle
// that normalises to 0 gives the input.
Image applyRotation(const Image& image, int degrees);

// Rotates about the centre by a small angle (the straightening rule: clamped to ±45, steps of 0.1)
// and keeps the largest upright frame of the image's aspect (Straighten::frameSize), so the result
// is never larger than the input and its corners hold picture, not transparency. An angle that
// normalises to 0, or an empty image, gives the input.
Image applyStraighten(const Image& image, double degrees);

} // namespace pluff
