/*
 * Builds a TIFF in memory by letting libtiff treat a MemoryFile as a seekable file. encode checks
 * depth and size, opens the handle on the callbacks, lets writeRows set the tags and feed the
 * scanlines, then closes the handle and takes the bytes. The callbacks and the error handler share
 * that MemoryFile by pointer, so it must outlive the handle. Success needs both a true result from
 * writeRows and no kept error message.
 */
#include "PluffCore/EncoderGlue/TIFFEncoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace pluff {

namespace {

// An in-memory file for libtiff's client interface.
struct MemoryFile {
    Bytes bytes;
    // May lie past the end: a read there gives 0 bytes, a write fills the gap with zeros.
    std::uint64_t position = 0;
    std::string error;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->bytes.size()) return 0;
    std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

// Overwrites in place and grows only past the end, since libtiff seeks back to patch offsets.
// Exceptions must not unwind through libtiff's C code, so a failed resize becomes −1.
tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0) return -1;
    try {
        std::uint64_t end = file->position + std::uint64_t(size);
        if (end > file->bytes.size()) file->bytes.resize(end);
        std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
        file->position = end;
        return size;
    } catch (...) {
        return -1;
    }
}

// A negative move arrives as a huge unsigned offset and wraps back: position 10 plus 2^64 − 4
// gives 6.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    else if (whence == SEEK_END) base = file->bytes.size();
    file->position = base + offset;
    return file->position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message, cut to 511 characters. Returning 1 marks it handled, so libtiff's
// global handler prints nothing.
int keepError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(userData);
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    if (file->error.empty()) file->error = message;
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsRelease {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

bool writeRows(TIFF* tiff, RowSource& rows, bool opaque) {
    const std::int64_t width = rows.width(), height = rows.height();
    const int channels = opaque ? 3 : 4;
    const int sampleBytes = rows.bitsPerSample() / 8;
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    // Compression comes before the predictor: libtiff knows the predictor tag only once the
    // Deflate codec is chosen.
    if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width)) ||
        !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height)) ||
        !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels)) ||
        !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8 * sampleBytes)) ||
        !TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) ||
        !TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
        !TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) ||
        !TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) ||
        !TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)) {
        return false;
    }
    if (!opaque && !TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra)) return false;
    // Strips of about 256 KiB: libtiff's default of 8 KiB gives wide pictures one row per strip,
    // which Deflate compresses poorly and which costs an offset and a count per row.
    const std::int64_t rowBytes = width * channels * sampleBytes;
    // An opaque 8-bit picture 1000 pixels wide has 3000-byte rows, so 262144 / 3000 gives 87 rows
    // a strip. A row above 256 KiB still gets a strip of its own.
    const auto perStrip = std::uint32_t(std::clamp<std::int64_t>((256 * 1024) / std::max<std::int64_t>(1, rowBytes), 1, height));
    if (!TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, perStrip)) return false;

    // 16-bit samples stay in native order (libtiff records the byte order); held as bytes here.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    std::int64_t next = 0;
    const bool read = rows.readRows([&](const RowBand& band) {
        // Bands must follow one another without gap or overlap: after rows 0 to 15, only a band
        // with top 16 is taken.
        if (band.top != next || band.rows <= 0 || band.top + band.rows > height) return false;
        for (std::int64_t r = 0; r < band.rows; ++r, ++next) {
            const std::uint8_t* source = band.row(r);
            if (opaque) {
                // Source pixels have four samples either way; at 16 bits this keeps 6 of every 8
                // bytes and drops the alpha.
                const int pixelBytes = 3 * sampleBytes;
                for (std::int64_t x = 0; x < width; ++x)
                    std::memcpy(row.data() + x * pixelBytes, source + x * 4 * sampleBytes, size_t(pixelBytes));
            } else {
                // The predictor works inside the buffer libtiff is given, so it gets a copy, not
                // the source's const row.
                std::memcpy(row.data(), source, size_t(rowBytes));
            }
            if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(next), 0) < 0) return false;
        }
        return true;
    });
    // The row count catches a source that reports success after too few rows.
    return read && next == height && TIFFWriteDirectory(tiff) != 0;
}

} // namespace

EncoderOutcome TIFFEncoder::encode(RowSource& rows) {
    const std::int64_t width = rows.width(), height = rows.height();
    if ((rows.bitsPerSample() != 8 && rows.bitsPerSample() != 16) || width <= 0 || height <= 0 || width > UINT32_MAX ||
        height > UINT32_MAX)
        return EncoderOutcome::failure("invalid pixel buffer");
    const bool opaque = rows.isOpaque();

    MemoryFile file;
    std::unique_ptr<TIFFOpenOptions, OptionsRelease> options(TIFFOpenOptionsAlloc());
    if (!options) return EncoderOutcome::failure("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    // "w8" would force BigTIFF; plain "w" is classic TIFF, enough below 4 GB.
    bool big = std::uint64_t(width) * std::uint64_t(height) * 8 > (std::uint64_t(1) << 31);
    // The estimate takes 8 bytes a pixel at any depth: 16000 × 16000 gives 2.05 GB and stays
    // classic, 20000 × 15000 gives 2.4 GB and becomes BigTIFF.
    TIFF* tiff = TIFFClientOpenExt("memory", big ? "w8" : "w", &file, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, options.get());
    if (!tiff) return EncoderOutcome::failure(file.error.empty() ? "could not start libtiff" : file.error);
    bool ok = false;
    // Stops exceptions from the row source or the row buffer here, so that the handle is still
    // closed.
    try {
        ok = writeRows(tiff, rows, opaque);
    } catch (...) {
        file.error = "out of memory";
    }
    // Closing can still write and report errors, so file.error is tested and the bytes are taken
    // only afterwards.
    TIFFClose(tiff);
    if (!ok || !file.error.empty()) return EncoderOutcome::failure(file.error.empty() ? "libtiff failed" : file.error);
    return {std::move(file.bytes), {}};
}

EncoderOutcome TIFFEncoder::encodeRGBA16Data(std::span<const std::uint16_t> samples, Size imageSize,
                                             std::int64_t samplesPerRow) {
    // Validate as 8-bit pixels of twice the width: same row arithmetic, in samples.
    std::span<const std::uint8_t> asBytes(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size());
    auto layout = validatedRGBA8Layout(asBytes, imageSize.width, imageSize.height, samplesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    // Rows are addressed in bytes from here on: a stride of 400 samples becomes 800.
    RGBA8Layout bytes{layout->width, layout->height, layout->stride * 2};
    BufferRows rows(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2),
                    bytes, 16);
    return encode(rows);
}

} // namespace pluff
