#include "PluffCore/EncoderGlue/PNGEncoder.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace pluff {

namespace {

// libpng reports errors by longjmp; only plain C state and these structs (owned by the caller)
// cross it.
struct PNGOutput {
    Bytes bytes;
    char error[200] = {};
};

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        output->bytes.insert(output->bytes.end(), data, data + length);
    } catch (...) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

void flushData(png_structp) {}

void keepError(png_structp png, png_const_charp message) {
    auto* output = static_cast<PNGOutput*>(png_get_error_ptr(png));
    std::snprintf(output->error, sizeof output->error, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Each call into libpng sets its own return point on the thread that makes it: rows may arrive
// on libvips' writer thread (RowSource.h).
bool startPNG(png_structp png, png_infop info, const RowSource& rows, bool opaque, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    return true;
}

bool writeBand(png_structp png, const RowBand& band, std::int64_t width, bool opaque, std::uint8_t* rowBuffer) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::int64_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* source = band.row(r);
        if (opaque) {
            for (std::int64_t x = 0; x < width; ++x) std::memcpy(rowBuffer + x * 3, source + x * 4, 3);
            png_write_row(png, rowBuffer);
        } else {
            png_write_row(png, const_cast<png_bytep>(source));
        }
    }
    return true;
}

bool finishPNG(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, nullptr);
    return true;
}

bool writePNG(RowSource& rows, bool opaque, int level, PNGOutput* output, std::uint8_t* rowBuffer) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, output, keepError, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, output, writeData, flushData);
    const std::int64_t width = rows.width(), height = rows.height();
    std::int64_t expected = 0;
    bool ok = startPNG(png, info, rows, opaque, level) && rows.readRows([&](const RowBand& band) {
        if (band.top != expected || band.rows <= 0 || band.top + band.rows > height) return false;
        expected += band.rows;
        return writeBand(png, band, width, opaque, rowBuffer);
    });
    ok = ok && expected == height && finishPNG(png);
    png_destroy_write_struct(&png, &info);
    return ok;
}

} // namespace

EncoderOutcome PNGEncoder::encode(RowSource& rows, int compressionLevel) {
    const std::int64_t width = rows.width(), height = rows.height();
    if (rows.bitsPerSample() != 8 || width <= 0 || height <= 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return EncoderOutcome::failure("invalid pixel buffer");
    const bool opaque = rows.isOpaque();
    PNGOutput output;
    Bytes rowBuffer;
    try {
        output.bytes.reserve(size_t(std::min<std::int64_t>(height * width, std::int64_t(1) << 26)));
        if (opaque) rowBuffer.resize(size_t(width * 3));
    } catch (...) {
        return EncoderOutcome::failure("out of memory");
    }
    if (!writePNG(rows, opaque, std::clamp(compressionLevel, 0, 9), &output, rowBuffer.data())) {
        return EncoderOutcome::failure(output.error[0] ? output.error : "libpng failed");
    }
    return {std::move(output.bytes), {}};
}

EncoderOutcome PNGEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                           std::int64_t bytesPerRow, int compressionLevel) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    BufferRows rows(data, *layout);
    return encode(rows, compressionLevel);
}

} // namespace pluff
