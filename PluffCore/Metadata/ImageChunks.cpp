/*
 * Reads and rewrites the chunk structure of JPEG, PNG and WebP files held in memory, without
 * decoding any pixels. The JPEG functions step from marker to marker by segment length. The PNG
 * functions check the signature, then go through one shared walk that hands each chunk to a
 * visitor, directly or by way of a parsed list. WebP files are split into owned chunks, edited as
 * a list and serialised again with fresh sizes. Edits build a new buffer, and input that cannot be
 * walked gives an empty optional or an unchanged copy, depending on the function.
 */
#include "PluffCore/Metadata/ImageChunks.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace pluff::EncodedImageIO {

namespace {

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]);
}
void appendLittleEndian32(Bytes& out, std::uint32_t v) {
    for (int shift : {0, 8, 16, 24}) out.push_back(std::uint8_t(v >> shift));
}
void append(Bytes& out, ByteSpan data) { out.insert(out.end(), data.begin(), data.end()); }
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

bool startsWith(ByteSpan data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Checks only the two start-of-image bytes and that more than four bytes exist; the segment walks
// do their own bounds checks.
bool isJPEG(ByteSpan jpeg) { return jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8; }

// ---- PNG walk ----

// How a walk over the chunks ended: at IEND (or when the visitor stopped it), by running off the
// end (fewer than 12 bytes left), or at a chunk whose length passes the end.
enum class Walk { end, ranOff, truncated };

// Calls `visit` for every chunk from offset 8 up to and including IEND; `visit` returns false to
// stop early (the walk then reports `end`).
template <class Visit> Walk walkPng(ByteSpan png, Visit&& visit) {
    // Starts past the 8-byte signature, which the walk does not check itself, so callers test it
    // first. The spans given to the visitor point into `png` and live only as long as those bytes.
    std::uint64_t pos = 8;
    const std::uint64_t size = png.size();
    while (true) {
        // 12 bytes is the smallest chunk: length, type and CRC at 4 each. Testing `size < pos`
        // first keeps the unsigned subtraction from wrapping.
        if (size < pos || size - pos < 12) return Walk::ranOff;
        const std::uint64_t n = readBigEndian32(&png[pos]);
        // The length is compared with what is left rather than added to `pos`. With 20 bytes left,
        // a chunk may declare at most 8 data bytes.
        if (n > size - pos - 12) return Walk::truncated;
        PngChunk chunk;
        std::memcpy(chunk.type, &png[pos + 4], 4);
        chunk.whole = png.subspan(pos, 12 + n);
        chunk.data = png.subspan(pos + 8, n);
        const bool isEnd = chunk.is("IEND");
        // A visitor that stops early also yields `Walk::end`, so visitors that reject a file must
        // record that in a flag of their own, the `ok` of the callers below.
        if (!visit(chunk) || isEnd) return Walk::end;
        pos += 12 + n;
    }
}

Bytes signatureOnly() { return Bytes(std::begin(pngSignature), std::end(pngSignature)); }
bool contains(const std::vector<std::string_view>& list, std::string_view type) {
    return std::find(list.begin(), list.end(), type) != list.end();
}
bool isHeader(const PngChunk& c) { return c.is("IHDR") && c.data.size() == 13; }
bool isTextChunk(const PngChunk& c) { return c.is("tEXt") || c.is("zTXt") || c.is("iTXt"); }
// Without a zero byte the whole data counts as the keyword.
std::string textKeyword(ByteSpan data) {
    auto zero = std::find(data.begin(), data.end(), std::uint8_t(0));
    return std::string(data.begin(), zero);
}

// The explicit length of 14 keeps the terminating zero in the view; a plain literal would stop
// before it. Matching with the zero means a longer keyword that merely begins with "Creation Time"
// is not taken for this one.
constexpr std::string_view creationTimeKeyword{"Creation Time\0", 14};

// ---- WebP ----

// Where a chunk stands in an extended file: VP8X, ICCP, ANIM, image data, EXIF, XMP, the rest.
int webPRank(std::string_view type) {
    if (type == "VP8X") return 0;
    if (type == "ICCP") return 1;
    if (type == "ANIM") return 2;
    if (type == "ALPH" || type == "VP8 " || type == "VP8L" || type == "ANMF") return 3;
    if (type == "EXIF") return 4;
    if (type == "XMP ") return 5;
    // Unknown types, and the empty names `webPChunks` gives to non-ASCII ones, rank last, so known
    // metadata is never placed after them on their account.
    return 6;
}

// The bit in the first VP8X payload byte that announces a chunk of this type. Other types give 0,
// which leaves the flags as they are when combined with OR.
std::uint8_t webPFlag(std::string_view type) {
    if (type == "ICCP") return 0x20;
    if (type == "EXIF") return 0x08;
    if (type == "XMP ") return 0x04;
    return 0;
}
constexpr std::uint8_t webPAlphaFlag = 0x10;

bool isASCII(std::string_view type) {
    return std::all_of(type.begin(), type.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Whether the image data carries alpha: an ALPH chunk, or the alpha bit (bit 28 of the 32 bits
// after the signature byte) of the lossless header.
bool webPHasAlpha(const std::vector<WebPChunk>& chunks) {
    for (const auto& c : chunks) {
        if (c.type == "ALPH") return true;
        if (c.type == "VP8L" && c.payload.size() >= 5 && c.payload[0] == 0x2F && (c.payload[4] & 0x10)) return true;
    }
    return false;
}

// Writes the chunks in list order and computes all sizes anew. Chunks whose name is not four ASCII
// characters are dropped here, which is how those with a cleared name leave the file.
Bytes serialisedWebP(const std::vector<WebPChunk>& chunks) {
    Bytes body;
    append(body, std::string_view("WEBP"));
    for (const auto& c : chunks) {
        if (c.type.size() != 4 || !isASCII(c.type)) continue;
        append(body, c.type);
        appendLittleEndian32(body, std::uint32_t(c.payload.size()));
        append(body, c.payload);
        // Chunks are padded to an even length, but the size field does not count the pad: a 5-byte
        // payload states 5 and takes 8 + 5 + 1 = 14 bytes.
        if (c.payload.size() % 2) body.push_back(0);
    }
    Bytes out;
    out.reserve(body.size() + 8);
    append(out, std::string_view("RIFF"));
    // The RIFF size covers "WEBP" and the chunks, not the 8 bytes of "RIFF" and the size field
    // itself.
    appendLittleEndian32(out, std::uint32_t(body.size()));
    append(out, body);
    return out;
}

} // namespace

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void appendBigEndian32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(v >> shift));
}

// ---- JPEG ----

std::optional<Bytes> jpegSegment(std::uint8_t marker, std::string_view identifier, ByteSpan jpeg) {
    // The result starts at the two length bytes, without the FF and marker bytes, whereas
    // `replacingJPEGSegment` expects a segment with them. The first segment that matches both
    // marker and identifier wins.
    if (!isJPEG(jpeg)) return std::nullopt;
    const std::uint64_t size = jpeg.size();
    std::uint64_t p = 2;
    while (true) {
        if (p + 4 >= size) return std::nullopt;
        // Scan data begins after SOS (DA) and the file ends at EOI (D9), so no segment is looked
        // for beyond either.
        if (jpeg[p] != 0xFF || jpeg[p + 1] == 0xD9 || jpeg[p + 1] == 0xDA) return std::nullopt;
        const std::uint64_t length = std::uint64_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
        // A length below 2 cannot hold its own field; walking on would loop or go backwards.
        if (length < 2) return std::nullopt;
        const std::uint64_t end = p + 2 + length;
        // `end <= size` has to come before the `subspan`, which would otherwise reach past the
        // data. A segment that overruns is not matched, and the next round then ends the walk.
        if (jpeg[p + 1] == marker && end <= size && startsWith(jpeg.subspan(p + 4, end - (p + 4)), identifier))
            return Bytes(jpeg.begin() + std::ptrdiff_t(p + 2), jpeg.begin() + std::ptrdiff_t(end));
        p = end;
    }
}

// `segment` is complete with its marker bytes, as `jpegApplicationSegment` makes it. Every segment
// with the same marker and identifier in the leading run of application segments is dropped, so
// duplicates collapse into the new one.
std::optional<Bytes> replacingJPEGSegment(ByteSpan segment, std::string_view identifier, ByteSpan jpeg) {
    if (!isJPEG(jpeg) || segment.size() <= 2) return std::nullopt;
    const std::uint8_t m = segment[1];
    const std::uint64_t size = jpeg.size();
    Bytes out{0xFF, 0xD8};
    out.reserve(jpeg.size() + segment.size());
    std::uint64_t p = 2;
    while (p + 4 <= size) {
        // Only E0 to EF are application segments. The first other marker ends the run, and from
        // there on the bytes are copied untouched after the new segment.
        if (jpeg[p] != 0xFF || (jpeg[p + 1] & 0xF0) != 0xE0) break;
        const std::uint64_t length = std::uint64_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
        if (length < 2 || p + 2 + length > size) return std::nullopt;
        const ByteSpan whole = jpeg.subspan(p, 2 + length);
        const bool replaced = jpeg[p + 1] == m && startsWith(whole.subspan(4), identifier);
        if (!replaced) append(out, whole);
        p += 2 + length;
    }
    append(out, segment);
    append(out, jpeg.subspan(p));
    return out;
}

std::optional<Bytes> jpegApplicationSegment(std::uint8_t marker, std::string_view identifier, ByteSpan payload) {
    // The length field counts itself, the identifier and the payload, but not the two marker
    // bytes. A 6-byte identifier with 100 payload bytes gives 108, stored as 00 6C, in a segment
    // of 110 bytes.
    const std::uint64_t length = 2 + identifier.size() + std::uint64_t(payload.size());
    // The field has 16 bits, so a larger payload is refused rather than cut; splitting it over
    // several segments is left to the caller.
    if (length > 65535) return std::nullopt;
    Bytes segment{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)};
    segment.reserve(length + 2);
    append(segment, identifier);
    append(segment, payload);
    return segment;
}

std::optional<PixelSize64> jpegPixelSize(ByteSpan jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    const std::uint64_t size = jpeg.size();
    std::uint64_t p = 2;
    while (p + 4 <= size) {
        if (jpeg[p] != 0xFF) return std::nullopt;
        const std::uint8_t m = jpeg[p + 1];
        // Any number of FF bytes may precede a marker. Advancing by one lets the last FF pair with
        // the real marker code.
        if (m == 0xFF) { // fill byte
            ++p;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;
        const std::uint64_t length = std::uint64_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
        if (length < 2 || p + 2 + length > size) return std::nullopt;
        // Frame headers: C0–CF except DHT (C4), JPG (C8) and DAC (CC). Precision, height, width.
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        // A length of 7 covers the field itself, precision, height and width, so bytes up to `p +
        // 8` lie inside the segment already checked. The file stores height first, while the
        // result is width, then height.
        if (frame && length >= 7)
            return PixelSize64{std::int64_t(jpeg[p + 7]) << 8 | jpeg[p + 8], std::int64_t(jpeg[p + 5]) << 8 | jpeg[p + 6]};
        p += 2 + length;
    }
    return std::nullopt;
}

// ---- JPEG XL ----

Bytes jpegXLExifPayload(ByteSpan exif) {
    // Accepts Exif with or without the JPEG identifier, since the payload must go on with the TIFF
    // data itself.
    if (startsWith(exif, jpegExifIdentifier)) exif = exif.subspan(jpegExifIdentifier.size());
    // A TIFF header alone is 8 bytes, so anything shorter than 9 holds no content and gives an
    // empty payload.
    if (exif.size() < 9) return {};
    // The four zero bytes are the offset from the end of this field to the TIFF header, which
    // follows at once.
    Bytes payload(4, 0);
    append(payload, exif);
    return payload;
}

// ---- PNG ----

const std::vector<std::string_view> pngKeptChunkTypes{"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA",
                                                      "iCCP", "sBIT", "sRGB", "cICP", "mDCv", "cLLi"};
// `taggingPNGAsSRGB` removes these, because any of them could contradict the sRGB chunk it adds.
const std::vector<std::string_view> pngColourChunkTypes{"iCCP", "sRGB", "gAMA", "cHRM", "cICP"};

bool hasPngSignature(ByteSpan data) {
    return data.size() >= 8 && std::memcmp(data.data(), pngSignature, 8) == 0;
}

std::uint32_t pngCRC32(ByteSpan data) { return libdeflate_crc32(0, data.data(), data.size()); }

// `type` needs at least four characters; more are cut off.
void appendPNGChunk(Bytes& out, std::string_view type, ByteSpan data) {
    appendBigEndian32(out, std::uint32_t(data.size()));
    const std::size_t typeStart = out.size();
    append(out, type.substr(0, 4));
    append(out, data);
    // The CRC covers type and data but not the length, hence the start offset taken after the
    // length was written. The span is made only now, since the appends may have moved the buffer.
    appendBigEndian32(out, pngCRC32(ByteSpan(out).subspan(typeStart)));
}

Bytes pngChunk(std::string_view type, ByteSpan data) {
    Bytes out;
    out.reserve(data.size() + 12);
    appendPNGChunk(out, type, data);
    return out;
}

// The strict reading: four-letter types, lengths within 31 bits and a final IEND, or nothing at
// all. A wrong CRC does not fail the file; it is recorded in `crcValid` for the caller to judge.
// The chunks refer to the bytes of `png`, which must outlive them.
std::optional<std::vector<PngChunk>> parsePngChunks(ByteSpan png) {
    if (!hasPngSignature(png)) return std::nullopt;
    std::vector<PngChunk> chunks;
    bool ok = true, sawEnd = false;
    const Walk walk = walkPng(png, [&](PngChunk c) {
        const bool letters = std::all_of(c.type, c.type + 4, [](char ch) {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        });
        if (!letters || c.data.size() > 0x7FFFFFFFu) return ok = false;
        c.crcValid = pngCRC32(c.whole.subspan(4, 4 + c.data.size())) == readBigEndian32(&c.whole[8 + c.data.size()]);
        sawEnd = c.is("IEND");
        chunks.push_back(c);
        return true;
    });
    if (walk != Walk::end || !ok || !sawEnd) return std::nullopt;
    return chunks;
}

std::optional<Bytes> strippingPNGMetadata(ByteSpan png) {
    if (!hasPngSignature(png)) return std::nullopt;
    Bytes out = signatureOnly();
    bool first = true, ok = true;
    const Walk walk = walkPng(png, [&](const PngChunk& c) {
        // The first chunk must be an IHDR of 13 bytes; otherwise the whole file is refused.
        if (first && !isHeader(c)) return ok = false;
        first = false;
        // Ancillary chunks outside the kept list are dropped silently. An unknown critical chunk
        // fails the call instead, because the image might not decode without it. Kept chunks are
        // copied whole, with their original CRC.
        if (contains(pngKeptChunkTypes, c.name())) append(out, c.whole);
        else if (c.critical()) return ok = false;
        // Data inside IEND would carry hidden content into the stripped file, so it is refused.
        if (c.is("IEND") && !c.data.empty()) ok = false;
        return ok;
    });
    if (walk != Walk::end || !ok) return std::nullopt;
    return out;
}

Bytes replacingPNGCreationTime(std::string_view date, ByteSpan png) {
    const Bytes input(png.begin(), png.end());
    if (!hasPngSignature(png)) return input;
    Bytes data;
    append(data, creationTimeKeyword);
    append(data, date);
    Bytes out = signatureOnly();
    out.reserve(png.size() + data.size() + 12);
    const Walk walk = walkPng(png, [&](const PngChunk& c) {
        // Only uncompressed `tEXt` chunks are replaced; a creation time held as `zTXt` or `iTXt`
        // stays.
        if (c.is("tEXt") && startsWith(c.data, creationTimeKeyword)) return true;
        append(out, c.whole);
        if (c.is("IHDR")) appendPNGChunk(out, "tEXt", data);
        return true;
    });
    // `out` may be partly filled when the walk fails, so the copy of the input is returned
    // instead.
    return walk == Walk::end ? out : input;
}

std::optional<Bytes> taggingPNGAsSRGB(ByteSpan png) {
    if (!hasPngSignature(png)) return std::nullopt;
    Bytes out = signatureOnly();
    // The added chunk takes 13 bytes: 12 of framing and one for the rendering intent.
    out.reserve(png.size() + 13);
    bool first = true, ok = true;
    const Walk walk = walkPng(png, [&](const PngChunk& c) {
        if (first) {
            first = false;
            if (!isHeader(c)) return ok = false;
            append(out, c.whole);
            const std::uint8_t perceptual = 0;
            // sRGB must come before PLTE and IDAT, and directly after IHDR satisfies both.
            appendPNGChunk(out, "sRGB", ByteSpan(&perceptual, 1));
            return true;
        }
        if (!contains(pngColourChunkTypes, c.name())) append(out, c.whole);
        if (c.is("IEND") && !c.data.empty()) ok = false;
        return ok;
    });
    if (walk != Walk::end || !ok) return std::nullopt;
    return out;
}

// `chunks` must be complete chunks, as `pngChunk` makes them, for they are inserted as they are
// right after IHDR. An existing eXIf is removed even when no new one is supplied; text chunks go
// only when their keyword is listed.
Bytes insertingPNGMetadataChunks(const std::vector<Bytes>& chunks, const std::vector<std::string>& replacedKeywords,
                                 ByteSpan png) {
    auto parsed = parsePngChunks(png);
    if (!parsed || parsed->empty() || !parsed->front().is("IHDR")) return Bytes(png.begin(), png.end());
    Bytes out = signatureOnly();
    out.reserve(png.size() + 1024);
    for (const PngChunk& c : *parsed) {
        const bool replaced =
            c.is("eXIf") || (isTextChunk(c) && std::find(replacedKeywords.begin(), replacedKeywords.end(),
                                                          textKeyword(c.data)) != replacedKeywords.end());
        if (!replaced) append(out, c.whole);
        if (c.is("IHDR"))
            for (const Bytes& chunk : chunks) append(out, chunk);
    }
    return out;
}

Bytes copyingPNGMetadata(ByteSpan from, ByteSpan onto) {
    static const std::vector<std::string_view> metadataTypes{"eXIf", "tEXt", "zTXt", "iTXt", "tIME", "pHYs"};
    auto source = parsePngChunks(from);
    auto target = parsePngChunks(onto);
    if (!source || !target) return Bytes(onto.begin(), onto.end());
    auto targetHas = [&](std::string_view t) {
        return std::any_of(target->begin(), target->end(), [&](const PngChunk& c) { return c.is(t); });
    };
    std::vector<const PngChunk*> carried;
    for (const PngChunk& c : *source) {
        // Chunks with a bad CRC are not carried over, so damage in the source does not spread to
        // the target.
        if (!c.crcValid || !contains(metadataTypes, c.name())) continue;
        // Chunks that may appear once are only added when the target has none.
        const bool single = c.is("eXIf") || c.is("tIME") || c.is("pHYs");
        if (single && targetHas(c.name())) continue;
        // The pointers refer to elements of `source`, which is not changed after this. Text chunks
        // are added beside those of the target, even under the same keyword.
        carried.push_back(&c);
    }
    if (carried.empty()) return Bytes(onto.begin(), onto.end());
    Bytes out = signatureOnly();
    out.reserve(onto.size() + from.size());
    bool inserted = false;
    for (const PngChunk& c : *target) {
        // Placed before the first IDAT because pHYs and eXIf have to precede the image data; IEND
        // is the fallback for a file without any. The flag keeps later IDATs from inserting the
        // chunks again.
        if (!inserted && (c.is("IDAT") || c.is("IEND"))) {
            for (const PngChunk* m : carried) append(out, m->whole);
            inserted = true;
        }
        append(out, c.whole);
    }
    return out;
}

std::optional<PixelSize64> pngPixelSize(ByteSpan png) {
    // IHDR comes first, so its type is at 12, after the 8-byte signature and the 4-byte length,
    // with width at 16 and height at 20. No other chunk is looked at, so this works on the first
    // 24 bytes of a file.
    if (png.size() < 24 || !hasPngSignature(png) || std::memcmp(&png[12], "IHDR", 4) != 0) return std::nullopt;
    return PixelSize64{readBigEndian32(&png[16]), readBigEndian32(&png[20])};
}

// ---- WebP ----

std::optional<std::vector<WebPChunk>> webPChunks(ByteSpan webp) {
    if (webp.size() < 12 || !startsWith(webp, "RIFF") || !startsWith(webp.subspan(8), "WEBP")) return std::nullopt;
    std::vector<WebPChunk> chunks;
    const std::uint64_t size = webp.size();
    std::uint64_t offset = 12;
    // The RIFF size field is not trusted: the walk is bounded by the data alone.
    while (size - offset >= 8) {
        std::string type(reinterpret_cast<const char*>(&webp[offset]), 4);
        // The cleared name keeps the chunk in the walk but lets `serialisedWebP` leave it out.
        if (!isASCII(type)) type.clear();
        const std::uint64_t s = littleEndian32(&webp[offset + 4]);
        if (s > size - offset - 8) return std::nullopt;
        const ByteSpan payload = webp.subspan(offset + 8, s);
        chunks.push_back({std::move(type), Bytes(payload.begin(), payload.end())});
        // `s % 2` steps over the pad byte: a 5-byte payload advances 14 bytes.
        offset += 8 + s + (s % 2);
        // Leaving here also protects the loop condition, whose unsigned `size - offset` would wrap
        // once `offset` is one past the end.
        if (offset > size) break; // a final odd chunk without its pad byte
    }
    return chunks;
}

std::optional<PixelSize64> webPCanvasSize(const std::vector<WebPChunk>& chunks) {
    auto first = [&](std::string_view type) -> const WebPChunk* {
        for (const auto& c : chunks)
            if (c.type == type) return &c;
        return nullptr;
    };
    auto le24 = [](const Bytes& b, std::size_t i) {
        return std::int64_t(b[i]) | std::int64_t(b[i + 1]) << 8 | std::int64_t(b[i + 2]) << 16;
    };
    // VP8X gives the canvas, which is the size that counts in an extended file, so it is tried
    // before the image data. Its 24-bit fields hold size minus one: 7F 07 00 is 1919, a width of
    // 1920.
    if (const WebPChunk* x = first("VP8X"); x && x->payload.size() >= 10)
        return PixelSize64{1 + le24(x->payload, 4), 1 + le24(x->payload, 7)};
    if (const WebPChunk* v = first("VP8 "); v && v->payload.size() >= 10) {
        const Bytes& b = v->payload;
        // The low 14 bits are the dimension and the top two a scaling hint, which the mask
        // removes. Unlike the other two forms, the value is stored without subtracting one.
        return PixelSize64{std::int64_t((b[6] | b[7] << 8) & 0x3FFF), std::int64_t((b[8] | b[9] << 8) & 0x3FFF)};
    }
    if (const WebPChunk* l = first("VP8L"); l && l->payload.size() >= 5 && l->payload[0] == 0x2F) {
        const Bytes& b = l->payload;
        // Two 14-bit fields of size minus one are packed from the lowest bit, so `b[2]` is shared:
        // its low 6 bits end the width and its top 2 begin the height. Bytes 63 40 0C 00 after the
        // signature give 1 + 99 = 100 by 1 + (1 | 48) = 50.
        return PixelSize64{1 + std::int64_t(b[1] | (b[2] & 0x3F) << 8),
                           1 + std::int64_t(b[2] >> 6 | b[3] << 2 | (b[4] & 0x0F) << 10)};
    }
    return std::nullopt;
}

// Removes all chunks of `type`, then inserts one with `data`. A file without VP8X is turned into
// an extended one, which metadata chunks require; if its canvas size cannot be read, nothing is
// returned.
std::optional<Bytes> replacingWebPChunk(std::string_view type, ByteSpan data, ByteSpan webp) {
    auto parsed = webPChunks(webp);
    if (!parsed) return std::nullopt;
    std::vector<WebPChunk> chunks;
    chunks.reserve(parsed->size() + 2);
    for (auto& c : *parsed)
        if (c.type != type) chunks.push_back(std::move(c));

    auto vp8x = std::find_if(chunks.begin(), chunks.end(), [](const WebPChunk& c) { return c.type == "VP8X"; });
    if (vp8x == chunks.end()) {
        auto canvas = webPCanvasSize(chunks);
        // A zero dimension would underflow in the size-minus-one fields written below.
        if (!canvas || canvas->first < 1 || canvas->second < 1) return std::nullopt;
        Bytes payload(10, 0);
        const auto [w, h] = *canvas;
        for (int i = 0; i < 3; ++i) {
            // The inverse of the reading in `webPCanvasSize`: 1920 is stored as 1919, bytes 7F 07
            // 00.
            payload[4 + i] = std::uint8_t((w - 1) >> (8 * i));
            payload[7 + i] = std::uint8_t((h - 1) >> (8 * i));
        }
        chunks.insert(chunks.begin(), WebPChunk{"VP8X", std::move(payload)});
        // The insertion invalidated the old iterator, so it is set again before the flags are
        // written.
        vp8x = chunks.begin();
    }
    if (vp8x->payload.size() >= 10) {
        // Flags are only added, so those for an ICC profile or animation already in the header
        // survive.
        vp8x->payload[0] |= webPFlag(type);
        if (webPHasAlpha(chunks)) vp8x->payload[0] |= webPAlphaFlag;
    }

    // The new chunk goes after every chunk that comes before it in the container's order.
    const int rank = webPRank(type);
    std::size_t at = 0;
    // Looks for the last chunk of equal or lower rank rather than the first higher one, so a stray
    // unknown chunk ahead of the image does not pull the new one forward. For VP8X, VP8, XMP, an
    // EXIF chunk (rank 4) goes to index 2, between image and XMP.
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (webPRank(chunks[i].type) <= rank) at = i + 1;
    chunks.insert(chunks.begin() + std::ptrdiff_t(at), WebPChunk{std::string(type), Bytes(data.begin(), data.end())});
    return serialisedWebP(chunks);
}

} // namespace pluff::EncodedImageIO
