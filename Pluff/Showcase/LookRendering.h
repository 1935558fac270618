#pragma once
// Rendering one look of the showcase: the photo through the program's one render path
// (Pluff/Encode/RenderSteps.h) with only the resize and the effect switched on, encoded without
// metadata.
//
// - The long edge (or the width, for hero images) is at least 16 pixels and never enlarges the
//   photo.
// - Texture choices are repeatable: a look with an effect binds a picker seeded with
//   fnv1a64(effect id + "|" + photo slug) while its picture is built, so every export of the same
//   look picks the same textures.
// - One process-wide lock lets one render at a time build its picture (a cheap description of the
//   work); the encode, which computes the pixels, runs outside it.
// - Synchronous, throws nothing, any thread; the showcase runs it on OperationQueue::filterShowcase().

#include "Pluff/Showcase/ShowcaseRecords.h"

#include "PluffCore/Pixels/PixelBuffer.h"

#include <optional>

namespace pluff {

struct ProcessParams;

inline constexpr int minimumShowcaseEdge = 16;

// The settings a look renders with.
ProcessParams showcaseRenderSettings(const ShowcaseLook& look, ShowcaseFormat format, int quality, int longEdge,
                                     bool fitsWidth);

// The encoded file, or none when the photo cannot be read, the picture is empty or the encode fails.
std::optional<Bytes> renderLook(const ShowcaseLook& look, ShowcaseFormat format, int quality, int longEdge,
                                bool fitsWidth);

// The seed of a look's texture choices.
std::uint64_t textureSeed(const std::string& effectID, const std::string& photoSlug);

} // namespace pluff
