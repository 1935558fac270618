#include "Pluff/Encode/RenderSteps.h"

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Adjust/AdjustImage.h"
#include "PluffCore/Crop/CropImage.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Encoding/OutputFormats.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/Redact/RedactDrawing.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include <memory>
#include <mutex>
#include <utility>

namespace pluff {

namespace {

std::mutex rendererMutex;
std::shared_ptr<const EffectRenderer> installedRenderer;

// The effect of a section, when it is on and names an effect that is loaded.
std::shared_ptr<const Effect> drawnEffect(bool enabled, const EffectChoice& choice) {
    if (!enabled || !choice.isSet()) return nullptr;
    return choice.currentEffect();
}

} // namespace

void setEffectRenderer(EffectRenderer renderer) {
    auto next = renderer ? std::make_shared<const EffectRenderer>(std::move(renderer)) : nullptr;
    std::lock_guard lock(rendererMutex);
    installedRenderer = std::move(next);
}

Image applyEffect(const Effect& effect, const Image& image, double intensity) {
    std::shared_ptr<const EffectRenderer> renderer;
    {
        std::lock_guard lock(rendererMutex);
        renderer = installedRenderer;
    }
    return renderer ? (*renderer)(effect, image, intensity) : image;
}

Image renderProcessedImage(const Image& image, const ImageGeometry& geometry, const ProcessParams& settings,
                           const ExportTextValues& textValues) {
    const ProcessParams effective = settings.effective();

    Image picture = applyRotation(image, geometry.rotation);
    picture = applyStraighten(picture, geometry.straighten);
    picture = applyCrop(picture, effective.crop, geometry.cropRect);

    // A crop that sets the output size has already scaled to it.
    ResizeParams resize = effective.resize;
    if (effective.crop.setsOutputSize()) resize.enabled = false;
    picture = applyResize(picture, resize);

    picture = applyAdjustments(picture, effective.adjustments);
    if (auto effect = drawnEffect(effective.effects.enabled, effective.effects.effect)) {
        picture = applyEffect(*effect, picture, effective.effects.intensity);
    }
    picture = applyRedactions(picture, geometry.redactions);
    // A border always draws at full strength.
    if (auto border = drawnEffect(effective.border.enabled, effective.border.border)) {
        picture = applyEffect(*border, picture, 1.0);
    }
    return applyWatermarks(picture, effective.watermarks.expandingText(textValues));
}

PropertyDict preparedMetadata(const MetadataParams& metadata, const PropertyDict& source, const MetadataValues& values,
                              bool redacted, CompressionFormat format) {
    const bool limitsIPTC = format == CompressionFormat::jpeg || format == CompressionFormat::tiff;
    const PropertyDict kept = metadata.processMetadata(source, redacted);
    return metadata.writingValues(kept, source, values, redacted, limitsIPTC);
}

std::optional<Bytes> encodeRenderedImage(const Image& image, const CompressionParams& compression,
                                         const PropertyDict& metadata, const std::filesystem::path& temporaryFolder) {
    if (!hasDrawableExtent(image)) return std::nullopt;
    if (compression.format == CompressionFormat::png) {
        auto png = pngData(image, compression.quality, metadata);
        if (!png) return std::nullopt;
        // The preset asked for treated bytes: a treatment that fails fails the encode.
        return optimizedPNG(*png, compression.algorithm, temporaryFolder);
    }
    return outputFormat(compression.format).encode(image, compression, metadata);
}

} // namespace pluff
