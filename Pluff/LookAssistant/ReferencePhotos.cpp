/*
 * Picks the reference photos out of one folder and turns a file into the small in-memory image;
 * failures come back as an empty or shorter list, or as no image.
 */
#include "Pluff/LookAssistant/ReferencePhotos.h"

#include "Pluff/Runtime/FileHelpers.h"

#include "PluffCore/Resize/ResizeImage.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace pluff {

std::vector<fs::path> referenceFolderFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // The error-code overloads report failure without throwing; a failing step ends the loop and
    // keeps the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind;
        if (it->is_directory(kind)) continue;
        if (hasExtensionOfMediaType(it->path(), "image")) files.push_back(it->path());
    }
    sortPhotoFiles(files);
    return files;
}

std::optional<Image> workingImage(const fs::path& file) {
    try {
        Image image = Image::load(file);
        const auto longer = std::max(image.width(), image.height());
        if (longer <= 0) return std::nullopt;
        // A 3000 by 2000 photo gets scale 0.256 and becomes 768 by 512.
        const double scale = std::min(1.0, workingImageLongEdge / double(longer));
        if (scale < 1) {
            // A 4000 by 2 strip would round to height 0, so each side is held at 1 or more.
            const PixelSize size{std::max<std::int64_t>(1, std::llround(double(image.width()) * scale)),
                                 std::max<std::int64_t>(1, std::llround(double(image.height()) * scale))};
            image = scaledTo(image, size);
        }
        const PixelBuffer pixels = image.rgba8();
        return Image::fromPixels(pixels.bytes, pixels.size, pixels.stride);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace pluff
