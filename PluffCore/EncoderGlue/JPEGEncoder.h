#pragma once
// JPEG with our own transform, trellis quantisation, progressive scan search and scan writer
// (JPEGQuantizer.h, JPEGScans.h, JPEGWriter.h); libjpeg-turbo holds the coefficients of the whole
// picture and gives its standard tables.
// Input conventions: PixelBuffer.h and RowSource.h. The alpha byte is ignored (JPEG has no
// transparency); the output is a complete file with the library's default JFIF header and nothing
// else. Reentrant: all library state lives in the call.
//
// Two paths read the same rows:
// - Whole image, up to wholeImagePixelLimit pixels: optimised tables and progressive scans need
//   the coefficients of the whole picture before the first byte is written, about 3 bytes a pixel
//   (4:2:0) held until the end of the encode.
// - Streaming, above the limit: one baseline scan with the standard Huffman tables, each band of
//   rows quantised (trellis priced by those tables) and written as it arrives, in the memory of
//   the band's rows. `progressive` plays no part there: a progressive file cannot be written
//   without the whole picture's coefficients.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Pixels/RowSource.h"

namespace pluff {

class JPEGEncoder {
public:
    JPEGEncoder() = delete;

    // 64 MiB pixels: a 61-megapixel camera still gets the smallest file; 100-megapixel frames and
    // panoramas stream (their coefficients alone would take 300 MB and more).
    static constexpr std::int64_t wholeImagePixelLimit = std::int64_t(64) << 20;

    // quality 0–1 (clamped, ×100, halves away from zero, baseline-limited tables); progressive
    // writes several scans, otherwise one sequential scan. Nothing on a bad size, stride or
    // buffer (the library is not started) or on any library error.
    static std::optional<Bytes> encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                std::int64_t bytesPerRow, double quality, bool progressive);

    // Who writes the scans of the whole-image path: our own writer (JPEGWriter.h), or libjpeg-turbo's
    // jpeg_write_coefficients. Both write the same bytes; the second is kept to check and time the first.
    enum class ScanWriter { own, libjpeg };

    // The same from 8-bit rows as they are produced. Nothing for 16-bit rows, a side above the
    // format's limit, rows that cannot be produced, or any library error. `wholeImageLimit`
    // chooses the path (tests lower it to stream small pictures).
    static std::optional<Bytes> encode(RowSource& rows, double quality, bool progressive,
                                       std::int64_t wholeImageLimit = wholeImagePixelLimit,
                                       ScanWriter writer = ScanWriter::own);
};

} // namespace pluff
