#include "PluffCore/EncoderGlue/GlueFiles.h"

#include "PluffCore/Base/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace {

[[noreturn]] void fail(const char* kind, const char* verb, const std::filesystem::path& path, int error) {
    throw Error(kind, std::string("The file \u201C") + path.filename().string() + "\u201D couldn\u2019t be " + verb +
                          " (" + std::strerror(error) + ").");
}

} // namespace

Bytes readWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("fileReadFailed", "read", path, errno);
    Bytes bytes;
    std::uint8_t buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail("fileReadFailed", "read", path, error);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, ByteView bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("fileWriteFailed", "saved", path, errno);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        fail("fileWriteFailed", "saved", path, error);
    };
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += std::uint64_t(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        fail("fileWriteFailed", "saved", path, error);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        fail("fileWriteFailed", "saved", path, error);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace pluff
