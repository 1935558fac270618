/*
 * Draws a pack texture over an image as a stretched layer, a repeated tile or a border, and reads
 * and writes the settings for each as JSON. The composite and tile filters hand composited a
 * function that builds their layer, while the border blends its own layer directly. Two helpers
 * keep the texture keys the same in all three formats.
 */
#include "Pluff/Filters/TextureFilters.h"

#include "Pluff/Filters/BlendModes.h"
#include "Pluff/Filters/TextureFitting.h"

#include <algorithm>

namespace pluff {

using vips::VImage;

namespace {

void writeTexture(Json& json, const std::string& name, TextureSearchType type) {
    // The search type goes through its own to_json, so it is stored as text and not as a number.
    json["textureName"] = name;
    json["textureSearchType"] = type;
}

void readTexture(const Json& json, std::string& name, TextureSearchType& type) {
    readOptional(json, "textureName", name);
    readOptional(json, "textureSearchType", type);
}

} // namespace

// --- texture composite

void to_json(Json& json, const TextureCompositeParams& p) {
    writeTexture(json, p.textureName, p.textureSearchType);
    json["matchOrientation"] = p.matchOrientation;
    writeComposite(json, p.composite);
}

void from_json(const Json& json, TextureCompositeParams& p) {
    requireObject(json, "OVFilterTextureComposite");
    readTexture(json, p.textureName, p.textureSearchType);
    readOptional(json, "matchOrientation", p.matchOrientation);
    readComposite(json, p.composite);
}

// The lambda refers to input and p by reference, so it is valid only during this call.
FilterImage render(const FilterImage& input, const TextureCompositeParams& p, const Textures* textures) {
    return composited(input, p.composite, textures, [&] {
        return chosenTextureLayer(textures, p.textureName, p.textureSearchType, input.size(), p.matchOrientation);
    });
}

// The mask can name a texture of its own, so both places are checked; otherwise a texture used by
// the mask alone would count as unused.
bool paramsUseTexture(const TextureCompositeParams& p, const Texture& texture) {
    return selectsTexture(p.textureName, p.textureSearchType, texture) || maskUsesTexture(p.composite.mask, texture);
}

// --- texture tile

void to_json(Json& json, const TextureTileParams& p) {
    writeTexture(json, p.textureName, p.textureSearchType);
    writeComposite(json, p.composite);
}

void from_json(const Json& json, TextureTileParams& p) {
    requireObject(json, "OVFilterTextureTile");
    readTexture(json, p.textureName, p.textureSearchType);
    readComposite(json, p.composite);
}

FilterImage render(const FilterImage& input, const TextureTileParams& p, const Textures* textures) {
    // The return type is spelled out because the empty braces below give the compiler nothing to
    // deduce it from.
    return composited(input, p.composite, textures, [&]() -> FilterImage {
        auto texture = chosenTexture(textures, p.textureName, p.textureSearchType);
        auto picture = texture ? texture->renderImage() : std::nullopt;
        if (!picture) return {};
        return guardedFilter(input, [&] {
            FilterImage tile = FilterImage::fromImage(*picture);
            // Rounds up so the copies cover the whole image before the crop. For an image 1000
            // wide and a tile 300 wide, (1000 + 299) / 300 gives 4 copies, 1200 pixels, cut back
            // to 1000.
            const int across = int((input.width() + tile.width() - 1) / tile.width());
            const int down = int((input.height() + tile.height() - 1) / tile.height());
            return FilterImage(
                tile.vips().replicate(across, down).extract_area(0, 0, int(input.width()), int(input.height())));
        });
    });
}

bool paramsUseTexture(const TextureTileParams& p, const Texture& texture) {
    return selectsTexture(p.textureName, p.textureSearchType, texture) || maskUsesTexture(p.composite.mask, texture);
}

// --- texture border

void to_json(Json& json, const TextureBorderParams& p) {
    writeTexture(json, p.textureName, p.textureSearchType);
    json["matchOrientation"] = p.matchOrientation;
}

void from_json(const Json& json, TextureBorderParams& p) {
    requireObject(json, "OVFilterTextureBorder");
    readTexture(json, p.textureName, p.textureSearchType);
    readOptional(json, "matchOrientation", p.matchOrientation);
}

// Sets the mix instead of multiplying it, so scaling twice by 0.5 leaves 0.5, not 0.25. The value
// is not clamped here; render does that.
TextureBorderParams scaledBy(const TextureBorderParams& p, double t) {
    TextureBorderParams s = p;
    s.mix = t;
    return s;
}

FilterImage render(const FilterImage& input, const TextureBorderParams& p, const Textures* textures) {
    const double mix = std::min(finiteOr(p.mix, 0), 1.0);
    // Returns before a texture is chosen, so a border that would not show takes no draw from a
    // bound picker. A mix of -0.2 ends here, while 1.7 was capped to 1 above.
    if (mix <= 0) return input;
    FilterImage border = chosenTextureLayer(textures, p.textureName, p.textureSearchType, input.size(), p.matchOrientation);
    if (border.isEmpty()) return input;
    return blendLayer(input, border, BlendMode::sourceOver, mix);
}

// A border has no composite settings and so no mask to check.
bool paramsUseTexture(const TextureBorderParams& p, const Texture& texture) {
    return selectsTexture(p.textureName, p.textureSearchType, texture);
}

} // namespace pluff
