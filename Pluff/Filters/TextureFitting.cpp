#include "Pluff/Filters/TextureFitting.h"

#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"

namespace pluff {

AspectClass aspectClass(PixelSize size, double tolerance) {
    const double aspect = double(size.width) / double(size.height);
    if (aspect >= 1 - tolerance && aspect <= 1 + tolerance) return AspectClass::square;
    return aspect > 1 ? AspectClass::landscape : AspectClass::portrait;
}

bool textureNeedsQuarterTurn(PixelSize image, PixelSize texture, double tolerance) {
    if (image.isEmpty() || texture.isEmpty()) return false;
    const AspectClass a = aspectClass(image, tolerance);
    const AspectClass b = aspectClass(texture, tolerance);
    return (a == AspectClass::landscape && b == AspectClass::portrait) ||
           (a == AspectClass::portrait && b == AspectClass::landscape);
}

FilterImage fittedTexture(const Image& texture, PixelSize size, bool matchOrientation) {
    if (texture.isEmpty() || size.isEmpty()) return {};
    Image turned = matchOrientation && textureNeedsQuarterTurn(size, texture.size()) ? applyRotation(texture, 270) : texture;
    Image stretched = turned.size() == size ? turned : scaledTo(turned, size);
    if (stretched.size() != size) return {}; // the image library refused: nothing to lay over
    return FilterImage::fromImage(stretched);
}

} // namespace pluff
