// The presets file as the window and pluff-cli read it.
#include "bench/fuzz/FuzzSupport.h"

#include "Pluff/Params/Presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    try {
        (void)pluff::Presets::decodeList(pluff::fuzz::text(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
