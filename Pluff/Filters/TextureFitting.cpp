/*
 * Looks up a texture by name or tag and turns its picture into a layer with exactly the pixel size
 * of the image it is to cover. chosenTextureLayer chains the steps: chosenTexture finds the
 * texture, its rendered picture is fetched, and fittedTexture turns and stretches it. A step that
 * yields nothing ends in an empty FilterImage, which stands for no layer. No state is kept between
 * calls.
 */
#include "Pluff/Filters/TextureFitting.h"

#include "PluffCore/Resize/ResizeImage.h"
#include "PluffCore/Rotate/RotateImage.h"

namespace pluff {

AspectClass aspectClass(PixelSize size, double tolerance) {
    // Neither side may be zero here; textureNeedsQuarterTurn rejects empty sizes before it calls
    // this. With a tolerance of 0.01, 1000 × 1005 gives 0.995 and counts as square.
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
    // The turn comes before the stretch because it swaps the sides: over a 600 × 800 image, a 400
    // × 300 texture becomes 300 × 400 and then scales evenly by 2.
    Image turned = matchOrientation && textureNeedsQuarterTurn(size, texture.size()) ? applyRotation(texture, 270) : texture;
    Image stretched = turned.size() == size ? turned : scaledTo(turned, size);
    if (stretched.size() != size) return {}; // the image library refused: nothing to lay over
    return FilterImage::fromImage(stretched);
}

std::shared_ptr<Texture> chosenTexture(const Textures* textures, const std::string& name, TextureSearchType type) {
    if (!textures) return nullptr;
    switch (type) {
    case TextureSearchType::none: return nullptr;
    case TextureSearchType::name: return textures->texture(name);
    case TextureSearchType::tag: return textures->randomTexture(name);
    }
    return nullptr;
}

bool selectsTexture(const std::string& name, TextureSearchType type, const Texture& texture) {
    switch (type) {
    case TextureSearchType::none: return false;
    case TextureSearchType::name: return texture.displayName() == name;
    case TextureSearchType::tag: return texture.hasTag(name);
    }
    return false;
}

FilterImage chosenTextureLayer(const Textures* textures, const std::string& name, TextureSearchType type,
                               PixelSize size, bool matchOrientation) {
    auto texture = chosenTexture(textures, name, type);
    auto picture = texture ? texture->renderImage() : std::nullopt;
    if (!picture) return {};
    return fittedTexture(*picture, size, matchOrientation);
}

} // namespace pluff
