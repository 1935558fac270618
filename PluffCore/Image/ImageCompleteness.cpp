/*
 * Tells whether an image file is all there, mostly without decoding it. isCompleteImage picks a
 * walker by the file's first bytes; each walker follows the format's own lengths, markers or
 * offsets and answers no as soon as one leads past the end. Formats without a walker, and box
 * files in which no picture data was found, are decoded to the last pixel instead. The walkers
 * share one Reader, and they check structure only, not pixel values.
 */
#include "PluffCore/Image/ImageCompleteness.h"

#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Image/Image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluff {

namespace {

// Positioned reads through one buffer.
class Reader {
public:
    // Only a regular file is valid: a directory or a pipe has no fixed size to check offsets
    // against.
    explicit Reader(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = std::uint64_t(info.st_size);
        else valid_ = false;
    }
    ~Reader() {
        if (fd_ >= 0) ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool valid() const { return valid_ && fd_ >= 0; }
    std::uint64_t size() const { return size_; }

    // Serves bytes from a window of up to 64 KB that starts at the last offset missed. Reading
    // forwards is cheap; stepping back before the window costs a new read. A failed read looks the
    // same as the end of the file.
    std::optional<std::uint8_t> byte(std::uint64_t offset) {
        if (offset >= size_) return std::nullopt;
        if (offset < start_ || offset >= start_ + length_) {
            const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), off_t(offset));
            if (n <= 0) return std::nullopt;
            start_ = offset;
            length_ = std::uint64_t(n);
        }
        return buffer_[offset - start_];
    }

    // `count` bytes from `offset`, or nothing past the end.
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            auto b = byte(offset + i);
            if (!b) return false;
            out[i] = *b;
        }
        return true;
    }

    // An unsigned integer of 1–8 bytes.
    std::optional<std::uint64_t> number(std::uint64_t offset, int bytes, bool bigEndian) {
        std::array<std::uint8_t, 8> raw{};
        if (!read(offset, raw.data(), std::size_t(bytes))) return std::nullopt;
        std::uint64_t value = 0;
        // Takes the most significant byte first in either order: the little-endian bytes 34 12 are
        // read from the back, giving 0x12, then 0x1234.
        for (int i = 0; i < bytes; ++i) {
            const std::uint8_t b = bigEndian ? raw[std::size_t(i)] : raw[std::size_t(bytes - 1 - i)];
            value = (value << 8) | b;
        }
        return value;
    }

private:
    int fd_;
    bool valid_ = true;
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, 1 << 16> buffer_{};
    std::uint64_t start_ = 0;
    std::uint64_t length_ = 0;
};

// Walks the segments from behind the two-byte start marker until the end-of-image marker. Reaching
// the end of the file first means the file is cut off. A progressive file has several scans, so
// after each one the outer loop goes on with the next marker.
bool jpegIsComplete(Reader& file) {
    std::uint64_t pos = 2;
    for (;;) {
        auto b = file.byte(pos);
        if (!b || *b != 0xFF) return false;
        while ((b = file.byte(pos)) && *b == 0xFF) ++pos; // fill bytes
        if (!b) return false;
        const std::uint8_t marker = *b;
        ++pos;
        if (marker == 0xD9) return true;
        // These markers stand alone, with no length field after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // The length counts its own two bytes, so less than 2 is invalid. After FF E0, the bytes
        // 00 10 give 16, and the next marker is expected 16 bytes after the length's start.
        auto length = file.number(pos, 2, true);
        if (!length || *length < 2 || pos + *length > file.size()) return false;
        pos += *length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: an 0xFF is followed by 0x00 (a stuffed byte), a restart marker, or
        // the next marker.
        for (;;) {
            b = file.byte(pos);
            if (!b) return false;
            if (*b != 0xFF) {
                ++pos;
                continue;
            }
            auto next = file.byte(pos + 1);
            if (!next) return false;
            if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
                pos += 2;
                continue;
            }
            // The first 0xFF is fill; stepping by one lets the second be tested as the start of a
            // marker.
            if (*next == 0xFF) {
                ++pos;
                continue;
            }
            break; // pos is at the marker's 0xFF
        }
    }
}

// Walks the chunks behind the 8-byte signature. Each takes 12 bytes (length, type, checksum)
// besides its data, so a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33. The end is
// checked before the type, so IEND must have its checksum too; checksums are not compared.
bool pngIsComplete(Reader& file) {
    std::uint64_t pos = 8;
    for (;;) {
        auto length = file.number(pos, 4, true);
        std::array<std::uint8_t, 4> type{};
        if (!length || *length > 0x7FFFFFFF || !file.read(pos + 4, type.data(), 4)) return false;
        const std::uint64_t end = pos + 12 + *length;
        if (end > file.size()) return false;
        if (std::memcmp(type.data(), "IEND", 4) == 0) return true;
        pos = end;
    }
}

bool gifIsComplete(Reader& file) {
    // Steps over blocks of a count byte and that many data bytes, up to a zero count. A block cut
    // short shows when the next count cannot be read.
    auto skipSubBlocks = [&](std::uint64_t& pos) {
        for (;;) {
            auto n = file.byte(pos++);
            if (!n) return false;
            if (*n == 0) return true;
            pos += *n;
        }
    };
    auto packed = file.byte(10);
    if (!packed) return false;
    std::uint64_t pos = 13;
    // The low three bits give the colour table's size: 7 means 3 << 8 = 768 bytes, or 256 colours.
    if (*packed & 0x80) pos += 3u << ((*packed & 7) + 1);
    for (;;) {
        auto b = file.byte(pos);
        if (!b) return false;
        if (*b == 0x3B) return true;
        if (*b == 0x21) {
            pos += 2;
            if (!skipSubBlocks(pos)) return false;
        } else if (*b == 0x2C) {
            // An image descriptor is 10 bytes with its introducer, and its last byte says whether
            // a local colour table follows.
            auto local = file.byte(pos + 9);
            if (!local) return false;
            pos += 10;
            if (*local & 0x80) pos += 3u << ((*local & 7) + 1);
            pos += 1; // the LZW code size
            if (!skipSubBlocks(pos)) return false;
        } else {
            return false;
        }
    }
}

// The size field leaves out the first 8 bytes: a value of 100 needs a file of at least 108.
bool riffIsComplete(Reader& file) {
    auto size = file.number(4, 4, false);
    return size && file.size() >= 8 + *size;
}

// Top-level boxes tile the file; nothing when the file holds none of the boxes that carry the
// picture (it may lack them yet, between two boxes).
std::optional<bool> boxesAreComplete(Reader& file) {
    std::uint64_t pos = 0;
    bool sawData = false;
    while (pos < file.size()) {
        auto size = file.number(pos, 4, true);
        std::array<std::uint8_t, 4> type{};
        if (!size || !file.read(pos + 4, type.data(), 4)) return false;
        std::uint64_t boxSize = *size;
        std::uint64_t header = 8;
        if (boxSize == 1) {
            auto large = file.number(pos + 8, 8, true);
            if (!large) return false;
            boxSize = *large;
            header = 16;
        } else if (boxSize == 0) {
            boxSize = file.size() - pos; // to the end of the file
        }
        // Comparing with the bytes left, rather than adding to pos, keeps a huge 64-bit size from
        // wrapping round. The lower bound guarantees that every step moves forward.
        if (boxSize < header || boxSize > file.size() - pos) return false;
        for (const char* name : {"mdat", "jxlc", "jxlp"})
            sawData = sawData || std::memcmp(type.data(), name, 4) == 0;
        pos += boxSize;
    }
    if (!sawData) return std::nullopt;
    return true;
}

bool tiffIsComplete(Reader& file, bool bigEndian, bool bigTiff) {
    const int offsetBytes = bigTiff ? 8 : 4;
    const int countBytes = bigTiff ? 8 : 2;
    const int entryBytes = bigTiff ? 20 : 12;
    auto typeSize = [](std::uint64_t type) -> std::uint64_t {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
        }
    };
    auto firstIFD = file.number(bigTiff ? 8 : 4, offsetBytes, bigEndian);
    if (!firstIFD) return false;
    std::set<std::uint64_t> visited;
    for (std::uint64_t ifd = *firstIFD; ifd != 0;) {
        // An offset seen before means the directories form a loop, which would otherwise be
        // followed without end.
        if (!visited.insert(ifd).second || visited.size() > 1024) return false;
        auto count = file.number(ifd, countBytes, bigEndian);
        if (!count || *count > 65535) return false;
        const std::uint64_t entries = ifd + std::uint64_t(countBytes);
        const std::uint64_t next = entries + *count * std::uint64_t(entryBytes);
        if (next + std::uint64_t(offsetBytes) > file.size()) return false;
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint64_t> lengths;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::uint64_t entry = entries + i * std::uint64_t(entryBytes);
            auto tag = file.number(entry, 2, bigEndian);
            auto type = file.number(entry + 2, 2, bigEndian);
            auto values = file.number(entry + 4, bigTiff ? 8 : 4, bigEndian);
            if (!tag || !type || !values) return false;
            const std::uint64_t each = typeSize(*type);
            // Dividing the bound instead of multiplying the count keeps the product below from
            // overflowing.
            if (each == 0 || *values > (std::uint64_t(1) << 40) / each) continue; // an unknown type is skipped
            const std::uint64_t total = *values * each;
            std::uint64_t at = entry + (bigTiff ? 12 : 8);
            // Values that fit the entry's own field are stored in it: in a classic TIFF two 2-byte
            // values take 4 bytes and stay, while three take 6 and are reached through a pointer.
            if (total > std::uint64_t(offsetBytes)) {
                auto pointer = file.number(at, offsetBytes, bigEndian);
                if (!pointer || *pointer > file.size() || total > file.size() - *pointer) return false;
                at = *pointer;
            }
            // StripOffsets and TileOffsets, then their byte counts: together they say where the
            // pixel data lies.
            const bool isOffsets = *tag == 273 || *tag == 324;
            const bool isLengths = *tag == 279 || *tag == 325;
            if (!isOffsets && !isLengths) continue;
            if (*values > 1'000'000 || (each != 2 && each != 4 && each != 8)) return false;
            auto& list = isOffsets ? offsets : lengths;
            for (std::uint64_t k = 0; k < *values; ++k) {
                auto value = file.number(at + k * each, int(each), bigEndian);
                if (!value) return false;
                list.push_back(*value);
            }
        }
        // Each offset pairs with the length at the same index, and every strip or tile must end
        // within the file.
        if (offsets.size() != lengths.size()) return false;
        for (std::size_t k = 0; k < offsets.size(); ++k)
            if (offsets[k] > file.size() || lengths[k] > file.size() - offsets[k]) return false;
        auto following = file.number(next, offsetBytes, bigEndian);
        if (!following) return false;
        ifd = *following;
    }
    return true;
}

// Decoded to its last pixel by the image layer's loaders, in one pass and within the decode
// budget (Image.h); a cut-off file counts as an error, and so does one whose decoder lost data.
bool decodes(const std::filesystem::path& file) {
    try {
        // Made before the load, because a watch sees only the loads made while it lives.
        const DecodeWatch watch;
        LoadOptions once;
        // One pass is enough: averaging reads every pixel, and its result is not needed. The watch
        // is asked afterwards, since decoding happens during that pass.
        once.sequential = true;
        (void)Image::load(file, once).vips().avg();
        return !watch.failure();
    } catch (...) {
        // Leaves no message behind in libvips' error buffer, where a later failure could pick it
        // up.
        vips_error_clear();
        return false;
    }
}

} // namespace

bool isCompleteImage(const std::filesystem::path& path) {
    Reader file(path);
    if (!file.valid()) return false;
    std::array<std::uint8_t, 16> head{};
    // A file shorter than 16 bytes fails here but still leaves its first bytes in `head`, which is
    // why the JPEG test checks the size instead of hasHead.
    const bool hasHead = file.read(0, head.data(), head.size());
    auto starts = [&](std::initializer_list<int> bytes, std::size_t at = 0) {
        std::size_t i = at;
        for (int b : bytes)
            if (i >= head.size() || head[i++] != std::uint8_t(b)) return false;
        return true;
    };
    if (file.size() >= 3 && starts({0xFF, 0xD8, 0xFF})) return jpegIsComplete(file);
    if (hasHead && starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return pngIsComplete(file);
    if (hasHead && (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})))
        return gifIsComplete(file);
    if (hasHead && starts({'R', 'I', 'F', 'F'})) return riffIsComplete(file);
    if (hasHead && starts({'f', 't', 'y', 'p'}, 4)) {
        // An empty answer means that no picture box was found, so only decoding can tell.
        if (auto whole = boxesAreComplete(file)) return *whole;
        return decodes(path);
    }
    // The letters give the byte order, II little-endian and MM big-endian; 42 marks a classic TIFF
    // and 43 a BigTIFF.
    if (hasHead && starts({'I', 'I', 42, 0})) return tiffIsComplete(file, false, false);
    if (hasHead && starts({'M', 'M', 0, 42})) return tiffIsComplete(file, true, false);
    if (hasHead && starts({'I', 'I', 43, 0})) return tiffIsComplete(file, false, true);
    if (hasHead && starts({'M', 'M', 0, 43})) return tiffIsComplete(file, true, true);
    return decodes(path);
}

} // namespace pluff
