#pragma once
// TIFF through libtiff at the depth of its rows (8 or 16 bits a sample): RGB, plus unassociated
// (straight) alpha when some pixel is not opaque; Deflate with horizontal prediction, so nothing
// is lost, in strips of about 256 KiB.
// Input: rows of 16-bit RGBA samples in native byte order with a stride counted in samples
// (0 or less: width × 4), or 8- or 16-bit rows as they are produced (RowSource.h); otherwise the
// conventions of PixelBuffer.h. Never throws or logs (libtiff's messages are caught per file);
// reentrant.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Pixels/RowSource.h"

namespace pluff {

class TIFFEncoder {
public:
    TIFFEncoder() = delete;

    static EncoderOutcome encodeRGBA16Data(std::span<const std::uint16_t> samples, Size imageSize,
                                           std::int64_t samplesPerRow);
    // Asks the source whether it is opaque first.
    static EncoderOutcome encode(RowSource& rows);
};

} // namespace pluff
