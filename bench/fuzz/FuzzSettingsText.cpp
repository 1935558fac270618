// The settings text the settings file keeps, read and written back.
#include "bench/fuzz/FuzzSupport.h"

#include "Pluff/Params/ProcessParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    try {
        if (auto params = pluff::ProcessParams::decodeText(pluff::fuzz::text(data, size))) {
            (void)params->effective();
            (void)params->rawValue();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
