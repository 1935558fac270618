#pragma once
// One reference photo of the look assistant: a file of the user's, decoded once into its working
// image (ReferencePhotos.h), which every later render starts from.

#include "PluffCore/Image/Image.h"

#include <filesystem>
#include <string>

namespace pluff {

struct LookAssistantPhoto {
    std::string id;             // new on every load (UUID text)
    std::filesystem::path url;  // its file name names the photo in reports and prompts
    Image image;                // upright, at most 768 pixels on the longer side, held in memory
    bool isAdded = false;       // added one by one rather than found in the reference folder

    std::string name() const { return url.filename().string(); }
};

} // namespace pluff
