#include "PluffCore/Redact/RedactMask.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace pluff::mask {

// The white-on-black mask of one mark over `bounds` (whole pixels): 255 where the shape covers a
// pixel wholly, the covered share of the pixel along the outline.
vips::VImage maskImage(const MarkFrame& frame, const ShapeCoverage& shape, const Rect& bounds) {
    const int w = int(bounds.width());
    const int h = int(bounds.height());
    constexpr int n = 16; // samples per side on pixels the outline crosses
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const double py = bounds.minY() + y;
        for (int x = 0; x < w; ++x) {
            const double px = bounds.minX() + x;
            Point centre = frame.fromCentre(px + 0.5, py + 0.5);
            double coverage;
            if (auto sure = shape.sure(centre.x, centre.y)) {
                coverage = *sure;
            } else {
                double sum = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        Point q = frame.fromCentre(px + (i + 0.5) / n, py + (j + 0.5) / n);
                        sum += shape.at(q.x, q.y);
                    }
                coverage = sum / (n * n);
            }
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(std::lround(coverage * 255));
        }
    }
    VipsImage* raw = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, 1, VIPS_FORMAT_UCHAR);
    if (!raw) throw vips::VError();
    return vips::VImage(raw);
}

} // namespace pluff::mask
