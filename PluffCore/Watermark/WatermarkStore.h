#pragma once
// The images of image watermarks. A watermark stores only an image id; the image is the file of
// that name in the "Watermarks" folder of the application-support folder, holding the data exactly
// as the user gave it. `Watermarks` reads each file once and keeps the decoded image in a memory
// cache keyed by id, so previews, estimates and exports that draw the same watermark on many images
// share one decode.
//
// - Ids are UUID texts (36 characters). Any other text — from a settings or preset file — is "no
//   image": it is never looked up, read, written, copied or deleted, so it can never name a path
//   outside the folder. An empty id touches nothing.
// - New data is written atomically (temporary file in the folder, fsync, rename) and read back
//   before it is used; a failed write throws pluff::Error, and nothing is kept only in memory.
// - The cache holds shared, immutable images: an image handed out stays valid after its entry or
//   file is removed, so a running export keeps what it took; WatermarksParams::pinnedImages takes
//   every image a batch needs at its start.
// - Safe on any thread; the lock is held only around single cache accesses, never during file
//   work or decoding.

#include "PluffCore/Image/Image.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pluff {

class Watermarks {
public:
    // The one store of the process, on the folder Folders::watermarksDirectory() names (looked up
    // at each file access).
    static Watermarks& shared();
    // A store on a folder of its own.
    explicit Watermarks(std::filesystem::path folder);

    // The cached image, else the file's (then cached); none when there is none or it cannot be read.
    std::optional<Image> image(std::string_view id);
    // Reads the file of the id and caches what it read.
    std::optional<Image> loadImage(std::string_view id);
    // Puts an image into the cache, replacing any entry.
    void cacheImage(const Image& image, std::string_view id);
    // Removes the cache entry and deletes the file; throws pluff::Error("fileNotFound" or
    // "fileOperationFailed") when there is no such file or it cannot be deleted.
    void removeImage(std::string_view id);
    // Copies the file of one id to the file of another; false (and nothing written) on failure,
    // including an existing destination.
    bool copyImage(std::string_view fromId, std::string_view toId);
    // Writes new image data as the file of the id, atomically, and checks that it reads back as an
    // image; throws pluff::Error("fileOperationFailed" or "unreadableImage") and leaves no file.
    Image storeImage(std::string_view id, std::span<const std::uint8_t> data);

    // The file of an id; none unless the id is a UUID text.
    std::optional<std::filesystem::path> fileFor(std::string_view id) const;
    std::filesystem::path folder() const;

private:
    Watermarks() = default;

    std::optional<std::filesystem::path> folder_; // none: the shared folder
    std::mutex cachedImagesLock_;
    std::map<std::string, Image, std::less<>> cachedImages_;
};

} // namespace pluff
