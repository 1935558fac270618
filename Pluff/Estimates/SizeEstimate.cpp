/*
 * Reduces a finished encode to its byte count, geometry and picture size, and builds the published
 * estimate from those.
 */
#include "Pluff/Estimates/SizeEstimate.h"

#include "PluffCore/Base/Values.h"

#include <limits>

namespace pluff {

EstimateEncoding EstimateEncoding::of(const EncodedImage& encoded) {
    return {encoded.data.size(), encoded.geometry, encoded.image.size()};
}

SizeEstimate SizeEstimate::make(const ProcessParams& settings, const EstimateEncoding& encoded) {
    SizeEstimate estimate;
    estimate.settings = settings;
    estimate.geometry = encoded.geometry;
    estimate.bytes = encoded.byteCount;
    // Clamped before the cast, so a count above the signed 64-bit maximum cannot turn negative in
    // the text.
    const auto signedBytes = static_cast<std::int64_t>(
        std::min<std::uint64_t>(encoded.byteCount, std::numeric_limits<std::int64_t>::max()));
    estimate.pretty = binaryString(signedBytes);
    // Unless both sides are positive, both stay 0.
    if (encoded.pixelSize.width > 0 && encoded.pixelSize.height > 0) {
        estimate.pixelWidth = encoded.pixelSize.width;
        estimate.pixelHeight = encoded.pixelSize.height;
    }
    return estimate;
}

} // namespace pluff
