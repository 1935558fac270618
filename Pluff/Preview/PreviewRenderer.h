#pragma once
// The background work of the main window's before/after preview: the before picture decoded from
// the item's working copy, and the after side as an export would write it, through the shared
// render-and-encode step and its encode cache (so the preview, the size estimates and the exports
// reuse one another's encodings). `ItemProcessor` is the effect-pack preview's processor, not this.
//
// Both calls run on worker threads, any number at once, and report failure as nothing.

#include "Pluff/Analysis/ItemAnalysers.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"

#include <memory>
#include <optional>

namespace pluff {

class PreviewRenderer {
public:
    virtual ~PreviewRenderer() = default;
    // The working copy, upright, at most `previewOriginalMaxSide` pixels on its longer side (shrunk
    // on load, never enlarged); nothing when it does not decode or has no pixels.
    virtual std::optional<Image> loadOriginal(const Item& item) = 0;
    // The encoded file of the item under the settings (their effective copy is used): the
    // analyses the settings need first, then the cached encoding or a new one, stored in the cache.
    // Nothing on failure or when `isCancelled` reports cancellation. Before a slow encode of a
    // large picture, `forecast` hears a quick figure for its bytes (SizeForecast.h), on the
    // encoding thread.
    using Forecast = std::function<void(std::uint64_t bytes)>;
    virtual std::optional<Bytes> encode(Item& item, const ProcessParams& settings, const CancellationTest& isCancelled,
                                        const Forecast& forecast) = 0;

    // A quick stand-in for `encode`'s file, shown while that is made: the same render with its
    // output kept to `longestSide` pixels on its longer side, not cached
    // (ProcessedImageEncoder::encodeReduced), with the pixel size the full output has. Nothing on
    // failure or cancellation, and from a renderer that makes none (the default).
    struct ReducedEncoding {
        Bytes data;
        PixelSize outputSize;
    };
    virtual std::optional<ReducedEncoding> encodeReduced(Item& item, const ProcessParams& settings,
                                                         std::int64_t longestSide, const CancellationTest& isCancelled);
    // Readies what `encodeReduced` with these arguments decodes (keepReducedDecode), so that the
    // first stand-in after a new selection comes as soon as the later ones. Nothing by default.
    virtual void prepareReduced(Item& item, const ProcessParams& settings, std::int64_t longestSide);
};

inline constexpr std::int64_t previewOriginalMaxSide = 2400;

// An encoded file as the preview shows it: decoded at most previewOriginalMaxSide pixels on its
// longer side (shrunk on load where the format allows), as the before picture is, so that a
// large output is never held at full size; `fullSize` gets the file's own pixel size. Throws
// pluff::Error as Image::load does.
Image previewPicture(std::span<const std::uint8_t> encoded, PixelSize* fullSize = nullptr);

// The size the before picture is shown at: the pixel size scaled so the longer side is at most
// the limit, rounded up to whole pixels.
PixelSize previewOriginalSize(PixelSize pixels);

// The application's renderer: the item's own analyses with these analysers, its metadata values
// for an export made now, the shared encode cache.
std::shared_ptr<PreviewRenderer> makeApplicationPreviewRenderer(std::shared_ptr<ItemAnalysers> analysers =
                                                                    coreItemAnalysers());

} // namespace pluff
