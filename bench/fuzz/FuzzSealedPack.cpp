// Sealed effect-pack bytes as pluff-cli and the window open them. Bytes from outside almost never
// carry a valid seal, so the input is tried twice: as sealed bytes themselves (the refusal path),
// and as the plain text of a pack, sealed here under the current key, which then goes the whole
// way through opening: the seal, the JSON reader and the pack's decoding.
#include "bench/fuzz/FuzzSupport.h"

#include "Pluff/Effects/PackSealing.h"
#include "Pluff/Effects/PluffPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    const auto input = pluff::fuzz::bytes(data, size);
    const pluff::PackSealingKey key = pluff::currentPackSealingKey();
    for (const pluff::Bytes& sealed : {pluff::Bytes(input.begin(), input.end()), pluff::sealPackData(input, key)}) {
        try {
            auto pack = pluff::PluffPack::openSealed(sealed, "fuzz.pluffpack", pluff::PackLocation::external, std::nullopt, key);
            // What opened writes back out.
            if (pack) (void)pack->toJson().dump();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
