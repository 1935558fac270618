/*
 * Cuts the whole-pixel rectangle out first and scales the result afterwards, taking both sizes
 * from the crop settings so that predicted and real output agree.
 */
#include "PluffCore/Crop/CropImage.h"

#include "PluffCore/Crop/SmartCrop.h"
#include "PluffCore/Image/ImageWork.h"
#include "PluffCore/Resize/ResizeImage.h"

namespace pluff {

Image applyCrop(const Image& image, const CropParams& crop, const std::optional<Rect>& rect) {
    if (image.isEmpty()) return image;
    const Size size = image.size().size();
    const std::optional<double> aspect = crop.aspect(size);
    if (!aspect) return image;

    const Rect normalized = rect ? *rect : SmartCrop::centeredRect(*aspect, size);
    const Rect p = CropParams::pixelRect(normalized, size);
    const Size target = crop.outputSize(size, rect);

    Image cropped = image;
    // A crop of full size can only start at (0, 0), so there is nothing to cut.
    if (p.size != size) {
        cropped = work::guarded(image, [&] {
            return Image(image.vips().extract_area(int(p.minX()), int(p.minY()), int(p.width()), int(p.height())));
        });
        // Getting the input back means nothing was cut; scaling it would distort the whole
        // picture.
        if (cropped.isSame(image)) return image;
    }
    if (target.width > 0 && target.height > 0 && target != p.size)
        return scaledTo(cropped, {std::int64_t(target.width), std::int64_t(target.height)});
    return cropped;
}

} // namespace pluff
