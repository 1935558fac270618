/*
 * Splits a PNG into views of its chunks, computes and checks their CRCs, and writes chunks out
 * again, either serialised afresh or copied byte for byte. Both whole-file rewrites parse first,
 * filter the chunk list and build a new buffer from the signature on, leaving their inputs
 * untouched. Parsed chunks point into the source buffer, which must outlive the list. A copied
 * chunk keeps its stored CRC, right or wrong, while a serialised one gets a computed CRC.
 */
#include "PluffCore/EncoderGlue/PngChunks.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pluff {

bool hasPngSignature(ByteView data) {
    return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

const std::uint32_t* PQCRCTable() {
    // A function-local static is initialised exactly once, even when two encodes start together.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One round per bit: shift right, and fold in the polynomial when the bit shifted out
            // was 1. For n = 128, seven rounds bring c down to 1 and the eighth makes t[128] =
            // 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table.data();
}

std::uint32_t pngCrc32(ByteView bytes, std::uint32_t crc) {
    const std::uint32_t* table = PQCRCTable();
    for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

void appendBigEndian32(Bytes& output, std::uint32_t value) {
    output.push_back(std::uint8_t(value >> 24));
    output.push_back(std::uint8_t(value >> 16));
    output.push_back(std::uint8_t(value >> 8));
    output.push_back(std::uint8_t(value));
}

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    // Each byte is widened before its shift, since a promoted signed int cannot hold a top byte of
    // 128 or more shifted by 24. The caller must guarantee four readable bytes.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PQAppendChunk(Bytes& output, std::string_view type, const std::uint8_t* data, std::size_t length) {
    // A null pointer makes an empty chunk, so the length field and the CRC still agree.
    if (!data) length = 0;
    appendBigEndian32(output, std::uint32_t(length));
    // Kept as an index, not a pointer, because the inserts below may reallocate `output`.
    const std::size_t typeStart = output.size();
    output.insert(output.end(), type.begin(), type.begin() + 4);
    if (length > 0) output.insert(output.end(), data, data + length);
    const std::uint32_t crc = pngCrc32(ByteView(output.data() + typeStart, 4 + length)) ^ 0xFFFFFFFFu;
    appendBigEndian32(output, crc);
}

std::optional<std::vector<PngChunk>> parsePngChunks(ByteView data) {
    if (!hasPngSignature(data)) return std::nullopt;
    std::vector<PngChunk> chunks;
    std::uint64_t offset = 8;
    const std::uint64_t size = data.size();
    while (true) {
        // 12 bytes is the smallest chunk: length, type and CRC. `offset` never passes `size`, so
        // the subtraction cannot wrap; a file cut right after IHDR has 0 bytes left and fails
        // here.
        if (size - offset < 12) return std::nullopt;
        const std::uint64_t length = readBigEndian32(data.data() + offset);
        // Compared by subtraction, which the check above keeps from wrapping. Passing it puts the
        // type, data and stored CRC all inside the buffer, as the reads below need.
        if (length > 0x7FFFFFFFu || size - offset - 12 < length) return std::nullopt;
        PngChunk chunk;
        std::memcpy(chunk.type, data.data() + offset + 4, 4);
        for (int i = 0; i < 4; ++i) {
            const char c = chunk.type[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
        }
        chunk.data = data.subspan(offset + 8, length);
        const std::uint32_t stored = readBigEndian32(data.data() + offset + 8 + length);
        chunk.crcValid = (pngCrc32(data.subspan(offset + 4, 4 + length)) ^ 0xFFFFFFFFu) == stored;
        chunks.push_back(chunk);
        offset += 12 + length;
        // The first IEND ends the list, so bytes after it are ignored and both rewrites drop them.
        if (chunk.is("IEND")) return chunks;
    }
}

namespace {

constexpr std::array<std::string_view, 5> kColourChunkTypes{"iCCP", "sRGB", "gAMA", "cHRM", "cICP"};
constexpr std::array<std::string_view, 6> kMetadataChunkTypes{"eXIf", "tEXt", "zTXt", "iTXt", "tIME", "pHYs"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view t) {
    return std::find(list.begin(), list.end(), t) != list.end();
}

// Takes only chunks from parsePngChunks: even an empty view then has 8 bytes before it and 4 after
// it in the same buffer. A 13-byte IHDR copies as 25 bytes.
void appendWhole(Bytes& out, const PngChunk& chunk) {
    // The stored bytes (length, type, data, CRC) sit right around the data view.
    const std::uint8_t* start = chunk.data.data() - 8;
    out.insert(out.end(), start, start + 12 + chunk.data.size());
}

} // namespace

std::optional<Bytes> taggingPNGAsSRGB(ByteView png) {
    auto chunks = parsePngChunks(png);
    if (!chunks || chunks->empty() || !chunks->front().is("IHDR") || chunks->front().data.size() != 13)
        return std::nullopt;
    if (!chunks->back().data.empty()) return std::nullopt;
    Bytes out(kPngSignature, kPngSignature + 8);
    // 13 is the size of the added sRGB chunk: 12 bytes of framing and 1 of data.
    out.reserve(png.size() + 13);
    appendWhole(out, chunks->front());
    const std::uint8_t intent = 0;
    PQAppendChunk(out, "sRGB", &intent, 1);
    for (std::size_t i = 1; i < chunks->size(); ++i)
        if (!contains(kColourChunkTypes, (*chunks)[i].name())) appendWhole(out, (*chunks)[i]);
    return out;
}

Bytes copyingPNGMetadata(ByteView from, ByteView onto) {
    auto source = parsePngChunks(from);
    auto target = parsePngChunks(onto);
    if (!source || !target) return Bytes(onto.begin(), onto.end());
    auto targetHas = [&](std::string_view t) {
        return std::any_of(target->begin(), target->end(), [&](const PngChunk& c) { return c.is(t); });
    };
    std::vector<const PngChunk*> carried;
    for (const PngChunk& c : *source) {
        // A damaged chunk is left behind, since appendWhole would copy its wrong CRC along.
        if (!c.crcValid || !contains(kMetadataChunkTypes, c.name())) continue;
        // Chunks that may appear once are only added when the target has none.
        const bool single = c.is("eXIf") || c.is("tIME") || c.is("pHYs");
        if (single && targetHas(c.name())) continue;
        carried.push_back(&c);
    }
    if (carried.empty()) return Bytes(onto.begin(), onto.end());
    Bytes out(kPngSignature, kPngSignature + 8);
    out.reserve(onto.size() + from.size());
    bool inserted = false;
    for (const PngChunk& c : *target) {
        // IEND also triggers the insertion, so a target without IDAT still receives the chunks.
        if (!inserted && (c.is("IDAT") || c.is("IEND"))) {
            for (const PngChunk* m : carried) appendWhole(out, *m);
            inserted = true;
        }
        appendWhole(out, c);
    }
    return out;
}

} // namespace pluff
