#pragma once
// The application-wide output-size generation: it counts changes that alter processed output
// without changing any item or settings value (an effect's recipe edited, effect packs loaded or
// removed). An item's cached output pixel size made under an earlier generation is not used.
// Guarded by its own lock, never held while another lock is taken; any thread.

#include <cstdint>

namespace pluff {

std::uint64_t outputSizeGeneration();
void advanceOutputSizeGeneration();

} // namespace pluff
