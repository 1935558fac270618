#pragma once
// The look assistant's reference photos on disk: which files of the reference folder take part and
// in which order, and the working image every render of a photo starts from.
//
// Any thread; nothing here throws.

#include "PluffCore/Image/Image.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pluff {

inline constexpr double workingImageLongEdge = 768;

// The folder's image files (by extension; hidden files and subfolders left out, not recursive) in
// the order the file manager lists them; empty when it cannot be listed.
std::vector<std::filesystem::path> referenceFolderFiles(const std::filesystem::path& folder);

// The file decoded upright, scaled with Lanczos so that its longer side is at most 768 pixels
// (never enlarged) and computed once into memory; none when it cannot be read or rendered.
std::optional<Image> workingImage(const std::filesystem::path& file);

} // namespace pluff
