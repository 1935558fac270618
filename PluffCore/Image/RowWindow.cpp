#include "PluffCore/Image/RowWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace pluff {

namespace {

// Rows read from the input at a time.
constexpr int bandRows = 16;

struct Window {
    std::mutex lock;
    int rows = 0;             // rows kept
    std::size_t rowBytes = 0; // bytes of one row
    std::unique_ptr<std::uint8_t[]> ring; // row y lives at (y % rows) × rowBytes
    int next = 0;             // the first row not read yet
    bool failed = false;

    std::uint8_t* row(int y) { return ring.get() + std::size_t(y % rows) * rowBytes; }
};

// Reads on to row `end` (exclusive) through `in`, the calling thread's region on the input.
int readTo(Window& window, VipsRegion* in, int end) {
    const int width = in->im->Xsize;
    while (window.next < end) {
        const VipsRect band{0, window.next, width, std::min(bandRows, in->im->Ysize - window.next)};
        if (vips_region_prepare(in, &band)) return -1;
        for (int y = band.top; y < VIPS_RECT_BOTTOM(&band); ++y)
            std::memcpy(window.row(y), VIPS_REGION_ADDR(in, 0, y), window.rowBytes);
        window.next = VIPS_RECT_BOTTOM(&band);
    }
    return 0;
}

int generate(VipsRegion* out, void* sequence, void*, void* user, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    auto* window = static_cast<Window*>(user);
    const VipsRect& r = out->valid;
    std::lock_guard guard(window->lock);
    if (window->failed) return -1;
    if (!window->ring) {
        window->ring.reset(new (std::nothrow) std::uint8_t[std::size_t(window->rows) * window->rowBytes]);
        if (!window->ring) {
            vips_error("rowWindow", "no memory for a window of %d rows", window->rows);
            window->failed = true;
            return -1;
        }
    }
    // Rows above the window are gone, before reading on and after (a request taller than the
    // window would push its own first rows out).
    if (r.top < window->next - window->rows || readTo(*window, in, VIPS_RECT_BOTTOM(&r)) ||
        r.top < window->next - window->rows) {
        if (!window->failed && r.top < window->next - window->rows)
            vips_error("rowWindow", "row %d was asked for after it left a window of %d rows", r.top, window->rows);
        window->failed = true;
        return -1;
    }
    const std::size_t pixel = VIPS_IMAGE_SIZEOF_PEL(in->im);
    for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y)
        std::memcpy(VIPS_REGION_ADDR(out, r.left, y), window->row(y) + std::size_t(r.left) * pixel,
                    std::size_t(r.width) * pixel);
    return 0;
}

void freeWindow(VipsImage*, Window* window) { delete window; }

} // namespace

Image rowWindow(const Image& image, std::int64_t rows) {
    if (image.isEmpty()) return image;
    VipsImage* in = image.vips().get_image();
    VipsImage* out = vips_image_new();
    auto* window = new Window;
    window->rows = int(std::clamp<std::int64_t>(rows, 1, in->Ysize));
    window->rowBytes = VIPS_IMAGE_SIZEOF_LINE(in);
    g_signal_connect(out, "close", G_CALLBACK(freeWindow), window);
    // `out` keeps its input alive until it closes.
    g_object_ref(in);
    vips_object_local(out, in);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_ANY, in, nullptr) ||
        vips_image_generate(out, vips_start_one, generate, vips_stop_one, in, window)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return Image(vips::VImage(out));
}

} // namespace pluff
