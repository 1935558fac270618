#pragma once
// The render-and-encode steps a recipe goes through once its geometry is known: the export's
// fixed order of image operations, the metadata to write, and the encoder of the settings' format.
// This is the one place the recipe path calls them, so it moves onto the shared render step of the
// export as a whole.
//
// - The source metadata of a recipe's image is not carried yet: the file gets only the values the
//   settings write (and nothing of the original's own tags).
// - Nothing on failure; reentrant.

#include "Pluff/Params/ProcessParams.h"
#include "PluffCore/EncoderGlue/PngChunks.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <optional>
#include <vector>

namespace pluff {

// How one image looks under one set of settings: the quarter turn, the straightening angle, the
// crop rectangle (normalised to the turned and straightened image) and the redactions to draw.
struct RenderGeometry {
    int rotation = 0;
    double straighten = 0;
    std::optional<Rect> cropRect;
    std::vector<ResolvedRedaction> redactions;
};

std::optional<Bytes> renderAndEncode(const Image& decoded, const RenderGeometry& geometry, const ProcessParams& settings,
                                     const MetadataValues& values);

} // namespace pluff
