#pragma once
// In-memory entry to the lossless PNG optimiser: hands the bytes to pluff_oxipng_optimize,
// copies the result, frees the optimiser's buffer at once, and returns the smaller of the input
// and the optimised copy (the copy on equal sizes). Never fails: any failure of the optimiser
// gives the input back, so the caller always holds a valid PNG. Never logs; reentrant.

#include "PluffCore/Metadata/ImageChunks.h"

#include <cstdint>

namespace pluff {

class OxipngEncoder {
public:
    OxipngEncoder() = delete;

    static std::uint8_t defaultPreset() { return 2; }
    static Bytes optimizePNGData(ByteView png) { return optimizePNGData(png, defaultPreset()); }
    static Bytes optimizePNGData(ByteView png, std::uint8_t preset);
};

} // namespace pluff
