/*
 * Copies a photo only when the target doesn't hold the same bytes yet. copyIfChanged goes from the
 * cheapest test to the dearest: the resolved paths, the sizes, then a SHA-256 of both files. When
 * they differ it makes the folder and leaves the replacement to the atomic copy.
 */
#include "Pluff/Showcase/OriginalCopies.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pluff {

namespace {

[[noreturn]] void fail(const char* kind, const std::string& what, int error) {
    throw Error(kind, what + " (" + std::strerror(error) + ")");
}

// Closes on every path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A missing or non-regular file counts as 0 bytes instead of raising an error. A missing source
// against an empty target therefore passes the size test, and digest throws when it can't open the
// source.
std::uintmax_t sizeOrZero(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::array<unsigned char, crypto_hash_sha256_BYTES> digest(const std::filesystem::path& path) {
    // A function-local static, so threads hashing at the same time still initialise the library
    // once.
    static const bool started = sodium_init() >= 0;
    (void)started;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail("fileReadFailed", "The file “" + path.filename().string() + "” couldn’t be read.", errno);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 1 << 16> chunk;
    for (;;) {
        const ssize_t read = ::read(file.fd, chunk.data(), chunk.size());
        if (read < 0) {
            // A signal interrupted the read before it delivered data, which is no failure, so the
            // same read is tried again.
            if (errno == EINTR) continue;
            fail("fileReadFailed", "The file “" + path.filename().string() + "” couldn’t be read.", errno);
        }
        if (read == 0) break;
        // Only the bytes just read are hashed: a file of 100000 bytes can arrive as 65536 and then
        // 34464, leaving old data in the rest of the chunk.
        crypto_hash_sha256_update(&state, chunk.data(), std::size_t(read));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> out;
    crypto_hash_sha256_final(&state, out.data());
    return out;
}

} // namespace

bool copyIfChanged(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code error;
    const auto resolvedSource = std::filesystem::weakly_canonical(source, error);
    const auto resolvedTarget = std::filesystem::weakly_canonical(target, error);
    if (!error && resolvedSource == resolvedTarget) return false;

    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        // The size test short-circuits, so files of different sizes are never hashed.
        if (sizeOrZero(target) == sizeOrZero(source) && digest(target) == digest(source)) return false;
    }

    const std::filesystem::path folder = target.parent_path();
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("fileWriteFailed", "The folder for “" + target.filename().string() + "” couldn’t be created. (" +
                                           error.message() + ")");
    copyFileAtomically(source, target, AtomicReplace::replaceExisting);
    return true;
}

} // namespace pluff
