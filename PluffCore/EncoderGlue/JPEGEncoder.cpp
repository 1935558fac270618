#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace pluff {

namespace {

// The library reports fatal errors through error_exit, which must not return: it jumps back to
// the return point of the call in progress. Rows may arrive on libvips' writer thread, so every
// call into the library sets its own return point on the thread that makes it (the guarded
// functions below). Only plain C state lives between setjmp and longjmp.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void silentMessage(j_common_ptr) {}

// A memory destination that grows by doubling with malloc/realloc, so an error jump leaks
// nothing: whatever is allocated is reachable from this struct and freed by its owner.
struct MemoryDestination {
    jpeg_destination_mgr base;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
};

constexpr size_t initialDestinationSize = 64 * 1024;

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    size_t newCapacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, newCapacity));
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->buffer = grown;
    dest->base.next_output_byte = grown + dest->capacity;
    dest->base.free_in_buffer = newCapacity - dest->capacity;
    dest->capacity = newCapacity;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

// One compression: the library's state, its error manager and the destination.
struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    MemoryDestination dest;
    bool created = false;

    Compressor() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpOnError;
        errors.base.output_message = silentMessage;
    }
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(dest.buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

bool start(Compressor& c, std::int64_t width, std::int64_t height, int quality, bool wholeImage, bool progressive) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_compress(&c.cinfo);
    c.created = true;

    c.dest.buffer = static_cast<unsigned char*>(std::malloc(initialDestinationSize));
    if (!c.dest.buffer) ERREXIT1(&c.cinfo, JERR_OUT_OF_MEMORY, 10);
    c.dest.capacity = initialDestinationSize;
    c.dest.base.init_destination = initDestination;
    c.dest.base.empty_output_buffer = growDestination;
    c.dest.base.term_destination = termDestination;
    c.cinfo.dest = &c.dest.base;

    c.cinfo.image_width = JDIMENSION(width);
    c.cinfo.image_height = JDIMENSION(height);
    c.cinfo.input_components = 4;
    c.cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    // Both need the whole picture's coefficients buffered (see the header).
    c.cinfo.optimize_coding = wholeImage ? TRUE : FALSE;
    if (wholeImage && progressive) {
        jpeg_simple_progression(&c.cinfo);
    } else {
        c.cinfo.scan_info = nullptr;
        c.cinfo.num_scans = 0;
    }
    jpeg_start_compress(&c.cinfo, TRUE);
    return true;
}

// Runs on whichever thread delivers the band.
bool writeBand(Compressor& c, const RowBand& band) {
    constexpr int batch = 32;
    JSAMPROW rows[batch];
    if (setjmp(c.errors.jump)) return false;
    for (std::int64_t r = 0; r < band.rows;) {
        const int n = int(std::min<std::int64_t>(batch, band.rows - r));
        for (int i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(band.row(r + i));
        r += jpeg_write_scanlines(&c.cinfo, rows, JDIMENSION(n));
    }
    return true;
}

bool finish(Compressor& c) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_finish_compress(&c.cinfo);
    return true;
}

} // namespace

std::optional<Bytes> JPEGEncoder::encode(RowSource& rows, double quality, bool progressive,
                                         std::int64_t wholeImageLimit) {
    const std::int64_t width = rows.width(), height = rows.height();
    if (rows.bitsPerSample() != 8 || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION)
        return std::nullopt;

    Compressor c;
    const bool wholeImage = width * height <= wholeImageLimit;
    if (!start(c, width, height, percentQuality(quality), wholeImage, progressive)) return std::nullopt;
    std::int64_t expected = 0;
    const bool read = rows.readRows([&](const RowBand& band) {
        if (band.top != expected || band.rows <= 0 || band.top + band.rows > height) return false;
        expected += band.rows;
        return writeBand(c, band);
    });
    if (!read || expected != height || !finish(c)) return std::nullopt;

    const size_t written = c.dest.capacity - c.dest.base.free_in_buffer;
    if (written == 0) return std::nullopt;
    try {
        return Bytes(c.dest.buffer, c.dest.buffer + written);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Bytes> JPEGEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                  std::int64_t bytesPerRow, double quality, bool progressive) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return std::nullopt;
    BufferRows rows(data, *layout);
    return encode(rows, quality, progressive);
}

} // namespace pluff
