/*
 * Decodes an encoded image from memory into packed 8-bit sRGB RGBA through libvips. Opening reads
 * the header, which is enough to refuse by size; the colour and band steps then only extend the
 * pipeline, and the pixels are produced when it is written to memory. Failures come back as an
 * empty optional, without a reason.
 */
#include "PluffCore/EncoderGlue/GlueDecode.h"

#include <cstring>
#include <mutex>
#include <vips/vips8>

namespace pluff {

void ensureVipsStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!vips_init("pluff")) {
            // The blanket block comes first, since it would otherwise block the two loaders again.
            // Naming a parent class also covers the file and buffer loaders derived from it.
            vips_block_untrusted_set(TRUE);
            // The loaders we rely on that libvips 8.14 counts as untrusted.
            vips_operation_block_set("VipsForeignLoadJxl", FALSE);
            vips_operation_block_set("VipsForeignLoadHeif", FALSE);
        }
    });
}

std::optional<RgbaBitmap> decodeToRgba8(ByteView bytes) {
    if (bytes.empty()) return std::nullopt;
    ensureVipsStarted();
    try {
        // Sequential access streams the rows once, top to bottom, and libvips reads `bytes` in
        // place, so the view has to stay valid until write_to_memory. With fail_on, damaged or
        // truncated data is an error instead of a partly filled picture.
        vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
            vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR)->set("access", VIPS_ACCESS_SEQUENTIAL));
        const std::int64_t width = image.width();
        const std::int64_t height = image.height();
        // The product is taken in 64 bits, where two int sides cannot overflow. 40,000 × 25,000 is
        // exactly the limit and still passes.
        if (width < 1 || height < 1 || std::uint64_t(width) * std::uint64_t(height) > kMaxGluePixels)
            return std::nullopt;
        bool converted = false;
        if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
            try {
                // If this throws, `image` has not been assigned and still holds the unconverted
                // picture for the fallback.
                image = image.icc_transform("srgb", vips::VImage::option()->set("embedded", true)->set("depth", 8));
                converted = true;
            } catch (const vips::VError&) {
                // A damaged profile: fall back to the plain colour-space conversion below.
            }
        }
        if (!converted) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
        // Three bands gain an opaque alpha and extra bands beyond four are dropped; any other
        // count is refused below.
        if (image.bands() == 3) image = image.bandjoin_const({255});
        else if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
        if (image.bands() != 4) return std::nullopt;
        std::size_t size = 0;
        void* memory = image.write_to_memory(&size);
        if (!memory) return std::nullopt;
        // Guards the promise of RgbaBitmap that `pixels` holds width × height × 4 bytes: 640 × 480
        // needs 1,228,800.
        const std::uint64_t expected = std::uint64_t(width) * std::uint64_t(height) * 4;
        if (size != expected) {
            g_free(memory);
            return std::nullopt;
        }
        std::optional<RgbaBitmap> bitmap(std::in_place);
        bitmap->width = std::int32_t(width);
        bitmap->height = std::int32_t(height);
        bitmap->pixels.resize(size);
        std::memcpy(bitmap->pixels.data(), memory, size);
        g_free(memory);
        return bitmap;
    } catch (const vips::VError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace pluff
