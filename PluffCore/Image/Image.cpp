/*
 * Starts libvips with a restricted set of loaders, and turns caller pixel buffers into lazy images
 * and lazy images back into RGBA rows. The exports all end in renderInto, which pulls bands of
 * rows through ImageRows; pending decodes and computations run there, so that is where damaged
 * pixels surface as errors. initImageLayer has to run before other libvips work, and fromPixels
 * and setImageThreads call it themselves. The helpers in work keep sample depth and colour tag
 * consistent between steps, and passThrough taps a pipeline to count its pixels and record lost
 * data in a DecodeReport.
 */
#include "PluffCore/Image/Image.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Image/ImageRows.h"
#include "PluffCore/Image/ImageWork.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pluff {

namespace {

[[noreturn]] void throwTooLarge(PixelSize size) {
    throw Error("imageTooLarge", "The image is too large to process (" + std::to_string(size.width) + " × " +
                                     std::to_string(size.height) + " pixels).");
}


// libvips' own warnings (damaged tiles, ignored profiles) go to our log instead of stderr.
void logVipsMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    const std::string text = message ? message : "";
    logs::encoding().debug("libvips: " + text);
    // GLib calls the handler on the thread that logged, which is how the warning finds the report
    // of the decode under way there.
    work::reportLibraryWarning(text);
}

// Pixel buffers run to tens of megabytes and are made and dropped by many threads at once. The
// C library would otherwise keep freed buffers below its growing mapping threshold (up to 32 MB)
// in per-thread arenas (up to eight per processor), so a process's memory grew to about twice
// what it held: buffers above 4 MB come straight from the system and go back when freed, and
// the arenas are fewer.
void keepPixelMemoryReturnable() {
#if defined(__GLIBC__)
    // Setting the threshold by hand also stops glibc from raising it by itself as large mapped
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_ARENA_MAX, 4);
#endif
}

} // namespace


void initImageLayer() {
    static std::once_flag once;
    // When the start throws, call_once leaves the flag unset, so the next caller tries again.
    std::call_once(once, [] {
        keepPixelMemoryReturnable();
        if (VIPS_INIT("pluff")) throw Error("unreadableImage", "The image library could not start: " + work::vipsMessage());
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                          logVipsMessage, nullptr);
        // Decoded pictures are tens of megabytes; the operation cache would keep the last ones
        // alive after every render. What a render reuses it holds itself.
        vips_cache_set_max_mem(0);
        vips_cache_set_max(0);
        vips_block_untrusted_set(TRUE);
        // The order matters: blocking a class covers its subclasses, so the whole loader family is
        // shut first and the listed ones are reopened after it. The other way round, no loader
        // would be left.
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const work::Loader& loader : work::loaders) vips_operation_block_set(loader.className, FALSE);
    });
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void setImageThreads(int threads) {
    initImageLayer();
    vips_concurrency_set(std::max(0, threads));
}

Image::Image(vips::VImage image) : image_(std::move(image)) {}

// The null check comes first because an empty Image wraps no VipsImage whose size could be read.
bool Image::isEmpty() const { return !image_.get_image() || image_.width() <= 0 || image_.height() <= 0; }
std::int64_t Image::width() const { return image_.get_image() ? image_.width() : 0; }
std::int64_t Image::height() const { return image_.get_image() ? image_.height() : 0; }
bool Image::hasAlpha() const { return image_.get_image() && image_.bands() == 4; }
int Image::bitsPerSample() const { return image_.get_image() && image_.format() == VIPS_FORMAT_USHORT ? 16 : 8; }
// Compares pointers, not pixels: equal pictures loaded separately differ, while two empty images
// are the same.
bool Image::isSame(const Image& other) const { return image_.get_image() == other.image_.get_image(); }

Image Image::fromPixels(std::span<const std::uint8_t> pixels, PixelSize size, std::int64_t stride, AlphaMode alpha,
                        int bitsPerSample) {
    initImageLayer();
    if (size.isEmpty() || size.width > VIPS_MAX_COORD || size.height > VIPS_MAX_COORD ||
        (bitsPerSample != 8 && bitsPerSample != 16))
        throw Error("unreadableImage", "The pixel buffer has no valid size.");
    if (size.pixelCount() > maxImagePixels()) throwTooLarge(size);
    const std::int64_t row = size.width * 4 * (bitsPerSample / 8);
    if (stride == 0) stride = row;
    // The last row needs no padding after it. An 8-bit buffer of 3 × 2 pixels with a stride of 16
    // has rows of 12 bytes and must hold 16 × 1 + 12 = 28 bytes, not 32.
    if (stride < row || std::int64_t(pixels.size()) < stride * (size.height - 1) + row)
        throw Error("unreadableImage", "The pixel buffer is shorter than its size says.");

    const VipsBandFormat format = bitsPerSample == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    std::vector<std::uint8_t> packed;
    const std::uint8_t* data = pixels.data();
    // libvips takes the buffer as contiguous rows, so any padding between them is squeezed out
    // first.
    if (stride != row) {
        packed.resize(std::size_t(row * size.height));
        for (std::int64_t y = 0; y < size.height; ++y)
            std::memcpy(packed.data() + y * row, pixels.data() + y * stride, std::size_t(row));
        data = packed.data();
    }
    VipsImage* raw = vips_image_new_from_memory_copy(data, std::size_t(row * size.height), int(size.width),
                                                     int(size.height), 4, format);
    if (!raw) throw Error("unreadableImage", "The pixel buffer could not be read: " + work::vipsMessage());
    vips::VImage image(raw);
    image = work::tagged(image);
    // Unpremultiplying yields floating-point samples, so the result is rounded back to the
    // buffer's depth and tagged again.
    if (alpha == AlphaMode::premultiplied) {
        image = work::castRounded(
            image.unpremultiply(vips::VImage::option()->set("max_alpha", work::sampleMax(format))), format);
        image = work::tagged(image);
    }
    // Render once into memory, so the Image owns its pixels and later operations read them fast.
    return Image(image.copy_memory());
}

namespace {

// Reads the image's rows into `destination`, rows `stride` bytes apart.
void renderInto(const vips::VImage& image, int bits, AlphaMode alpha, std::span<std::uint8_t> destination,
                std::int64_t stride) {
    ImageRows rows(Image(image), bits, alpha);
    const std::int64_t row = rows.bytesPerRow();
    if (stride < row) throw Error("unreadableImage", "The row stride is smaller than a row of pixels.");
    if (std::int64_t(destination.size()) < stride * (rows.height() - 1) + row)
        throw Error("unreadableImage", "The destination buffer is too small for the image.");
    const bool read = rows.readRows([&](const RowBand& band) {
        for (std::int64_t r = 0; r < band.rows; ++r)
            std::memcpy(destination.data() + (band.top + r) * stride, band.row(r), std::size_t(row));
        return true;
    });
    if (!read) throw Error("unreadableImage", "The image’s pixels could not be decoded: " + rows.failure());
}

// Checks the size limit before allocating, then fills a buffer of stride × height bytes. A packed
// 100 × 50 image at 16 bits has rows of 100 × 4 × 2 = 800 bytes and takes 40,000. With a wider
// stride the padding stays zero.
PixelBuffer render(const vips::VImage& image, int bits, AlphaMode alpha, std::int64_t stride) {
    if (!image.get_image() || image.width() <= 0 || image.height() <= 0)
        throw Error("unreadableImage", "There is no image to render.");
    PixelSize size{image.width(), image.height()};
    if (size.pixelCount() > maxImagePixels()) throwTooLarge(size);
    const std::int64_t row = size.width * 4 * (bits / 8);
    if (stride == 0) stride = row;
    if (stride < row) throw Error("unreadableImage", "The row stride is smaller than a row of pixels.");

    PixelBuffer buffer;
    buffer.size = size;
    buffer.stride = stride;
    buffer.bitsPerSample = bits;
    buffer.alpha = alpha;
    buffer.bytes.resize(std::size_t(stride * size.height));
    renderInto(image, bits, alpha, buffer.bytes, stride);
    return buffer;
}

} // namespace

void Image::renderRGBA8(std::span<std::uint8_t> destination, std::int64_t stride, AlphaMode alpha) const {
    if (isEmpty()) throw Error("unreadableImage", "There is no image to render.");
    renderInto(image_, 8, alpha, destination, stride == 0 ? width() * 4 : stride);
}

PixelBuffer Image::rgba8(AlphaMode alpha, std::int64_t stride) const { return render(image_, 8, alpha, stride); }
PixelBuffer Image::rgba16(AlphaMode alpha, std::int64_t stride) const { return render(image_, 16, alpha, stride); }

namespace work {

// Takes the text out of libvips' error buffer and empties it, so that the next failure does not
// repeat this one. The copy has to be made before the clear.
std::string vipsMessage() {
    std::string message = vips_error_buffer();
    vips_error_clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

double sampleMax(VipsBandFormat format) { return format == VIPS_FORMAT_USHORT ? 65535.0 : 255.0; }

// A cast from floating point to an integer format truncates, so 127.6 would become 127; rounding
// first gives 128. Integer samples have no fraction and are cast directly.
vips::VImage castRounded(const vips::VImage& image, VipsBandFormat format) {
    if (image.format() == format) return image;
    if (vips_band_format_isint(image.format())) return image.cast(format);
    return image.round(VIPS_OPERATION_ROUND_RINT).cast(format);
}

// Changes only the interpretation field, on a copy of the header: the sample values are not
// converted.
vips::VImage tagged(const vips::VImage& image) {
    VipsInterpretation wanted = image.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
    if (image.interpretation() == wanted) return image;
    return image.copy(vips::VImage::option()->set("interpretation", wanted));
}

namespace {

// The decoder's own words for a failure just met on this thread: the last lines of libvips' error
// buffer (it is shared, so it may hold older ones above them).
std::string lastErrors() {
    // Keeps at most the last two non-empty lines, so A, B, C gives “B; C”. Unlike vipsMessage it
    // leaves the buffer filled, for whoever handles the failure next.
    std::istringstream buffer(vips_error_buffer());
    std::vector<std::string> lines;
    for (std::string line; std::getline(buffer, line);)
        if (!line.empty()) lines.push_back(line);
    std::string words;
    for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i)
        words += (words.empty() ? "" : "; ") + lines[i];
    return words.empty() ? std::string("its pixels could not be decoded") : words;
}

struct PassThrough {
    std::shared_ptr<std::atomic<std::int64_t>> pixels;
    std::shared_ptr<DecodeReport> report;
};

// Prepares the input region, which runs the decode, and points the output at the same memory
// instead of copying it. ReportingDecode covers just that step, so warnings logged on this thread
// meanwhile reach this load's report. Pixels are counted only after success.
int passThroughGenerate(VipsRegion* out, void* sequence, void*, void* user, gboolean*) {
    auto* in = static_cast<VipsRegion*>(sequence);
    auto* pass = static_cast<PassThrough*>(user);
    const VipsRect& r = out->valid;
    {
        const ReportingDecode reporting(pass->report.get());
        if (vips_region_prepare(in, &r) || vips_region_region(out, in, &r, r.left, r.top)) {
            // An export abandoned part-way stops its decode too; that loses nothing.
            if (pass->report && !vips_image_iskilled(in->im)) pass->report->lost(lastErrors());
            return -1;
        }
    }
    if (pass->pixels) *pass->pixels += std::int64_t(r.width) * r.height;
    return 0;
}

void freePassThrough(VipsImage*, PassThrough* pass) { delete pass; }

} // namespace

// Builds an image with the same pixels whose generate step counts and reports; either pointer may
// be null. `pass` belongs to `out` once the close signal is connected, and the extra reference on
// `in` is handed to `out` as well, so the single unref on failure releases both.
vips::VImage passThrough(const vips::VImage& image, std::shared_ptr<std::atomic<std::int64_t>> pixels,
                         std::shared_ptr<DecodeReport> report) {
    VipsImage* in = image.get_image();
    VipsImage* out = vips_image_new();
    auto* pass = new PassThrough{std::move(pixels), std::move(report)};
    g_signal_connect(out, "close", G_CALLBACK(freePassThrough), pass);
    // `out` keeps its input alive until it closes.
    g_object_ref(in);
    vips_object_local(out, in);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_ANY, in, nullptr) ||
        vips_image_generate(out, vips_start_one, passThroughGenerate, vips_stop_one, in, pass)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return vips::VImage(out);
}

vips::VImage premultipliedFloat(const vips::VImage& image) {
    return image.premultiply(vips::VImage::option()->set("max_alpha", sampleMax(image.format())));
}

// `format` must be the depth the image had before premultipliedFloat: the samples are floating
// point by now and no longer tell whether full alpha is 255 or 65535.
vips::VImage unpremultipliedAs(const vips::VImage& image, VipsBandFormat format) {
    vips::VImage x = image.unpremultiply(vips::VImage::option()->set("max_alpha", sampleMax(format)));
    return tagged(castRounded(x, format));
}

// Scales samples to 0…1, so an 8-bit 51 becomes 0.2, and remembers the format that fromWorking
// needs to scale back.
Working toWorking(const Image& image) {
    const vips::VImage& in = image.vips();
    const double scale = 1.0 / sampleMax(in.format());
    Working w;
    w.format = in.format();
    w.rgb = in.extract_band(0, vips::VImage::option()->set("n", 3)).linear(scale, 0.0);
    if (in.bands() == 4) w.alpha = in.extract_band(3).linear(scale, 0.0);
    return w;
}

Image fromWorking(const Working& working) {
    const double max = sampleMax(working.format);
    vips::VImage x = working.rgb;
    if (working.alpha) x = x.bandjoin(*working.alpha);
    // Clamp in floating point, then round once.
    x = x.linear(max, 0.0);
    x = (x < 0.0).ifthenelse(0.0, x);
    x = (x > max).ifthenelse(max, x);
    return Image(tagged(castRounded(x, working.format)));
}

} // namespace work

} // namespace pluff
