#pragma once
// Tonal adjustments on images: the adjustments chain and the single-filter operations it is made
// of (the effects and the inspector use some of them directly).
//
// Image conventions as in PluffCore/Image/Image.h: value in, value out, never throws, keeps the
// size and depth of its input. Colour arithmetic runs on the sRGB-encoded values scaled to 0…1,
// with straight alpha, in floating point; out-of-range values are clamped once, when a chain
// (or a single operation) returns. Neighbourhood filters (sharpening, blur) see the edge pixels
// extended outward, so no dark or transparent border appears. A parameter that is not finite
// makes an operation give its input back.

#include "PluffCore/Adjust/AdjustmentsParams.h"
#include "PluffCore/Image/Image.h"

namespace pluff {

// Brightness, contrast, sepia, monochrome, vibrance and sharpening in that order; off gives the
// input.
Image applyAdjustments(const Image& image, const AdjustmentsParams& adjustments);

namespace adjust {

// Adds `intensity` to each colour component; 0 gives the input.
Image brightness(const Image& image, double intensity);
// Scales each colour component's distance from mid-grey by `intensity`; 0 gives the input (it
// does not flatten the image).
Image contrast(const Image& image, double intensity);
// Mixes in the sepia tone of each pixel by `intensity` (1 is full sepia); 0 gives the input.
Image sepia(const Image& image, double intensity);
// Black and white: every pixel becomes its luminance (Rec. 709 weights), R = G = B.
Image mono(const Image& image);
// Multiplies alpha by `value` (clamped to 0…1); colour is untouched. Adds alpha to an opaque image.
Image opacity(const Image& image, double value);
// Lays the black-and-white version over the image with opacity `amount` (clamped to 0…1); alpha
// is kept. 0 gives the input, 1 the black-and-white image.
Image desaturate(const Image& image, double amount);
// Raises (positive) or lowers (negative) the saturation of weakly saturated colours more than of
// strongly saturated ones; 0 changes nothing.
Image vibrance(const Image& image, double intensity);
// Luminance sharpening (unsharp mask on the luminance) with blur radius and sharpness `radius`;
// 0 gives the input.
Image sharpen(const Image& image, double radius);
// Gaussian blur with standard deviation `radius` pixels; 0 gives the input.
Image blur(const Image& image, double radius);

} // namespace adjust

} // namespace pluff
