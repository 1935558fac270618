#pragma once
// The image layer: `Image`, an immutable, cheap-to-copy handle on a lazy libvips image, its
// loaders and its exports. Every image operation in PluffCore takes and returns Images.
//
// Conventions (every loader and every operation keeps them):
// - Colour: non-linear sRGB. Loaders convert an embedded ICC profile to sRGB, and greyscale or
//   CMYK pixels to RGB, so an Image has 3 bands (RGB, opaque) or 4 (RGB and alpha).
// - Depth: 8 bits per sample, or 16 bits for sources deeper than 8 bits. Operations keep the
//   depth of their input; they compute in floating point and round once at the end.
// - Alpha: straight (not premultiplied). Operations that resample premultiply internally, so
//   transparent pixels never bleed colour.
// - Geometry: whole-pixel sizes; the origin is the top-left pixel and y grows downwards; extents
//   always start at (0, 0). Loaders apply the EXIF orientation, so an Image is upright.
// - Laziness: an Image describes pixels; nothing is decoded or computed until it is exported
//   (rgba8, rgba16). A file whose header reads but whose pixels are damaged loads, and its
//   export throws.
// - Errors: loading and exporting throw pluff::Error (kinds "fileNotFound", "unreadableImage",
//   "imageTooLarge"). Image operations never throw: they return their input unchanged when they
//   have nothing to do or when libvips refuses the work.
// - Limit: no image larger than maxImagePixels() (default 1 gigapixel) is decoded or exported;
//   the check runs on the header, before any pixel is decoded. Neither is a file whose header
//   claims more pixels than its data could hold at its format's best compression (PNG, GIF,
//   Huffman-coded JPEG): it fails as unreadable before its decoder makes up the rest.
// - Memory: a load whose decoder makes the whole picture at once (WebP, HEIF and AVIF, JPEG XL,
//   GIF, a progressive JPEG's coefficients, an interlaced PNG) or that keeps its pixels for random
//   access takes what it holds out of decodeMemory() as it loads, waiting for its turn while other
//   decodes hold the rest, and gives it back when the Image and every image made from it are gone.
//   One that would hold more than the whole budget fails with "imageTooLarge", naming the budget.
//   Streamed decodes (baseline JPEG, PNG, TIFF in one pass) take nothing.
// - Threads: every function may run on any thread, and an Image may be shared between threads.
//   Exports run libvips' own worker pool; the engine sets its width with setImageThreads().
//
// Untrusted input: the layer lets only the loaders listed in Image.cpp run (JPEG, PNG, TIFF,
// WebP, HEIF/AVIF, JPEG XL, GIF), and decodes with fail_on=error so that a damaged file fails
// rather than giving wrong pixels silently.

#include "PluffCore/Base/Geometry.h"

#include "PluffCore/Image/PixelLimit.h"
#include "PluffCore/Image/Vips.h"
#include "PluffCore/Pixels/MemoryBudget.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pluff {

struct FileRange;

enum class AlphaMode { straight, premultiplied };

// What a file's header says, read without decoding any pixel. `size` is upright (the EXIF
// orientation already applied to it).
struct ImageInfo {
    PixelSize size;
    ImageOrientation orientation = ImageOrientation::up;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    std::string format; // "jpeg", "png", "tiff", "webp", "heif", "jxl", "gif"
};

struct LoadOptions {
    // Shrink on load: when set, a loader that can decode at a reduced size does so, as far as
    // still leaves the upright image at least this large on both sides: JPEG at 1/2, 1/4 or 1/8,
    // WebP at 1/2 to 1/16, a TIFF pyramid's smaller level, a HEIF's stored thumbnail (when it has
    // the picture's proportions). The loaded Image is then smaller than the file's pixel size.
    std::optional<PixelSize> atLeast;
    // One pass, top to bottom: the pixels are decoded as an export asks for them, in the memory
    // of a few rows, and the Image can be exported once only, by operations that read their input
    // in row order (crops, scaling, point operations, convolutions). A file whose orientation
    // needs turning is read for random access all the same.
    // Without it, the pixels are decoded whole on first use and kept while the Image lives: in
    // memory up to randomAccessMemoryLimit bytes of decoded samples, in a temporary file above.
    bool sequential = false;
};

// The decoded size up to which a random-access load holds its pixels in memory.
inline constexpr std::int64_t randomAccessMemoryLimit = std::int64_t(1) << 30;

// Exported pixels: rows of RGBA samples, top row first, `stride` bytes apart. 16-bit samples
// are native-endian std::uint16_t.
struct PixelBuffer {
    PixelSize size;
    std::int64_t stride = 0;
    int bitsPerSample = 8;
    AlphaMode alpha = AlphaMode::straight;
    std::vector<std::uint8_t> bytes;
};

class Image {
public:
    // The empty image (0 × 0); every operation returns it unchanged, exports throw.
    Image() = default;
    // Wraps a libvips image that already keeps the conventions above (operations build their
    // results this way).
    explicit Image(vips::VImage image);

    // Loaders; throw pluff::Error. The bytes are copied, so the caller may free them at once. A
    // range of an open file (an image inside a larger file) is read where it lies, as it is
    // decoded, never held whole; its descriptor must stay open while the image is in use.
    static Image load(const std::filesystem::path& path, const LoadOptions& options = {});
    static Image load(std::span<const std::uint8_t> bytes, const LoadOptions& options = {});
    static Image load(const FileRange& range, const LoadOptions& options = {});
    // The header alone; throws pluff::Error like the loaders, but not for the size limit.
    static ImageInfo probe(const std::filesystem::path& path);
    static ImageInfo probe(std::span<const std::uint8_t> bytes);
    static ImageInfo probe(const FileRange& range);

    // An image of the given pixels, copied (RGBA, 8 or 16 bits per sample, rows `stride` bytes
    // apart; 0 means packed). Premultiplied pixels are unpremultiplied. Throws pluff::Error for a
    // buffer too short for the size, or a size above the limit.
    static Image fromPixels(std::span<const std::uint8_t> pixels, PixelSize size, std::int64_t stride = 0,
                            AlphaMode alpha = AlphaMode::straight, int bitsPerSample = 8);

    bool isEmpty() const;
    std::int64_t width() const;
    std::int64_t height() const;
    PixelSize size() const { return {width(), height()}; }
    bool hasAlpha() const;
    int bitsPerSample() const; // 8 or 16
    // The wrapped libvips image (null for the empty image).
    const vips::VImage& vips() const { return image_; }
    // Whether both handles describe the very same image (what "returns its input" means).
    bool isSame(const Image& other) const;

    // Renders the pixels as 8-bit RGBA. `stride` 0 means packed (width × 4); a smaller non-zero
    // stride throws. Throws pluff::Error when the image is empty, above the limit, or its pixels
    // cannot be decoded.
    PixelBuffer rgba8(AlphaMode alpha = AlphaMode::straight, std::int64_t stride = 0) const;
    // The same into memory the caller owns: at least stride × height bytes.
    void renderRGBA8(std::span<std::uint8_t> destination, std::int64_t stride,
                     AlphaMode alpha = AlphaMode::straight) const;
    // 16-bit RGBA (8-bit images are widened exactly: 255 becomes 65535); for TIFF and other
    // deep outputs.
    PixelBuffer rgba16(AlphaMode alpha = AlphaMode::straight, std::int64_t stride = 0) const;

private:
    vips::VImage image_;
};

// The memory every decode that holds its picture whole shares, in this process: a quarter of the
// machine's memory, or what the environment variable PLUFF_DECODE_MEMORY gives (bytes, or with
// "MB" or "GB" after the number).
MemoryBudget& decodeMemory();
// Whether loads on the calling thread wait for their turn in decodeMemory() (the default) or take
// their share at once, as a thread must that draws a window.
void setDecodesWaitOnThisThread(bool wait);

// Starts libvips and blocks every loader the layer does not use. Idempotent and thread-safe;
// the loaders call it, the application calls it once at start-up.
void initImageLayer();
// The number of worker threads libvips uses for one export (0 restores its default).
void setImageThreads(int threads);
// Hands the memory the C library keeps free for reuse back to the system (the freed pixel
// buffers and working data of a finished batch, in every thread's arena). Takes a moment on a
// large heap and holds the allocator meanwhile: not for the GUI thread. Any thread.
void returnFreedMemory();

} // namespace pluff
