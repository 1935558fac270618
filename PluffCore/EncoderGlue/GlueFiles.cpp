/*
 * Reads files into memory through POSIX calls and forwards atomic writes to the base library.
 * There are two readers: one accepts anything that can be opened, pipes included, and grows its
 * buffer as data arrives; the other insists on a regular file within a size limit and never reads
 * past the size it checked. Both close the descriptor on each way out and report failures by
 * throwing Error.
 */
#include "PluffCore/EncoderGlue/GlueFiles.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace {

// The error number arrives by value, so building the message cannot change it the way it could
// change errno.
[[noreturn]] void fail(const char* kind, const char* verb, const std::filesystem::path& path, int error) {
    throw Error(kind, std::string("The file \u201C") + path.filename().string() + "\u201D couldn\u2019t be " + verb +
                          " (" + std::strerror(error) + ").");
}

} // namespace

namespace {

// Up to `limit` bytes from the start of the file; `length` gets its length.
Bytes readFile(const std::filesystem::path& path, std::size_t limit, std::uint64_t* length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("fileReadFailed", "read", path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Read straight into the result, sized by the file's length when it has one; a file that
    // grows meanwhile (or a pipe) makes the buffer grow.
    struct stat info {};
    std::size_t expected = 0;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && info.st_size > 0) expected = std::size_t(info.st_size);
    // The extra byte lets a file of the expected length reach end of file without growing the
    // buffer: 100,000 bytes get a buffer of 100,001. Small or unknown lengths start at 65,536, and
    // `limit` caps both.
    Bytes bytes(std::min(limit, std::max<std::size_t>(expected + 1, 1 << 16)));
    std::size_t used = 0;
    while (used < limit) {
        // Growing before the read keeps the requested count above 0; a request for 0 bytes would
        // return 0 and look like the end of the file.
        if (used == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            fail("fileReadFailed", "read", path, errno);
        }
        if (n == 0) break;
        used += std::size_t(n);
    }
    bytes.resize(used);
    // Reading the first 4,096 bytes of a 1,000,000-byte file still reports 1,000,000; the larger
    // value wins if the file grew after fstat.
    if (length) *length = regular ? std::max<std::uint64_t>(std::uint64_t(info.st_size), used) : used;
    return bytes;
}

} // namespace

Bytes readWholeFile(const std::filesystem::path& path) {
    return readFile(path, std::numeric_limits<std::size_t>::max(), nullptr);
}

Bytes readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Opened without blocking, so a pipe refuses at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("fileReadFailed", "read", path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asking the open descriptor, not the path, ties the checks to the very file that is read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) fail("fileReadFailed", "read", path, errno);
    const std::string name = "\u201C" + path.filename().string() + "\u201D";
    if (!S_ISREG(info.st_mode)) throw Error("notRegularFile", "The file " + name + " isn\u2019t a regular file.");
    if (std::uint64_t(info.st_size) > maxBytes)
        throw Error("fileTooLarge", "The file " + name + " is too large (more than " +
                                        std::to_string(maxBytes >> 20) + " MB).");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The buffer keeps the checked size, so a file that grows afterwards is cut there and
    // `maxBytes` still holds.
    Bytes bytes(std::size_t(info.st_size));
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("fileReadFailed", "read", path, errno);
        if (n == 0) break; // shortened meanwhile
        used += std::size_t(n);
    }
    // Drops the unfilled tail when the file turned out shorter.
    bytes.resize(used);
    return bytes;
}

Bytes readFileStart(const std::filesystem::path& path, std::size_t limit, std::uint64_t* length) {
    return readFile(path, limit, length);
}

void writeFileAtomically(const std::filesystem::path& path, ByteView bytes) {
    // The third argument selects the overload from AtomicFile.h, so this is not a recursive call.
    writeFileAtomically(path, bytes, AtomicReplace::replaceExisting);
}

} // namespace pluff
