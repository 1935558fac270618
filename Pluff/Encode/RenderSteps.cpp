#include "Pluff/Encode/RenderSteps.h"

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Adjust/AdjustImage.h"
#include "PluffCore/Crop/CropImage.h"
#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Encoding/OutputFormats.h"
#include "PluffCore/EncoderGlue/PngOptimization.h"
#include "PluffCore/Redact/RedactDrawing.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include <algorithm>
#include <cmath>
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

Size turnedSize(PixelSize size, int rotation, double straighten) {
    Size turned = size.size();
    if (RotateParams::normalized(rotation) % 180 != 0) turned = {turned.height, turned.width};
    return Straighten::frameSize(turned, straighten);
}

Size renderedSize(PixelSize source, const ImageGeometry& geometry, const ProcessParams& settings, Size* cropped) {
    // The sizes the image operations keep to, up to the resize step.
    const ProcessParams effective = settings.effective();
    const Size size = turnedSize(source, geometry.rotation, geometry.straighten);
    Size shown = size;
    Size output = size;
    if (const auto aspect = effective.crop.aspect(size)) {
        const Rect normalized = geometry.cropRect ? *geometry.cropRect : SmartCrop::centeredRect(*aspect, size);
        shown = CropParams::pixelRect(normalized, size).size;
        output = effective.crop.outputSize(size, geometry.cropRect);
    }
    if (!effective.crop.setsOutputSize() && effective.resize.enabled) output = effective.resize.outputSize(output);
    if (cropped) *cropped = shown;
    return output;
}

std::optional<std::string> refusedOutputReason(PixelSize source, const ImageGeometry& geometry,
                                               const ProcessParams& settings) {
    const Size output = renderedSize(source, geometry, settings);
    return unreadableOutputReason(settings.effective().compression.format, std::int64_t(output.width),
                                  std::int64_t(output.height));
}

RenderPlan planRender(const ImageInfo& source, const ImageGeometry& geometry, const ProcessParams& settings,
                      bool readsOnce) {
    const ProcessParams effective = settings.effective();
    RenderPlan plan;
    const bool readsInOrder = RotateParams::normalized(geometry.rotation) == 0 &&
                              RotateParams::normalizedStraighten(geometry.straighten) == 0 &&
                              geometry.redactions.empty() &&
                              !drawnEffect(effective.effects.enabled, effective.effects.effect) &&
                              !drawnEffect(effective.border.enabled, effective.border.border);
    const CompressionFormat format = effective.compression.format;
    const bool readsRowsTwice = source.hasAlpha && (format == CompressionFormat::png || format == CompressionFormat::tiff);
    plan.load.sequential = readsOnce && readsInOrder && !readsRowsTwice;

    if (source.size.isEmpty()) return plan;
    Size cropped; // the part of the picture the output shows, before any scaling
    const Size output = renderedSize(source.size, geometry, settings, &cropped);
    if (!(output.width >= 1 && output.height >= 1 && output.width <= VIPS_MAX_COORD && output.height <= VIPS_MAX_COORD))
        return plan;

    // The reduction that leaves the cropped part a little larger than the output on both sides
    // (the margin covers the reduced picture's rounding).
    constexpr double margin = 2;
    const double reduction = std::min(cropped.width / (output.width + margin), cropped.height / (output.height + margin));
    if (!(reduction >= 2)) return plan;
    const auto side = [&](double full) { return std::int64_t(std::ceil(full / reduction)); };
    plan.load.atLeast = PixelSize{side(double(source.size.width)), side(double(source.size.height))};
    plan.outputSize = PixelSize{std::int64_t(output.width), std::int64_t(output.height)};
    return plan;
}

Image renderProcessedImage(const Image& image, const ImageGeometry& geometry, const ProcessParams& settings,
                           const ExportTextValues& textValues, const RenderPlan& plan) {
    const ProcessParams effective = settings.effective();

    Image picture = applyRotation(image, geometry.rotation);
    picture = applyStraighten(picture, geometry.straighten);
    picture = applyCrop(picture, effective.crop, geometry.cropRect);

    if (plan.outputSize) {
        // A reduced decode: the size the full-size render reaches here.
        picture = scaledTo(picture, *plan.outputSize);
    } else {
        // A crop that sets the output size has already scaled to it.
        ResizeParams resize = effective.resize;
        if (effective.crop.setsOutputSize()) resize.enabled = false;
        picture = applyResize(picture, resize);
    }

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

namespace {

// `Source` is a path or the bytes of an encoded image.
template <class Source>
Image renderPlanned(const Source& source, const ImageGeometry& geometry, const ProcessParams& settings,
                    const ExportTextValues& textValues, bool readsOnce) {
    RenderPlan plan = planRender(Image::probe(source), geometry, settings, readsOnce);
    Image picture = renderProcessedImage(Image::load(source, plan.load), geometry, settings, textValues, plan);
    const CompressionFormat format = settings.effective().compression.format;
    if (plan.load.sequential && picture.hasAlpha() &&
        (format == CompressionFormat::png || format == CompressionFormat::tiff)) {
        // A section gave the picture alpha, and its encoder reads the rows twice. Nothing has
        // been decoded yet.
        plan.load.sequential = false;
        picture = renderProcessedImage(Image::load(source, plan.load), geometry, settings, textValues, plan);
    }
    return picture;
}

} // namespace

Image renderProcessedFile(const std::filesystem::path& path, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce) {
    return renderPlanned(path, geometry, settings, textValues, readsOnce);
}

Image renderProcessedData(std::span<const std::uint8_t> data, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce) {
    return renderPlanned(data, geometry, settings, textValues, readsOnce);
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
