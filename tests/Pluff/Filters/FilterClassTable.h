#pragma once
// The table of filter classes the class tests run over: each class's default JSON and a strong
// setting of every parameter, and the texture library the texture filters find their textures in.

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/Texture.h"

#include "PluffCore/Image/Image.h"

#include <memory>
#include <vector>

namespace pluff::test {

struct FilterClassCase {
    FilterName name;
    const char* defaults; // the encoded defaults, keys in order
    const char* strong;   // every parameter away from its default
};

std::vector<FilterClassCase> filterClassCases();

// Textures named "Dust" and "Dust 2" (tag "dust"), "Leak" (tag "leak", portrait), "Mask" (tag
// "mask") and "Frame" (tag "frame", a landscape border with a transparent middle): small generated
// pictures.
std::shared_ptr<Textures> filterTestTextures();

// A texture of a picture, stored as PNG bytes.
std::shared_ptr<Texture> textureFrom(const char* name, const char* tag, const Image& picture);

} // namespace pluff::test
