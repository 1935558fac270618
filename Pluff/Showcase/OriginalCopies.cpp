#include "Pluff/Showcase/OriginalCopies.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Uuid.h"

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

std::uintmax_t sizeOrZero(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::array<unsigned char, crypto_hash_sha256_BYTES> digest(const std::filesystem::path& path) {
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
            if (errno == EINTR) continue;
            fail("fileReadFailed", "The file “" + path.filename().string() + "” couldn’t be read.", errno);
        }
        if (read == 0) break;
        crypto_hash_sha256_update(&state, chunk.data(), std::size_t(read));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> out;
    crypto_hash_sha256_final(&state, out.data());
    return out;
}

void copyInto(const std::filesystem::path& source, const std::filesystem::path& temporary) {
    FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) fail("fileReadFailed", "The file “" + source.filename().string() + "” couldn’t be read.", errno);
    FileDescriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (out.fd < 0) fail("fileWriteFailed", "The copy of “" + source.filename().string() + "” couldn’t be made.", errno);
    std::array<char, 1 << 16> chunk;
    for (;;) {
        const ssize_t read = ::read(in.fd, chunk.data(), chunk.size());
        if (read < 0) {
            if (errno == EINTR) continue;
            fail("fileReadFailed", "The file “" + source.filename().string() + "” couldn’t be read.", errno);
        }
        if (read == 0) break;
        for (ssize_t written = 0; written < read;) {
            const ssize_t n = ::write(out.fd, chunk.data() + written, std::size_t(read - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("fileWriteFailed", "The copy of “" + source.filename().string() + "” couldn’t be written.", errno);
            }
            written += n;
        }
    }
    if (::fsync(out.fd) != 0)
        fail("fileWriteFailed", "The copy of “" + source.filename().string() + "” couldn’t be written.", errno);
}

} // namespace

bool copyIfChanged(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code error;
    const auto resolvedSource = std::filesystem::weakly_canonical(source, error);
    const auto resolvedTarget = std::filesystem::weakly_canonical(target, error);
    if (!error && resolvedSource == resolvedTarget) return false;

    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        if (sizeOrZero(target) == sizeOrZero(source) && digest(target) == digest(source)) return false;
    }

    const std::filesystem::path folder = target.parent_path();
    std::filesystem::create_directories(folder, error);
    if (error)
        throw Error("fileWriteFailed", "The folder for “" + target.filename().string() + "” couldn’t be created. (" +
                                           error.message() + ")");
    const std::filesystem::path temporary = folder / ("." + Uuid::random().text() + ".tmp");
    try {
        copyInto(source, temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fail("fileWriteFailed", "“" + target.filename().string() + "” couldn’t be replaced.", errno);
    } catch (...) {
        std::filesystem::remove(temporary, error);
        throw;
    }
    return true;
}

} // namespace pluff
