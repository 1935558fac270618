/*
 * Turns one look, a photo with an optional effect, into an encoded file in memory. renderLook
 * takes its settings from showcaseRenderSettings, builds the picture under a process-wide lock
 * with the look's texture picker bound, then releases the lock, prepares the metadata and encodes.
 * An undrawable picture and a thrown std::exception both come back as no value.
 */
#include "Pluff/Showcase/LookRendering.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Encode/RenderSteps.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/Slugs.h"

#include <algorithm>
#include <mutex>

namespace pluff {

namespace {

std::mutex& renderLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::uint64_t textureSeed(const std::string& effectID, const std::string& photoSlug) {
    return fnv1a64(effectID + "|" + photoSlug);
}

ProcessParams showcaseRenderSettings(const ShowcaseLook& look, ShowcaseFormat format, int quality, int longEdge,
                                     bool fitsWidth) {
    ProcessParams settings;
    const int edge = std::max(longEdge, minimumShowcaseEdge);
    settings.resize.enabled = true;
    settings.resize.mode = fitsWidth ? ResizeMode::maxWidthHeight : ResizeMode::max;
    settings.resize.size = edge;
    settings.resize.width = edge;
    // A height this large leaves the width as the only bound: with an edge of 500, a 1000 by 4000
    // photo becomes 500 wide, where a long-edge limit would make it 125.
    if (fitsWidth) settings.resize.height = 1000000;
    settings.effects.enabled = look.effect != nullptr;
    settings.effects.intensity = look.intensity;
    if (look.effect) {
        settings.effects.effect.id = look.effect->id();
        settings.effects.effect.effect = look.effect;
    }
    settings.compression.format = compressionFormat(format);
    settings.compression.mode = CompressionMode::lossy;
    // Whole percent to a fraction: 85 gives 0.85, and 120 is held at 1.0.
    settings.compression.quality = std::clamp(quality, 0, 100) / 100.0;
    settings.metadata.setMode(MetadataMode::removeAll);
    return settings;
}

std::optional<Bytes> renderLook(const ShowcaseLook& look, ShowcaseFormat format, int quality, int longEdge,
                                bool fitsWidth) {
    const ProcessParams settings = showcaseRenderSettings(look, format, quality, longEdge, fitsWidth).effective();
    // Declared outside the block below so that the picker outlives the binding that points to it.
    std::optional<SeededTexturePicker> picker;
    if (look.effect) picker.emplace(textureSeed(look.effect->id(), look.photoSlug));
    try {
        Image picture;
        {
            std::lock_guard lock(renderLock());
            // Declared after the lock, so it is destroyed before the lock is released and the next
            // render can't begin while this picker is bound.
            TexturePickerBinding binding(picker ? &*picker : nullptr);
            picture = renderProcessedFile(look.photo, ImageGeometry{}, settings, ExportTextValues(), true);
        }
        if (!hasDrawableExtent(picture)) return std::nullopt;
        const MetadataValues values(std::nullopt, std::nullopt, std::chrono::system_clock::now(), std::nullopt, 0,
                                    std::nullopt, TimeZone::current(), ExportTextValues());
        const PropertyDict metadata =
            preparedMetadata(settings.metadata, PropertyDict(), values, false, settings.compression.format);
        // The picture is computed here, by the encoder, outside the lock.
        return encodeRenderedImage(picture, settings.compression, metadata);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace pluff
