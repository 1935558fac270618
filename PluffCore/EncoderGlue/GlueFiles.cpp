#include "PluffCore/EncoderGlue/GlueFiles.h"

#include "PluffCore/Base/AtomicFile.h"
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
    writeFileAtomically(path, bytes, AtomicReplace::replaceExisting);
}

} // namespace pluff
