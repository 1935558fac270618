#pragma once
// Encoded image data for the watermark tests.

#include "PluffCore/Image/Image.h"

#include <cstdint>
#include <vector>

namespace pluff::test {

// The image as PNG bytes, as a user would add a watermark image.
inline std::vector<std::uint8_t> pngBytes(const Image& image) {
    void* buffer = nullptr;
    std::size_t size = 0;
    image.vips().write_to_buffer(".png", &buffer, &size);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}

} // namespace pluff::test
