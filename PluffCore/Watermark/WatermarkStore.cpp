/*
 * Maps watermark image ids to files in one folder and to decoded images in a mutex-guarded map.
 * Reading tries the map first, then the file, and caches what it decoded. Storing decodes the
 * data, writes the file and only then fills the map, so a failure in either step leaves the map as
 * it was. File paths come from fileFor, which turns away ids that are not UUIDs. Loading and
 * copying report file and decode failures as an empty or false result, while storing and failed
 * deletions throw.
 */
#include "PluffCore/Watermark/WatermarkStore.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Base/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pluff {

namespace {

std::optional<std::vector<std::uint8_t>> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty vector, not nullopt, so the caller goes on to decode or copy
    // zero bytes.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Decodes image data completely, so the cached image never goes back to its file.
Image decoded(std::span<const std::uint8_t> data) { return Image(Image::load(data).vips().copy_memory()); }

[[noreturn]] void failFile(const std::string& what, const fs::path& path, int error) {
    throw Error("fileOperationFailed", "The watermark image “" + path.filename().string() + "” couldn’t be " + what +
                                           ". (" + std::strerror(error) + ")");
}

// Writes `data` as `target` atomically, never replacing an existing file.
void writeNew(const fs::path& target, std::span<const std::uint8_t> data) {
    // A false result means the target already exists, which is why EEXIST is passed instead of
    // errno.
    if (!writeFileAtomically(target, data, AtomicReplace::neverReplace)) failFile("saved", target, EEXIST);
}

} // namespace

Watermarks& Watermarks::shared() {
    // Never deleted, so code running during process exit can still use the store.
    static Watermarks* store = new Watermarks(); // lives for the whole process
    return *store;
}

Watermarks::Watermarks(fs::path folder) : folder_(std::move(folder)) {}

fs::path Watermarks::folder() const {
    if (!folder_) return Folders::watermarksDirectory();
    // An error here is dropped; a missing folder then shows up when a file in it is opened or
    // written.
    std::error_code ignored;
    fs::create_directories(*folder_, ignored);
    return *folder_;
}

std::optional<fs::path> Watermarks::fileFor(std::string_view id) const {
    if (!Uuid::isValid(id)) return std::nullopt;
    return folder() / std::string(id);
}

std::optional<Image> Watermarks::image(std::string_view id) {
    if (!Uuid::isValid(id)) return std::nullopt;
    {
        std::lock_guard lock(cachedImagesLock_);
        auto it = cachedImages_.find(id);
        if (it != cachedImages_.end()) return it->second;
    }
    return loadImage(id);
}

std::optional<Image> Watermarks::loadImage(std::string_view id) {
    auto path = fileFor(id);
    if (!path) return std::nullopt;
    auto bytes = readBytes(*path);
    if (!bytes) return std::nullopt;
    Image image;
    try {
        image = decoded(*bytes);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
    cacheImage(image, id);
    return image;
}

void Watermarks::cacheImage(const Image& image, std::string_view id) {
    if (!Uuid::isValid(id)) return;
    std::lock_guard lock(cachedImagesLock_);
    cachedImages_.insert_or_assign(std::string(id), image);
}

void Watermarks::removeImage(std::string_view id) {
    auto path = fileFor(id);
    if (!path) return;
    {
        std::lock_guard lock(cachedImagesLock_);
        // The map's std::less<> comparator lets find take the string_view directly; erasing goes
        // through the iterator it returns.
        auto it = cachedImages_.find(id);
        if (it != cachedImages_.end()) cachedImages_.erase(it);
    }
    if (::unlink(path->c_str()) != 0) {
        // Saved at once, because building the message strings below could change errno. The cache
        // entry is already gone by now, even if the deletion failed.
        int error = errno;
        if (error == ENOENT)
            throw Error("fileNotFound", "The watermark image “" + std::string(id) + "” couldn’t be removed because it doesn’t exist.");
        failFile("removed", *path, error);
    }
}

bool Watermarks::copyImage(std::string_view fromId, std::string_view toId) {
    auto from = fileFor(fromId);
    auto to = fileFor(toId);
    if (!from || !to || *from == *to) return false;
    auto bytes = readBytes(*from);
    if (!bytes) return false;
    try {
        // The bytes are copied without decoding and the cache is left alone, so the copy is first
        // decoded when its own id is asked for.
        writeNew(*to, *bytes);
    } catch (const Error&) {
        return false;
    }
    return true;
}

Image Watermarks::storeImage(std::string_view id, std::span<const std::uint8_t> data) {
    auto path = fileFor(id);
    if (!path) throw Error("fileOperationFailed", "“" + std::string(id) + "” isn’t a watermark image id.");
    Image image;
    try {
        image = decoded(data);
    } catch (const vips::VError& e) {
        // Empties libvips' global error buffer so this text doesn't turn up in a later error; `e`
        // holds its own copy of the message.
        vips_error_clear();
        throw Error("unreadableImage", std::string("The watermark image couldn’t be read. (") + e.what() + ")");
    }
    // Throws when the id already has a file, before cacheImage could replace the image cached for
    // it.
    writeNew(*path, data);
    cacheImage(image, id);
    return image;
}

} // namespace pluff
