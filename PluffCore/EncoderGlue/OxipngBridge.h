#pragma once
// The C entry of the lossless PNG optimiser.
//
// pluff_oxipng_optimize(input, length, preset, &output, &outputLength):
//   1  input is null, length is 0, or either output pointer is null (outputs untouched)
//   0  success: *output is a new buffer of *outputLength bytes holding the optimised PNG,
//      owned by the caller until it is handed to pluff_oxipng_free
//   2  the optimiser reported an error (not a PNG, damaged, unsupported); outputs null and 0
//   3  the optimiser failed internally; the failure stayed inside; outputs null and 0
// Presets 0 to 5 select their own option sets; every value from 6 up selects level 6.
// Every chunk the optimiser can carry over is kept. Calls are independent and reentrant.

#include <cstddef>
#include <cstdint>

extern "C" {

std::int32_t pluff_oxipng_optimize(const std::uint8_t* input, std::size_t length, std::uint8_t preset,
                                   std::uint8_t** output, std::size_t* outputLength);
// Releases a buffer from pluff_oxipng_optimize; nothing when the pointer is null or the length 0.
void pluff_oxipng_free(std::uint8_t* buffer, std::size_t length);

}
