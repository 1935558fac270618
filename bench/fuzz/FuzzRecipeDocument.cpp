// A recipe file as pluff-cli reads it: the header, the stored settings and the image's length.
#include "bench/fuzz/FuzzSupport.h"

#include "Pluff/Actions/RecipeDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > pluff::fuzz::maximumInput) return -1;
    try {
        const pluff::PluffRecipe recipe = pluff::PluffRecipe::decode(pluff::fuzz::bytes(data, size));
        (void)recipe.recipeFileName();
        (void)recipe.encoded();
    } catch (const std::exception&) {
    }
    return 0;
}
