#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace pluff {

namespace {

// The library reports fatal errors through error_exit, which must not return: jump back into
// encodeRows. Only plain C state lives between setjmp and longjmp.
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
// nothing: whatever is allocated is reachable from this struct and freed by the caller.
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

// Runs the compressor. Returns the number of bytes written into dest->buffer, or -1 on error.
long long encodeRows(const std::uint8_t* data, const RGBA8Layout& layout, int quality, bool progressive,
                     MemoryDestination* dest) {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.output_message = silentMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);

    dest->buffer = static_cast<unsigned char*>(std::malloc(initialDestinationSize));
    if (!dest->buffer) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->capacity = initialDestinationSize;
    dest->base.init_destination = initDestination;
    dest->base.empty_output_buffer = growDestination;
    dest->base.term_destination = termDestination;
    cinfo.dest = &dest->base;

    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(layout.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    } else {
        cinfo.scan_info = nullptr;
        cinfo.num_scans = 0;
    }

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(data + layout.rowOffset(std::int64_t(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    long long written = (long long)(dest->capacity - dest->base.free_in_buffer);
    jpeg_destroy_compress(&cinfo);
    return written;
}

} // namespace

std::optional<Bytes> JPEGEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                  std::int64_t bytesPerRow, double quality, bool progressive) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout || layout->width > JPEG_MAX_DIMENSION || layout->height > JPEG_MAX_DIMENSION) return std::nullopt;

    MemoryDestination dest{};
    long long written = encodeRows(data.data(), *layout, percentQuality(quality), progressive, &dest);
    std::optional<Bytes> result;
    if (written > 0) {
        try {
            result.emplace(dest.buffer, dest.buffer + written);
        } catch (...) {
            result.reset();
        }
    }
    std::free(dest.buffer);
    return result;
}

} // namespace pluff
