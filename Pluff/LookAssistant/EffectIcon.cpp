/*
 * Renders an effect over a whole reference photo, cuts out the centred square, scales it to the
 * icon size and encodes it as PNG.
 */
#include "Pluff/LookAssistant/EffectIcon.h"

#include "Pluff/Effects/Effect.h"

#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>

namespace pluff {

std::optional<Bytes> makeEffectIcon(const Effect& effect, const LookAssistantPhoto& photo) {
    const Image& source = photo.image;
    // For a 4001 × 3000 photo the side is 3000 and integer division puts the square at x = 500, y
    // = 0, on whole pixels.
    const std::int64_t side = std::min(source.width(), source.height());
    if (side <= 0) return std::nullopt;
    const Image rendered = effect.apply(source, 1.0);
    // The square is taken from the photo's own extent, whatever size the effect's output has.
    const Rect square{{double((source.width() - side) / 2), double((source.height() - side) / 2)},
                      {double(side), double(side)}};
    const Image icon = scaledTo(analysis::croppedImage(rendered, square), {effectIconSide, effectIconSide});
    // Any other size gives no icon.
    if (icon.width() != effectIconSide || icon.height() != effectIconSide) return std::nullopt;
    return pngData(icon, 1.0, PropertyDict());
}

} // namespace pluff
