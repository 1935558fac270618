#pragma once
// The picture the model is shown: the item as the description's settings render it (or the
// imported picture), at most 1600 pixels on its longer side, as an opaque 8-bit sRGB bitmap:
// transparent pixels are laid on white, and `hasTransparency` tells the model they were there.
// Preparations run one at a time on the description-preparation queue.

#include "Pluff/Descriptions/ImageAIError.h"
#include "Pluff/Items/Item.h"

#include "PluffCore/Image/Image.h"

#include <functional>
#include <memory>

namespace pluff {

struct PreparedAIImage {
    Image picture; // opaque, 8 bits per sample, sRGB
    bool hasTransparency = false;

    static constexpr int maxPixelSize = 1600;

    // Scales `image` down (never up) to `maxPixelSize` on its longer side, finds whether any pixel
    // is less than fully opaque and lays such a picture on white. Throws ImageAIFailure
    // (imageUnavailable) for an empty picture or one that cannot be rendered.
    static PreparedAIImage make(const Image& image, int maxPixelSize = PreparedAIImage::maxPixelSize);

    // Prepares the item's picture on the description-preparation queue and calls `done` once on
    // that queue's thread: `processed` picks the picture as `settings` export it, else the working
    // copy upright. Every failure is imageUnavailable; a cancelled operation is a cancellation.
    static void prepare(const std::shared_ptr<Item>& item, const ProcessParams& settings, bool processed,
                        std::function<void(DescribeOutcome<PreparedAIImage>)> done);
};

} // namespace pluff
