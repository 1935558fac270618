/*
 * Runs a decoded image through a fixed chain of geometry, resize, adjustment, redaction and
 * watermark steps, then encodes it with metadata built from the settings. An image with nothing to
 * draw or an encoder exception gives nullopt.
 */
#include "Pluff/Actions/RecipeRenderSteps.h"

#include "PluffCore/Adjust/AdjustImage.h"
#include "PluffCore/Crop/CropImage.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Encoding/OutputFormats.h"
#include "PluffCore/Redact/RedactDrawing.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

namespace pluff {

std::optional<Bytes> renderAndEncode(const Image& decoded, const RenderGeometry& geometry, const ProcessParams& s,
                                     const MetadataValues& values) {
    Image image = applyRotation(decoded, geometry.rotation);
    image = applyStraighten(image, geometry.straighten);
    // The rectangle is relative to the turned and straightened picture, so both steps must precede
    // it.
    image = applyCrop(image, s.crop, geometry.cropRect);
    // A crop that sets the output size has already fixed the dimensions; resizing again would
    // change them.
    if (!s.crop.setsOutputSize()) image = applyResize(image, s.resize);
    image = applyAdjustments(image, s.adjustments);
    image = applyRedactions(image, geometry.redactions);
    // Drawn last, so watermarks lie over redactions.
    image = applyWatermarks(image, s.watermarks.expandingText(values.text));
    if (!hasDrawableExtent(image)) return std::nullopt;

    bool redacted = hidesContent(geometry.redactions);
    bool limitsIPTC = s.compression.format == CompressionFormat::jpeg || s.compression.format == CompressionFormat::tiff;
    PropertyDict source;
    PropertyDict metadata =
        s.metadata.writingValues(s.metadata.processMetadata(source, redacted), source, values, redacted, limitsIPTC);
    try {
        return encodeImage(image, s.compression, metadata);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace pluff
