#pragma once
// The texture filters: a pack texture as a composite layer, as a tiled layer, or as a border.
//
// The texture is chosen by `textureSearchType`: none, the texture whose display name is
// `textureName`, or one texture carrying the tag `textureName` (Textures::randomTexture, so a bound
// picker repeats the choice). A texture that is not found, or has no usable picture, draws
// nothing: the input comes back.

#include "Pluff/Filters/CompositeFilters.h"

namespace pluff {

// Texture composite: the texture, turned a quarter turn when `matchOrientation` is on and one of
// texture and image is landscape and the other portrait, then stretched over the image, is the
// layer (CompositeFilters.h for opacity, blending and mask).
struct TextureCompositeParams {
    std::string textureName;
    TextureSearchType textureSearchType = TextureSearchType::none;
    bool matchOrientation = false;
    CompositeParams composite;
};

// Texture tile: the texture at its own pixel size, repeated from the image's top-left corner, is
// the layer.
struct TextureTileParams {
    std::string textureName;
    TextureSearchType textureSearchType = TextureSearchType::none;
    CompositeParams composite;
};

// Texture border: the texture (turned when asked, stretched over the image) laid source-over the
// input at full opacity; its transparent middle shows the picture.
// Scaling: there is no strength to move, so the output is blended with the input by the intensity
// (`mix`, not stored: 1 when read; t = 0 gives the input, t ≥ 1 the full border).
struct TextureBorderParams {
    std::string textureName;
    TextureSearchType textureSearchType = TextureSearchType::none;
    bool matchOrientation = false;
    double mix = 1;
};

void to_json(Json& json, const TextureCompositeParams& params);
void from_json(const Json& json, TextureCompositeParams& params);
FilterImage render(const FilterImage& input, const TextureCompositeParams& params, const Textures* textures);
bool paramsUseTexture(const TextureCompositeParams& params, const Texture& texture);

void to_json(Json& json, const TextureTileParams& params);
void from_json(const Json& json, TextureTileParams& params);
FilterImage render(const FilterImage& input, const TextureTileParams& params, const Textures* textures);
bool paramsUseTexture(const TextureTileParams& params, const Texture& texture);

void to_json(Json& json, const TextureBorderParams& params);
void from_json(const Json& json, TextureBorderParams& params);
TextureBorderParams scaledBy(const TextureBorderParams& params, double intensity);
FilterImage render(const FilterImage& input, const TextureBorderParams& params, const Textures* textures);
bool paramsUseTexture(const TextureBorderParams& params, const Texture& texture);

class OVFilterTextureComposite : public CompositeFilter<OVFilterTextureComposite, TextureCompositeParams> {
public:
    FilterName name() const override { return FilterName::OVFilterTextureComposite; }
};

class OVFilterTextureTile : public CompositeFilter<OVFilterTextureTile, TextureTileParams> {
public:
    FilterName name() const override { return FilterName::OVFilterTextureTile; }
};

class OVFilterTextureBorder : public ParameterFilter<OVFilterTextureBorder, TextureBorderParams> {
public:
    FilterName name() const override { return FilterName::OVFilterTextureBorder; }
};

} // namespace pluff
