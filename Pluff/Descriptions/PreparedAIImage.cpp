/*
 * Renders an item's picture on the serial description queue, then shrinks it, looks for
 * translucent pixels and flattens it into an opaque bitmap. prepare() supplies the picture and
 * make() does the pixel work on whichever thread calls it. Inside make() a failure is an
 * ImageAIFailure exception; prepare() turns it into an outcome value for `done`.
 */
#include "Pluff/Descriptions/PreparedAIImage.h"

#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>

namespace pluff {

PreparedAIImage PreparedAIImage::make(const Image& image, int maxPixelSize) {
    try {
        if (image.isEmpty() || image.width() < 1 || image.height() < 1)
            throw ImageAIFailure(ImageAIError::imageUnavailable);
        const double longer = double(std::max(image.width(), image.height()));
        // With a limit of 1600, a 4000 x 3000 picture gets 1600 / 4000 = 0.4 and becomes 1600 x
        // 1200. An 800 x 600 one would get 2.0, is capped at 1.0 and skips the resize.
        const double scale = std::min(double(maxPixelSize) / longer, 1.0);
        const Image scaled = scale < 1.0 ? resize(image, 1.0, scale) : image;
        bool transparent = false;
        if (scaled.hasAlpha()) {
            // The scan reads the scaled pixels, the ones that are sent on, and stops at the first
            // alpha below 255. Rows are stepped by stride, which may be larger than width * 4.
            const PixelBuffer pixels = scaled.rgba8();
            for (std::int64_t y = 0; y < pixels.size.height && !transparent; ++y) {
                const std::uint8_t* row = pixels.bytes.data() + y * pixels.stride;
                for (std::int64_t x = 0; x < pixels.size.width; ++x) {
                    if (row[x * 4 + 3] != 255) {
                        transparent = true;
                        break;
                    }
                }
            }
        }
        const Image opaque = transparent ? composedOnWhite(scaled) : scaled;
        PixelBuffer bitmap = opaque.rgba8();
        if (bitmap.bytes.empty()) throw ImageAIFailure(ImageAIError::imageUnavailable);
        // Whatever alpha is left (an opaque picture that carried an alpha band) reads as opaque.
        for (std::int64_t y = 0; y < bitmap.size.height; ++y) {
            std::uint8_t* row = bitmap.bytes.data() + y * bitmap.stride;
            for (std::int64_t x = 0; x < bitmap.size.width; ++x) row[x * 4 + 3] = 255;
        }
        return PreparedAIImage{Image::fromPixels(bitmap.bytes, bitmap.size, bitmap.stride), transparent};
    } catch (const ImageAIFailure&) {
        // Passes the failure on as it is, before the catch-all below replaces other exceptions.
        throw;
    } catch (...) {
        throw ImageAIFailure(ImageAIError::imageUnavailable);
    }
}

void PreparedAIImage::prepare(const std::shared_ptr<Item>& item, const ProcessParams& settings, bool processed,
                              std::function<void(DescribeOutcome<PreparedAIImage>)> done) {
    OperationQueue::serialDescribe().addOperation([item, settings, processed, done](Operation& operation) {
        // Cancellation is checked once, before rendering starts; after this point the outcome is
        // success or failure.
        if (operation.isCancelled()) return done(DescribeOutcome<PreparedAIImage>::cancelled());
        try {
            std::optional<Image> picture = processed ? ProcessedImageEncoder::processedImage(*item, settings)
                                                     : std::optional<Image>(Image::load(item->volatileURL()->tmpURL()));
            if (!picture) throw ImageAIFailure(ImageAIError::imageUnavailable);
            done(DescribeOutcome<PreparedAIImage>::success(make(*picture)));
        } catch (...) {
            done(DescribeOutcome<PreparedAIImage>::failed(ImageAIError::imageUnavailable));
        }
    });
}

} // namespace pluff
