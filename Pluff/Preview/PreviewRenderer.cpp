/*
 * Produces the pictures and encoded files for the main preview from an item's working copy.
 * Originals and encoded outputs go through the same reduction: probe the size, derive a target
 * with previewOriginalSize, load towards it, then rescale if the decoder landed elsewhere. The
 * full and the reduced encode share their preparation, which is effective settings, analyses and
 * metadata values, and then part ways: the first uses the encode cache, the second makes a small
 * file and works out the full output size separately.
 */
#include "Pluff/Preview/PreviewRenderer.h"

#include "Pluff/Encode/ItemGeometry.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pluff {

namespace {

// Holds nothing but the shared analysers, so simultaneous calls meet only in those, in the item
// they are given and in what the encoder shares.
class ApplicationPreviewRenderer final : public PreviewRenderer {
public:
    explicit ApplicationPreviewRenderer(std::shared_ptr<ItemAnalysers> analysers) : analysers_(std::move(analysers)) {}

    std::optional<Image> loadOriginal(const Item& item) override {
        try {
            const auto& file = item.volatileURL()->tmpURL();
            const PixelSize full = Image::probe(file).size;
            if (full.isEmpty()) return std::nullopt;
            const PixelSize target = previewOriginalSize(full);
            // The target lets the decoder shrink while loading, but the result may have another
            // size, hence the exact rescale below.
            Image image = Image::load(file, LoadOptions{target});
            if (image.isEmpty()) return std::nullopt;
            if (image.size() != target) image = scaledTo(image, target);
            return image;
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    std::optional<Bytes> encode(Item& item, const ProcessParams& settings, const CancellationTest& isCancelled,
                                const Forecast& forecast) override {
        // Taken before the analyses, so the time they need does not shift the instant given to the
        // metadata values.
        const Instant started = std::chrono::system_clock::now();
        const ProcessParams effective = settings.effective();
        if (isCancelled()) return std::nullopt;
        ProcessedImageEncoder::prepareAnalyses(item, effective, *analysers_);
        const MetadataValues values = item.metadataValues(effective, std::nullopt, started, 0);
        // The picture on screen goes ahead of the list's estimates.
        EncodeRequest request{RenderTurn::shown, {}};
        // Left unset without a forecast, as calling an empty std::function throws. The capture is
        // by reference, which relies on the encoder being done with the callback when
        // cachedOrEncode returns.
        if (forecast) request.forecast = [&forecast](const ForecastSize& size) { forecast(size.bytes); };
        auto encoded = ProcessedImageEncoder::cachedOrEncode(item, effective, values, isCancelled, request);
        if (!encoded) return std::nullopt;
        return std::move(encoded->data);
    }

    std::optional<ReducedEncoding> encodeReduced(Item& item, const ProcessParams& settings, std::int64_t longestSide,
                                                 const CancellationTest& isCancelled) override {
        const Instant started = std::chrono::system_clock::now();
        const ProcessParams effective = settings.effective();
        if (isCancelled()) return std::nullopt;
        ProcessedImageEncoder::prepareAnalyses(item, effective, *analysers_);
        const MetadataValues values = item.metadataValues(effective, std::nullopt, started, 0);
        auto encoded = ProcessedImageEncoder::encodeReduced(item, effective, values, longestSide, isCancelled);
        if (!encoded || isCancelled()) return std::nullopt;
        try {
            // The encoded bytes carry the reduced size, so the full one is computed from the
            // working copy's own pixel size and the geometry this encoding used. The probe can
            // throw, in which case the finished encoding is given up too.
            const Size full = renderedSize(Image::probe(item.volatileURL()->tmpURL()).size, encoded->geometry, effective);
            return ReducedEncoding{std::move(encoded->data),
                                   PixelSize{std::llround(full.width), std::llround(full.height)}};
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    void prepareReduced(Item& item, const ProcessParams& settings, std::int64_t longestSide) override {
        try {
            const ProcessParams effective = settings.effective();
            keepReducedDecode(item.volatileURL()->tmpURL(), pluff::geometry(item, effective), effective, longestSide);
        } catch (const std::exception&) {
            // The stand-in decodes for itself then.
        }
    }

private:
    // Must not be null: both encode methods dereference it without a test.
    std::shared_ptr<ItemAnalysers> analysers_;
};

} // namespace

void PreviewRenderer::prepareReduced(Item&, const ProcessParams&, std::int64_t) {}

std::optional<PreviewRenderer::ReducedEncoding> PreviewRenderer::encodeReduced(Item&, const ProcessParams&, std::int64_t,
                                                                              const CancellationTest&) {
    return std::nullopt;
}

Image previewPicture(std::span<const std::uint8_t> encoded, PixelSize* fullSize) {
    const PixelSize full = Image::probe(encoded).size;
    // Written before the decode, so the caller has the size even if loading then throws; if the
    // probe itself throws, it is left untouched.
    if (fullSize) *fullSize = full;
    const PixelSize target = previewOriginalSize(full);
    Image image = Image::load(encoded, LoadOptions{target});
    if (!image.isEmpty() && image.size() != target) image = scaledTo(image, target);
    return image;
}

PixelSize previewOriginalSize(PixelSize pixels) {
    const auto longer = std::max(pixels.width, pixels.height);
    if (longer <= previewOriginalMaxSide || longer <= 0) return pixels;
    const double s = double(previewOriginalMaxSide) / double(longer);
    // A 6000 x 4000 picture has s = 0.4 and becomes 2400 x 1600. The small subtraction keeps a
    // product that floating point leaves a hair above a whole number from being rounded up by an
    // extra pixel. Rounding up also keeps thin pictures visible: 10000 x 3 gives a height of 0.72,
    // hence 1.
    return {std::max<std::int64_t>(1, std::llround(std::ceil(pixels.width * s - 1e-9))),
            std::max<std::int64_t>(1, std::llround(std::ceil(pixels.height * s - 1e-9)))};
}

std::shared_ptr<PreviewRenderer> makeApplicationPreviewRenderer(std::shared_ptr<ItemAnalysers> analysers) {
    return std::make_shared<ApplicationPreviewRenderer>(std::move(analysers));
}

} // namespace pluff
