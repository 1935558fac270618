#pragma once
// Packs made in the test, photos written as other programs write them, and filter references.

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Showcase/ShowcaseRecords.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pluff::test {

// A pack of effects named as given, each one exposure step (stronger for each later effect).
inline std::shared_ptr<PluffPack> makePack(const std::string& name, const std::vector<std::string>& effects,
                                           PackEffectType type = PackEffectType::effect) {
    coreApp();
    auto pack = std::make_shared<PluffPack>(type, name, std::vector<std::shared_ptr<Effect>>{});
    double ev = 0.3;
    for (const auto& effectName : effects) {
        EffectRecipe recipe{effectName, "", {{EffectRecipe::Exposure{ev}, std::nullopt}}};
        pack->addEffect(recipe);
        ev += 0.2;
    }
    return pack;
}

inline ShowcaseFilterRef filterRef(const std::shared_ptr<PluffPack>& pack, std::size_t index, std::string packSlug,
                                   std::string filterSlug) {
    return {pack, pack->effects().at(index), std::move(packSlug), std::move(filterSlug)};
}

// A photograph-like picture (smooth gradients with some texture) saved by libvips' own writers:
// ".jpg"/".jpeg" as baseline JPEG with EXIF, ".png", ".webp", ".avif" by extension.
inline void writePhoto(const std::filesystem::path& path, int width, int height) {
    std::filesystem::create_directories(path.parent_path());
    vips::VImage x = vips::VImage::xyz(width, height);
    vips::VImage r = x.extract_band(0) * (255.0 / std::max(1, width));
    vips::VImage g = x.extract_band(1) * (255.0 / std::max(1, height));
    vips::VImage b = ((x.extract_band(0) + x.extract_band(1)) % 64) * 2 + 60;
    vips::VImage picture = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR)
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::string extension = path.extension().string();
    if (extension == ".avif")
        picture.heifsave(path.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)->set("Q", 60));
    else
        picture.write_to_file(path.c_str());
}

} // namespace pluff::test
