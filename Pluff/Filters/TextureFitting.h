#pragma once
// Laying a texture (or a mask) over the image being filtered: turned a quarter turn when its
// orientation disagrees with the image's, then stretched exactly onto the image. Both steps work on
// the decoded picture in the image layer (sRGB, PluffCore/Image/Image.h); the result is converted to
// the filters' working image once it has the image's size.

#include "Pluff/Filters/FilterImage.h"
#include "Pluff/Filters/Texture.h"

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Image/Image.h"

#include <memory>
#include <string>

namespace pluff {

enum class AspectClass { square, landscape, portrait };

// Square when 1 − tolerance ≤ width / height ≤ 1 + tolerance, else landscape (wider) or portrait.
AspectClass aspectClass(PixelSize size, double tolerance = 0.01);

// Whether the texture needs the quarter turn over this image: one of the two is landscape and the
// other portrait (a square one never turns either). The turn is counter-clockwise, so the texture's
// top-left corner lands at its bottom-left.
bool textureNeedsQuarterTurn(PixelSize image, PixelSize texture, double tolerance = 0.01);

// The texture turned when `matchOrientation` asks for it and needs it, then stretched to `size`
// (the aspect may change: the picture is distorted, never cropped), as a working image.
FilterImage fittedTexture(const Image& texture, PixelSize size, bool matchOrientation);

// The texture a filter's name selects: none for `none`, the texture with that display name for
// `name`, one texture carrying that tag for `tag` (Textures::randomTexture). None without a library.
std::shared_ptr<Texture> chosenTexture(const Textures* textures, const std::string& name, TextureSearchType type);
// Whether a filter's name selects `texture`: by display name for `name`, by tag for `tag`.
bool selectsTexture(const std::string& name, TextureSearchType type, const Texture& texture);
// The chosen texture fitted over an image of `size` (see fittedTexture), or the empty image when
// nothing is chosen or the texture has no usable picture.
FilterImage chosenTextureLayer(const Textures* textures, const std::string& name, TextureSearchType type,
                               PixelSize size, bool matchOrientation);

} // namespace pluff
