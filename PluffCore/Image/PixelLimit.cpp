/*
 * Keeps one process-wide pixel limit in an atomic and derives the file size limit from it on each
 * call.
 */
#include "PluffCore/Image/PixelLimit.h"

#include <algorithm>
#include <atomic>

namespace pluff {

namespace {
std::atomic<std::int64_t> pixelLimit{1'000'000'000};
}

std::int64_t maxImagePixels() { return pixelLimit.load(); }
// Zero and negative limits become 1.
void setMaxImagePixels(std::int64_t pixels) { pixelLimit = std::max<std::int64_t>(1, pixels); }

std::int64_t maxImageFileBytes() { return maxImagePixels() * 4 + (std::int64_t(64) << 20); }

} // namespace pluff
