/*
 * Runs the optimiser over a PNG and keeps its result only when that is no larger than the input;
 * the copy of the input made first is the answer otherwise.
 */
#include "PluffCore/EncoderGlue/OxipngEncoder.h"

#include "PluffCore/EncoderGlue/OxipngBridge.h"

namespace pluff {

Bytes OxipngEncoder::optimizePNGData(ByteView png, std::uint8_t preset) {
    Bytes input(png.begin(), png.end());
    if (png.empty()) return input;
    std::uint8_t* output = nullptr;
    std::size_t length = 0;
    if (pluff_oxipng_optimize(png.data(), png.size(), preset, &output, &length) != 0 || !output) return input;
    Bytes copy;
    // The optimiser's buffer has to be released even when the copy cannot be allocated.
    try {
        copy.assign(output, output + length);
    } catch (...) {
        pluff_oxipng_free(output, length);
        return input;
    }
    pluff_oxipng_free(output, length);
    if (!copy.empty() && copy.size() <= input.size()) return copy;
    return input;
}

} // namespace pluff
