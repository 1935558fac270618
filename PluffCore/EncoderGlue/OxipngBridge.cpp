/*
 * Runs the PNG optimiser behind a C interface: the status it reports becomes a return code, and
 * the bytes it produces are copied into a malloc buffer that pluff_oxipng_free releases with free.
 */
#include "PluffCore/EncoderGlue/OxipngBridge.h"

#include "PluffCore/EncoderGlue/PngOptimizer.h"

#include <cstdlib>
#include <cstring>

namespace {
// Stands for an empty result; never read and never freed (its length is 0).
std::uint8_t emptyPlaceholder;
} // namespace

extern "C" std::int32_t pluff_oxipng_optimize(const std::uint8_t* input, std::size_t length, std::uint8_t preset,
                                              std::uint8_t** output, std::size_t* outputLength) {
    if (!input || length == 0 || !output || !outputLength) return 1;
    *output = nullptr;
    *outputLength = 0;
    // An exception must not leave through the C entry, so one thrown in here becomes code 3. The
    // outputs are still null and 0 then, as they are set only after the copy.
    try {
        pluff::pngopt::Options options = pluff::pngopt::presetOptions(preset);
        // Metadata removal: none. The optimiser keeps every chunk it can carry over.
        pluff::pngopt::Result result = pluff::pngopt::optimize(pluff::ByteView(input, length), options);
        if (result.status == pluff::pngopt::Status::invalidInput) return 2;
        if (result.status != pluff::pngopt::Status::ok) return 3;
        if (result.png.empty()) {
            *output = &emptyPlaceholder;
            return 0;
        }
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(result.png.size()));
        if (!buffer) return 3;
        std::memcpy(buffer, result.png.data(), result.png.size());
        *output = buffer;
        *outputLength = result.png.size();
        return 0;
    } catch (...) {
        return 3;
    }
}

extern "C" void pluff_oxipng_free(std::uint8_t* buffer, std::size_t length) {
    // The placeholder is a static byte, not a malloc block, so free must never receive it.
    if (buffer && length != 0 && buffer != &emptyPlaceholder) std::free(buffer);
}
