/*
 * Turns a pixel count and output format into the byte figure a render asks the shared budget for;
 * the three estimates only calculate, and the forecast builds on the full render's figure.
 */
#include "Pluff/Encode/RenderMemory.h"

#include <algorithm>

namespace pluff {

std::int64_t renderMemoryNeeded(std::int64_t pixels, const CompressionParams& compression) {
    std::int64_t perPixel = 6;
    switch (compression.format) {
    case CompressionFormat::jpeg: perPixel = 6; break;
    case CompressionFormat::tiff: perPixel = 5; break;
    case CompressionFormat::png:
        perPixel = compression.algorithm == CompressionAlgorithm::none ? 6 : 21;
        break;
    case CompressionFormat::webp: perPixel = 9; break;
    case CompressionFormat::avif: perPixel = 22; break;
    case CompressionFormat::heic: perPixel = 24; break;
    case CompressionFormat::jpegXL: {
        const bool lossless = isLosslessJPEGXL(compression.quality);
        const auto effort = jpegXLEffort(pixels, lossless);
        // The 4 is added to whichever figure is chosen: 180 bytes a pixel when effort is absent or
        // 0, lossless or not, otherwise 72 lossless and 49 lossy.
        perPixel = 4 + (!effort || *effort == 0 ? 176 : lossless ? 68 : 45);
        break;
    }
    }
    // An empty or negative count is charged as one pixel, so the result stays positive.
    return std::max<std::int64_t>(pixels, 1) * perPixel;
}

std::int64_t forecastMemoryNeeded(std::int64_t pixels, const CompressionParams& compression) {
    // One million JPEG pixels: 4,000,000 + 6,000,000 / 4 = 5,500,000 bytes.
    return std::max<std::int64_t>(pixels, 1) * 4 + renderMemoryNeeded(pixels, compression) / 4;
}

std::int64_t pictureDecodeMemoryNeeded(std::int64_t pixels, CompressionFormat format) {
    pixels = std::max<std::int64_t>(pixels, 1);
    // Whole-number division: a JPEG or WebP under 4 pixels counts as 0 bytes.
    return format == CompressionFormat::jpeg || format == CompressionFormat::webp ? pixels / 4 : pixels * 4;
}

RenderMemory& RenderMemory::shared() {
    // Built once, on the first call, even when several threads arrive together.
    static RenderMemory memory(sharedBudget);
    return memory;
}

} // namespace pluff
