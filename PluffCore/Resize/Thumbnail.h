#pragma once
// Thumbnails of image files: what the image list shows for each item. Image conventions as in
// Image.h; the thumbnail is upright (the EXIF orientation applied) and always made from the full
// picture, never from a small preview a file may carry.

#include "PluffCore/Image/Image.h"

#include <filesystem>

namespace pluff {

// The long side of a grid thumbnail, in pixels.
inline constexpr std::int64_t gridThumbnailPixelSize = 256;

// The size a thumbnail of an image of `size` gets: the aspect kept, the long side at most
// `maxPixelSize`, each side at least 1, never enlarged.
PixelSize thumbnailSize(PixelSize size, std::int64_t maxPixelSize);

// A thumbnail of the image at `path`, at most `maxPixelSize` on its long side. Throws pluff::Error
// like Image::load; the pixels are decoded here, so a damaged file fails here too.
Image makeThumbnail(const std::filesystem::path& path, std::int64_t maxPixelSize = gridThumbnailPixelSize);

} // namespace pluff
