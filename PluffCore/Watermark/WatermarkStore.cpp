#include "PluffCore/Watermark/WatermarkStore.h"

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

// Writes `data` as `target` through a temporary file in the same folder: written, flushed to disk,
// then renamed into place without ever replacing an existing file.
void writeNew(const fs::path& target, std::span<const std::uint8_t> data) {
    std::string pattern = (target.parent_path() / ".watermark-XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) failFile("saved", target, errno);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        failFile("saved", target, error);
    };
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : EIO);
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        failFile("saved", target, error);
    }
    if (::renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        failFile("saved", target, error);
    }
    // Make the new name itself durable.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Watermarks& Watermarks::shared() {
    static Watermarks* store = new Watermarks(); // lives for the whole process
    return *store;
}

Watermarks::Watermarks(fs::path folder) : folder_(std::move(folder)) {}

fs::path Watermarks::folder() const {
    if (!folder_) return Folders::watermarksDirectory();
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
        auto it = cachedImages_.find(id);
        if (it != cachedImages_.end()) cachedImages_.erase(it);
    }
    if (::unlink(path->c_str()) != 0) {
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
        vips_error_clear();
        throw Error("unreadableImage", std::string("The watermark image couldn’t be read. (") + e.what() + ")");
    }
    writeNew(*path, data);
    cacheImage(image, id);
    return image;
}

} // namespace pluff
