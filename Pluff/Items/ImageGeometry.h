#pragma once
// How an item is turned, straightened, cropped and redacted under a set of settings.
// Units: rotation in whole degrees clockwise, straightening in degrees, the crop rectangle in
// pixels of the turned image. Equality compares every field exactly: a NaN angle is never equal.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <optional>
#include <vector>

namespace pluff {

struct ImageGeometry {
    int rotation = 0;
    double straighten = 0;
    std::optional<Rect> cropRect;
    std::vector<ResolvedRedaction> redactions;
    bool operator==(const ImageGeometry&) const = default;
};

} // namespace pluff
