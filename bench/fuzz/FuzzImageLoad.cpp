// Image::load from bytes, through every loader the program unblocks, and the first pixels.
#include "bench/fuzz/FuzzSupport.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    static const bool ready = [] {
        pluff::initImageLayer();
        return true;
    }();
    (void)ready;
    try {
        const pluff::Image image = pluff::Image::load(pluff::fuzz::bytes(data, size));
        // The pixels too, not only the header; up to 16 megapixels, so a run keeps within the
        // fuzzer's memory limit: the WebP, HEIF and JPEG XL decoders hold the whole picture, and a
        // few bytes may rightly describe a large flat one in those formats.
        if (image.size().pixelCount() <= 16 << 20) (void)image.rgba8();
    } catch (const std::exception&) {
    }
    return 0;
}
