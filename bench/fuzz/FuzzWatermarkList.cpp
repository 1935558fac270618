// The watermark list of the settings, with its migrations of older versions.
#include "bench/fuzz/FuzzSupport.h"

#include "PluffCore/Base/Json.h"
#include "PluffCore/Watermark/WatermarkStore.h"
#include "PluffCore/Watermark/WatermarksParams.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 tells libFuzzer to keep the input out of its corpus.
    if (size > pluff::fuzz::maximumInput) return -1;
    // Built once and shared by every input of the run, in the temporary directory.
    static pluff::Watermarks store(std::filesystem::temp_directory_path() / "pluff-fuzz-watermarks");
    try {
        const pluff::WatermarksParams params = pluff::decodeWatermarks(pluff::parseJson(pluff::fuzz::text(data, size)), store);
        // Whatever decodes must also convert back to JSON and print.
        pluff::Json back = params;
        (void)pluff::dumpJson(back);
    } catch (const std::exception&) {
    }
    return 0;
}
