#pragma once
// Cropping images by the crop section. Image conventions as in PluffCore/Image/Image.h: value in,
// value out, never throws, returns its input when there is nothing to do; the result starts at
// (0, 0). Rectangles are normalised to the image as it is cropped (after turning and
// straightening), origin top-left, y down.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Crop/CropParams.h"
#include "PluffCore/Image/Image.h"

#include <optional>

namespace pluff {

// Crops to `rect`, or without one to the largest centred rectangle of the settings' aspect, and
// scales the crop to the social preset's pixel size when the settings set the output size (a
// smaller crop is enlarged only with allowUpscale). The result's size always equals
// crop.outputSize(image size, rect). Settings that give no aspect (cropping off or no shape)
// return the input, even when a rectangle is given.
Image applyCrop(const Image& image, const CropParams& crop, const std::optional<Rect>& rect = std::nullopt);

} // namespace pluff
