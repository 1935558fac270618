#pragma once
// One finished size estimate and what it is made from.
//
// - An estimate keeps the settings it was made for (as requested, not the effective copy) and
//   the geometry of the encoded picture; whether it still estimates the list's output is decided
//   by comparing those with the settings in use and the item's geometry now.
// - Sizes in bytes; pixel sizes of the encoded picture, 0 when it has no extent.
// - Plain values; safe on any thread.

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

#include <cstdint>
#include <string>

namespace pluff {

// The least of one encoding an estimate needs: its byte count, the geometry it was rendered
// with and the pixel size of the encoded picture.
struct EstimateEncoding {
    std::uint64_t byteCount = 0;
    ImageGeometry geometry;
    PixelSize pixelSize;

    // The byte count, geometry and picture size of a finished encode.
    static EstimateEncoding of(const EncodedImage& encoded);
    bool operator==(const EstimateEncoding&) const = default;
};

struct SizeEstimate {
    ProcessParams settings;
    ImageGeometry geometry;
    std::uint64_t bytes = 0;
    std::string pretty;          // `bytes` in binary units ("1.5 MB")
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // A quick figure made while the encode runs (SizeForecast.h): shown, but the exact estimate
    // still follows.
    bool forecast = false;

    static SizeEstimate make(const ProcessParams& settings, const EstimateEncoding& encoded);
    bool operator==(const SizeEstimate&) const = default;
};

} // namespace pluff
