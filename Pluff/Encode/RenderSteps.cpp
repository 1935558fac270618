#include "Pluff/Encode/RenderSteps.h"

#include "Pluff/Params/EffectsParams.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Adjust/AdjustImage.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Crop/CropImage.h"
#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Encoding/FormatEncoders.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Image/RowWindow.h"
#include "PluffCore/Redact/RedactDrawing.h"
#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"
#include "PluffCore/Watermark/WatermarkCompositing.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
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

// The rows of a `picture`-sized image that a one-pass render keeps in a window in front of
// straightening by `degrees`, for a render whose output is `output` pixels showing `shown` pixels
// of the straightened frame.
// - One output row of the turned picture reads input rows spread over the frame's width times the
//   sine of the angle, plus the interpolator's reach.
// - Downstream, libvips computes the output in two buffers of lines at a time (of 16 rows per
//   thread for strips, of 128-row tiles across the width for tiles; the larger is taken), each
//   output row reaching as many rows of the straightened frame as the crop and resize scale it by,
//   plus the reach of the resize and sharpening kernels. Twice that covers the threads' spread.
std::int64_t straightenWindowRows(Size picture, double degrees, Size output, Size shown) {
    const double radians = RotateParams::normalizedStraighten(degrees) * std::numbers::pi / 180.0;
    const Size frame = Straighten::frameSize(picture, RotateParams::normalizedStraighten(degrees));
    const double threads = double(std::max<std::int64_t>(PFJXLProcessorCount(), vips_concurrency_get()));
    const double outputWidth = std::max(1.0, output.width);
    const double lines = std::max(16 * threads, 128 * std::ceil(128 * threads / outputWidth));
    const double scale = std::max(1.0, output.height >= 1 ? shown.height / output.height : 1.0);
    const double frameRows = 2 * (2 * lines + 8) * scale + 32;
    const double rows = std::abs(std::sin(radians)) * frame.width + std::cos(radians) * frameRows + 32;
    return std::int64_t(std::ceil(rows));
}

// Whether a one-pass render may straighten: its window must hold well under the whole picture,
// or reading it at random costs no more.
bool straightensInAWindow(Size picture, double degrees, Size output, Size shown) {
    return straightenWindowRows(picture, degrees, output, shown) <= picture.height / 2;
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
    return unreadableOutputReason(settings.effective().compression, std::int64_t(output.width),
                                  std::int64_t(output.height));
}

Size limitedSize(Size output, std::int64_t longestSide) {
    const double longer = std::max(output.width, output.height);
    if (!(longer > double(longestSide)) || longestSide < 1) return output;
    const double scale = double(longestSide) / longer;
    return {std::max(1.0, std::round(output.width * scale)), std::max(1.0, std::round(output.height * scale))};
}

RenderPlan planRender(const ImageInfo& source, const ImageGeometry& geometry, const ProcessParams& settings,
                      bool readsOnce, std::optional<std::int64_t> longestSide) {
    const ProcessParams effective = settings.effective();
    RenderPlan plan;
    Size cropped; // the part of the picture the output shows, before any scaling
    const Size full = source.size.isEmpty() ? Size{} : renderedSize(source.size, geometry, settings, &cropped);
    const Size output = longestSide ? limitedSize(full, *longestSide) : full;
    // Straightening reads in a window of rows, redactions from a second pass (renderPlanned).
    const bool straightens = RotateParams::normalizedStraighten(geometry.straighten) != 0;
    const bool readsInOrder = RotateParams::normalized(geometry.rotation) == 0 &&
                              (!straightens || straightensInAWindow(source.size.size(), geometry.straighten, output, cropped)) &&
                              !drawnEffect(effective.effects.enabled, effective.effects.effect) &&
                              !drawnEffect(effective.border.enabled, effective.border.border);
    const CompressionFormat format = effective.compression.format;
    // A PNG optimised while it is written reads its rows once to choose its format, then again.
    const bool optimisedWhileWritten = format == CompressionFormat::png &&
                                       effective.compression.algorithm != CompressionAlgorithm::none &&
                                       output.width * output.height > double(largestOptimisedPNGPixels);
    const bool readsRowsTwice =
        optimisedWhileWritten || (source.hasAlpha && (format == CompressionFormat::png || format == CompressionFormat::tiff));
    plan.load.sequential = readsOnce && readsInOrder && !readsRowsTwice;

    if (source.size.isEmpty()) return plan;
    if (!(output.width >= 1 && output.height >= 1 && output.width <= VIPS_MAX_COORD && output.height <= VIPS_MAX_COORD))
        return plan;

    // The reduction that leaves the cropped part a little larger than the output on both sides
    // (the margin covers the reduced picture's rounding).
    constexpr double margin = 2;
    const double reduction = std::min(cropped.width / (output.width + margin), cropped.height / (output.height + margin));
    const bool limited = output != full;
    if (limited) plan.outputSize = PixelSize{std::int64_t(output.width), std::int64_t(output.height)};
    if (!(reduction >= 2)) return plan;
    const auto side = [&](double full) { return std::int64_t(std::ceil(full / reduction)); };
    plan.load.atLeast = PixelSize{side(double(source.size.width)), side(double(source.size.height))};
    plan.outputSize = PixelSize{std::int64_t(output.width), std::int64_t(output.height)};
    return plan;
}

namespace {

// The steps before the redactions, on `effective` settings.
Image renderBeforeRedactions(const Image& image, const ImageGeometry& geometry, const ProcessParams& effective,
                             const RenderPlan& plan) {
    Image picture = applyRotation(image, geometry.rotation);
    if (plan.load.sequential && RotateParams::normalizedStraighten(geometry.straighten) != 0) {
        // Read in one pass: the turn reads a band of rows around each output row.
        Size shown;
        const Size full = renderedSize(picture.size(), geometry, effective, &shown);
        const Size output = plan.outputSize ? plan.outputSize->size() : full;
        picture = rowWindow(picture, straightenWindowRows(picture.size().size(), geometry.straighten, output, shown));
    }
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
    return picture;
}

// The redactions and the steps after them. `unredacted`, when given, is the same picture from a
// decode of its own, which the marks read the pixels under them from (see renderPlanned).
Image renderFromRedactions(Image picture, const Image* unredacted, const ImageGeometry& geometry,
                           const ProcessParams& effective, const ExportTextValues& textValues) {
    picture = unredacted ? applyRedactions(picture, geometry.redactions, *unredacted)
                         : applyRedactions(picture, geometry.redactions);
    // A border always draws at full strength.
    if (auto border = drawnEffect(effective.border.enabled, effective.border.border)) {
        picture = applyEffect(*border, picture, 1.0);
    }
    picture = applyWatermarks(picture, effective.watermarks.expandingText(textValues));
    // A format without alpha shows transparency on white: the preview and the estimate see the
    // picture the file will hold.
    if (!outputFormat(effective.compression.format).alpha) picture = composedOnWhite(picture);
    return picture;
}

// The quick stand-ins the preview makes while a slider moves decode the same working copy at the
// same reduced size again and again: the last few such decodes are kept in memory (about a
// megapixel each) and serve, as would any at least as large, while the file is unchanged (same
// device, inode, size and time).
Image keptReducedDecode(const std::filesystem::path& path, const LoadOptions& load) {
    struct stat info {};
    if (!load.atLeast || ::stat(path.c_str(), &info) != 0) return Image::load(path, load);
    struct Kept {
        std::string path;
        dev_t device;
        ino_t inode;
        off_t size;
        std::int64_t changed;
        PixelSize atLeast;
        Image image;
    };
    static std::mutex lock;
    static std::deque<Kept> kept;
    constexpr std::size_t mostKept = 4;
    constexpr std::int64_t mostKeptPixels = 4'000'000;
    const std::int64_t changed = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    const auto sameFile = [&](const Kept& k) {
        return k.path == path.native() && k.device == info.st_dev && k.inode == info.st_ino && k.size == info.st_size &&
               k.changed == changed;
    };
    const auto same = [&](const Kept& k) { return sameFile(k) && k.atLeast == *load.atLeast; };
    // A decode of the file at least as large serves as well: the render scales it to the
    // planned size (a slow format's stand-in is half the side of a quick one's).
    const auto serves = [&](const Kept& k) {
        return sameFile(k) && k.image.width() >= load.atLeast->width && k.image.height() >= load.atLeast->height;
    };
    {
        std::lock_guard guard(lock);
        auto found = std::find_if(kept.begin(), kept.end(), same);
        if (found == kept.end()) found = std::find_if(kept.begin(), kept.end(), serves);
        if (found != kept.end()) {
            Image image = found->image;
            std::rotate(kept.begin(), found, found + 1);
            return image;
        }
    }
    const Image decoded(Image::load(path, LoadOptions{load.atLeast, false}).vips().copy_memory());
    if (decoded.width() * decoded.height() > mostKeptPixels) return decoded;
    std::lock_guard guard(lock);
    std::erase_if(kept, same);
    kept.push_front({path.native(), info.st_dev, info.st_ino, info.st_size, changed, *load.atLeast, decoded});
    if (kept.size() > mostKept) kept.pop_back();
    return decoded;
}

// The planned decode of the source; a quick stand-in's (`keep`) from a file comes from the kept
// decodes.
template <class Source>
Image loadPlanned(const Source& source, const RenderPlan& plan, bool) {
    return Image::load(source, plan.load);
}
Image loadPlanned(const std::filesystem::path& path, const RenderPlan& plan, bool keep) {
    return keep ? keptReducedDecode(path, plan.load) : Image::load(path, plan.load);
}

// `Source` is a path or the bytes of an encoded image.
// A one-pass render that redacts decodes the source twice: the marks need the pixels under them
// before the encoder reaches their rows, so they read those rows from a second one-pass decode
// (only down to the last mark, and only the marked rows are kept), while the picture itself is
// read once in row order.
template <class Source>
Image renderPlannedOnce(const Source& source, const ImageGeometry& geometry, const ProcessParams& effective,
                        const ExportTextValues& textValues, const RenderPlan& plan, bool keepsDecode) {
    const Image loaded = loadPlanned(source, plan, keepsDecode);
    const Image picture = renderBeforeRedactions(loaded, geometry, effective, plan);
    if (!plan.load.sequential || geometry.redactions.empty() || keepsDecode)
        return renderFromRedactions(picture, nullptr, geometry, effective, textValues);
    const Image unredacted = renderBeforeRedactions(Image::load(source, plan.load), geometry, effective, plan);
    return renderFromRedactions(picture, &unredacted, geometry, effective, textValues);
}

template <class Source>
Image renderPlanned(const Source& source, const ImageGeometry& geometry, const ProcessParams& settings,
                    const ExportTextValues& textValues, bool readsOnce, std::optional<std::int64_t> longestSide) {
    const ProcessParams effective = settings.effective();
    RenderPlan plan = planRender(Image::probe(source), geometry, settings, readsOnce, longestSide);
    const bool keepsDecode = longestSide.has_value();
    Image picture = renderPlannedOnce(source, geometry, effective, textValues, plan, keepsDecode);
    const CompressionFormat format = effective.compression.format;
    if (plan.load.sequential && picture.hasAlpha() &&
        (format == CompressionFormat::png || format == CompressionFormat::tiff)) {
        // A section gave the picture alpha, and its encoder reads the rows twice. Nothing has
        // been decoded yet but the rows the redactions cover.
        plan.load.sequential = false;
        picture = renderPlannedOnce(source, geometry, effective, textValues, plan, keepsDecode);
    }
    return picture;
}

} // namespace

Image renderProcessedFile(const std::filesystem::path& path, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce,
                          std::optional<std::int64_t> longestSide) {
    return renderPlanned(path, geometry, settings, textValues, readsOnce, longestSide);
}

void keepReducedDecode(const std::filesystem::path& path, const ImageGeometry& geometry, const ProcessParams& settings,
                       std::int64_t longestSide) {
    const RenderPlan plan = planRender(Image::probe(path), geometry, settings, true, longestSide);
    if (plan.load.atLeast) keptReducedDecode(path, plan.load);
}

Image renderProcessedData(std::span<const std::uint8_t> data, const ImageGeometry& geometry,
                          const ProcessParams& settings, const ExportTextValues& textValues, bool readsOnce) {
    return renderPlanned(data, geometry, settings, textValues, readsOnce, std::nullopt);
}

Image renderProcessedData(const FileRange& range, const ImageGeometry& geometry, const ProcessParams& settings,
                          const ExportTextValues& textValues, bool readsOnce) {
    return renderPlanned(range, geometry, settings, textValues, readsOnce, std::nullopt);
}

Image renderProcessedImage(const Image& image, const ImageGeometry& geometry, const ProcessParams& settings,
                           const ExportTextValues& textValues, const RenderPlan& plan) {
    const ProcessParams effective = settings.effective();
    return renderFromRedactions(renderBeforeRedactions(image, geometry, effective, plan), nullptr, geometry, effective,
                                textValues);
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
    const auto started = std::chrono::steady_clock::now();
    std::optional<Bytes> data = encodedInFormat(image, compression, metadata, temporaryFolder);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string size = std::to_string(image.width()) + "×" + std::to_string(image.height());
    const std::string format(title(compression.format));
    if (data)
        logs::encoding().debug("Rendered and encoded " + size + " as " + format + ": " + std::to_string(data->size()) +
                               " bytes in " + std::to_string(milliseconds) + " ms");
    else
        logs::encoding().debug("Rendering or encoding " + size + " as " + format + " failed after " +
                               std::to_string(milliseconds) + " ms");
    return data;
}

} // namespace pluff
