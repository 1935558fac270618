#pragma once
// PNG container helpers shared by the palette quantiser and the lossless optimiser: the chunk
// list of a file, CRC-32, chunk serialisation, and the two whole-file rewrites the PNG
// treatments need (declaring a file sRGB, carrying metadata chunks onto a rewritten file).
//
// Offsets and lengths are 64-bit and bounded by the data; nothing here throws or reads past
// the end of its input.

#include "PluffCore/EncoderGlue/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pluff {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool hasPngSignature(ByteView data);

// The standard reflected CRC-32 table (polynomial 0xEDB88320), filled once on first use;
// safe when several threads ask for it at once.
const std::uint32_t* PQCRCTable();
// The running CRC over bytes; the value stored in a chunk is its complement.
std::uint32_t pngCrc32(ByteView bytes, std::uint32_t crc = 0xFFFFFFFFu);

// Appends one chunk: length, type, data, CRC over type and data.
void PQAppendChunk(Bytes& output, std::string_view type, const std::uint8_t* data, std::size_t length);
inline void PQAppendChunk(Bytes& output, std::string_view type, ByteView data) {
    PQAppendChunk(output, type, data.data(), data.size());
}

void appendBigEndian32(Bytes& output, std::uint32_t value);
std::uint32_t readBigEndian32(const std::uint8_t* p);

struct PngChunk {
    char type[5] = {};     // four letters and a terminating zero
    ByteView data;         // points into the parsed buffer
    bool crcValid = false;

    std::string_view name() const { return {type, 4}; }
    bool is(std::string_view t) const { return name() == t; }
    bool critical() const { return (type[0] & 0x20) == 0; }
    bool safeToCopy() const { return (type[3] & 0x20) != 0; }
};

// Every chunk from IHDR to IEND. Nothing when the signature is missing, a chunk runs past the
// end, a length exceeds 2^31 − 1 or no IEND is reached. CRCs are checked, not enforced.
std::optional<std::vector<PngChunk>> parsePngChunks(ByteView data);

// The PNG declared sRGB: an sRGB chunk (rendering intent 0) right after IHDR, every iCCP, sRGB,
// gAMA, cHRM and cICP chunk dropped, everything else copied in order. Nothing when the bytes
// are not a well-formed chunk list starting with a 13-byte IHDR and ending with an empty IEND.
std::optional<Bytes> taggingPNGAsSRGB(ByteView png);

// `onto` with the metadata chunks of `from` (eXIf, tEXt, zTXt, iTXt, tIME, pHYs) that `onto`
// lacks inserted before its first IDAT. `onto` unchanged when either file does not parse or
// `from` has no metadata.
Bytes copyingPNGMetadata(ByteView from, ByteView onto);

} // namespace pluff
