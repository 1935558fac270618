// Effect recipe text as it is pasted into a pack or returned by the look assistant: reading,
// clamping, dropping textures, and writing what was read back out.
#include "bench/fuzz/FuzzSupport.h"

#include "Pluff/Effects/EffectRecipe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    const pluff::PastedRecipe pasted = pluff::pastedRecipe(pluff::fuzz::text(data, size), nullptr);
    if (!pasted.recipe) return 0;
    // A clamped recipe always writes, and reads back as itself.
    const std::string text = pasted.recipe->compactJsonString();
    if (pluff::EffectRecipe::fromJsonString(text) != *pasted.recipe) std::abort();
    (void)pasted.recipe->jsonString();
    return 0;
}
