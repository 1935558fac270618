/*
 * Makes small upright copies of image files. The target size is worked out from the probed size
 * before loading, so the loader can be told what is wanted, and scaledTo corrects whatever size
 * the loader returns.
 */
#include "PluffCore/Resize/Thumbnail.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>
#include <cmath>

namespace pluff {

PixelSize thumbnailSize(PixelSize size, std::int64_t maxPixelSize) {
    const std::int64_t longSide = std::max(size.width, size.height);
    // Also catches an empty size, which would otherwise divide by zero below.
    if (longSide <= maxPixelSize || longSide <= 0) {
        return size;
    }
    const double scale = double(std::max<std::int64_t>(1, maxPixelSize)) / double(longSide);
    // Rounds to nearest, with 1 as the least: 4000 × 3000 at 256 gives 256 × 192, and 4000 × 5
    // gives 256 × 1.
    return PixelSize{std::max<std::int64_t>(1, std::llround(double(size.width) * scale)),
                     std::max<std::int64_t>(1, std::llround(double(size.height) * scale))};
}

Image makeThumbnail(const std::filesystem::path& path, std::int64_t maxPixelSize) {
    const PixelSize target = thumbnailSize(Image::probe(path).size, maxPixelSize);
    const Image image = Image::load(path, LoadOptions{target});
    const Image thumbnail = image.size() == target ? image : scaledTo(image, target);
    // Decode now, on the caller's thread, so a damaged file fails here and not where it is shown.
    try {
        // libvips computes pixels lazily; copy_memory forces the whole pipeline to run.
        return Image(thumbnail.vips().copy_memory());
    } catch (const vips::VError&) {
        std::string message = "Pluff couldn’t read “" + path.filename().string() + "”";
        if (const std::string detail = work::vipsMessage(); !detail.empty()) {
            message += " (" + detail + ")";
        }
        throw Error("unreadableImage", message + ".");
    }
}

} // namespace pluff
