#pragma once
// The containers of encoded files, byte by byte: JPEG application segments, PNG chunks and WebP
// (RIFF) chunks. Nothing here knows about property dictionaries or pixels; EncodedImageIO.h
// builds the metadata payloads and calls these to put them in place.
//
// - Every offset and length is 64-bit and checked against the end of the data before it is read:
//   truncated or hostile input gives the result each function names for it ("nothing", or the
//   input unchanged), never a read past the end.
// - Nothing throws (beyond std::bad_alloc) or logs; pure functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pluff {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace EncodedImageIO {

using ByteSpan = ByteView;
using PixelSize64 = std::pair<std::int64_t, std::int64_t>; // width, height

std::uint32_t readBigEndian32(const std::uint8_t* p);
void appendBigEndian32(Bytes& out, std::uint32_t value);

// ---- JPEG application segments ------------------------------------------------------------------
// A segment is 0xFF, a marker byte, a big-endian length L counting itself and the payload, and
// L − 2 payload bytes. APP1 carries Exif and XMP, APP13 the IPTC record, told apart by the bytes
// their payload starts with.

inline constexpr std::string_view jpegXMPIdentifier{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view jpegExifIdentifier{"Exif\0\0", 6};
inline constexpr std::string_view jpegIPTCIdentifier{"Photoshop 3.0\0", 14};

// The length field and payload of the first segment with `marker` whose payload starts with
// `identifier`, searched up to the start of scan. Nothing when absent or the structure is broken.
std::optional<Bytes> jpegSegment(std::uint8_t marker, std::string_view identifier, ByteSpan jpeg);
// `segment` (marker included) placed after the leading application segments, every old one of
// the same marker and identifier removed, the others kept in order. Nothing when the bytes are
// not a JPEG or a leading segment's length is below 2 or runs past the end.
std::optional<Bytes> replacingJPEGSegment(ByteSpan segment, std::string_view identifier, ByteSpan jpeg);
// A complete segment: marker, length, identifier, payload. Nothing when it exceeds 65535 bytes.
std::optional<Bytes> jpegApplicationSegment(std::uint8_t marker, std::string_view identifier, ByteSpan payload);
// Width and height from the first frame header; nothing when none precedes the scan.
std::optional<PixelSize64> jpegPixelSize(ByteSpan jpeg);

// ---- JPEG XL boxes -------------------------------------------------------------------------------

// The payload of an "Exif" box: four zero bytes (the offset of the TIFF header), then the
// TIFF-structured data. `exif` may carry the JPEG form's "Exif" and two zero bytes in front; they
// are dropped. Empty when fewer than 9 bytes of Exif remain.
Bytes jpegXLExifPayload(ByteSpan exif);

// ---- PNG chunks ---------------------------------------------------------------------------------
// A chunk is a big-endian data length n, four type letters (bit 0x20 of the first clear:
// critical), n data bytes and a CRC-32 over type and data.

inline constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The only chunks a stripped file keeps.
extern const std::vector<std::string_view> pngKeptChunkTypes;
// The colour chunks an sRGB declaration replaces.
extern const std::vector<std::string_view> pngColourChunkTypes;

bool hasPngSignature(ByteSpan data);
// The PNG standard's CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, result complemented).
std::uint32_t pngCRC32(ByteSpan data);
// One serialised chunk, appended or returned.
void appendPNGChunk(Bytes& out, std::string_view type, ByteSpan data);
Bytes pngChunk(std::string_view type, ByteSpan data);

struct PngChunk {
    char type[5] = {};     // four letters and a terminating zero
    ByteSpan whole;        // length, type, data and CRC, inside the parsed buffer
    ByteSpan data;
    bool crcValid = false;

    std::string_view name() const { return {type, 4}; }
    bool is(std::string_view t) const { return name() == t; }
    bool critical() const { return (type[0] & 0x20) == 0; }
    bool safeToCopy() const { return (type[3] & 0x20) != 0; }
};

// Every chunk from the first to IEND. Nothing when the signature is missing, a chunk runs past the
// end, a length exceeds 2^31 − 1, a type is not four letters or no IEND is reached. CRCs are
// checked, not enforced.
std::optional<std::vector<PngChunk>> parsePngChunks(ByteSpan png);

// Only the chunks of `pngKeptChunkTypes`. Nothing when the first chunk is not a 13-byte IHDR, a
// critical chunk is unknown, IEND has data, or the stream runs off or is truncated.
std::optional<Bytes> strippingPNGMetadata(ByteSpan png);
// A "Creation Time" text chunk holding `date` right after IHDR, every older one dropped. The
// input when the signature is missing or the stream runs off or is truncated.
Bytes replacingPNGCreationTime(std::string_view date, ByteSpan png);
// One sRGB chunk (perceptual) right after IHDR, every colour chunk dropped. Nothing when the first
// chunk is not a 13-byte IHDR, IEND has data, or the stream runs off or is truncated.
std::optional<Bytes> taggingPNGAsSRGB(ByteSpan png);
// `chunks` (serialised) inserted right after IHDR; every eXIf chunk and every text chunk (tEXt,
// zTXt, iTXt) whose keyword is in `replacedKeywords` dropped. The input when the file does not
// parse or its first chunk is not IHDR.
Bytes insertingPNGMetadataChunks(const std::vector<Bytes>& chunks, const std::vector<std::string>& replacedKeywords,
                                 ByteSpan png);
// `onto` with the metadata chunks of `from` (eXIf, tEXt, zTXt, iTXt, tIME, pHYs; the single ones
// only when `onto` has none) inserted before its first IDAT. `onto` unchanged when either file
// does not parse or `from` has none.
Bytes copyingPNGMetadata(ByteSpan from, ByteSpan onto);
// Width and height from IHDR.
std::optional<PixelSize64> pngPixelSize(ByteSpan png);

// ---- WebP chunks --------------------------------------------------------------------------------
// "RIFF", a little-endian size of the rest, "WEBP", then chunks: four type bytes, a little-endian
// payload size s, s bytes, and a zero pad byte when s is odd.

struct WebPChunk {
    std::string type;   // empty when the four bytes are not ASCII
    Bytes payload;
    bool operator==(const WebPChunk&) const = default;
};

// The chunks of a RIFF WebP file; nothing when it is not one or a chunk runs past the end.
std::optional<std::vector<WebPChunk>> webPChunks(ByteSpan webp);
// From VP8X, else the lossy frame header, else the lossless header; nothing without any.
std::optional<PixelSize64> webPCanvasSize(const std::vector<WebPChunk>& chunks);
// The file with every chunk of `type` replaced by one holding `data`, in the container's order
// (VP8X, ICCP, ANIM, image data, EXIF, XMP, the rest). A VP8X is made when missing; the flag of
// `type` is set in it, and the alpha flag when the image data has alpha (an ALPH chunk or the
// lossless header's alpha bit); its other bits stay. Nothing when the file does not parse or a
// VP8X is needed and no image chunk gives the canvas size.
std::optional<Bytes> replacingWebPChunk(std::string_view type, ByteSpan data, ByteSpan webp);

} // namespace EncodedImageIO
} // namespace pluff
