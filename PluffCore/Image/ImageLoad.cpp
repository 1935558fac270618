// The loaders: a file or a byte buffer in, an upright sRGB Image out.
//
// EXIF orientation, as stored and as shown (F is the picture; the tag says how the stored
// pixels must be turned to show upright):
//
//   1 up          2 upMirrored   3 down        4 downMirrored
//   FFFFFF        FFFFFF             FF        FF
//   FF                FF             FF        FF
//   FFFF            FFFF           FFFF        FFFF
//   FF                FF             FF        FF
//   FF                FF         FFFFFF        FFFFFF
//
//   5 leftMirrored   6 right        7 rightMirrored   8 left
//   FFFFFFFFFF       FF                     FF        FFFFFFFFFF
//   FF  FF           FF  FF             FF  FF            FF  FF
//   FF               FFFFFFFFFF     FFFFFFFFFF                FF
//
// All files pass through a libvips source (never the file loaders), so no loader result is
// cached: a file replaced on disk is read again.

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Image/DecodeWatch.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/ImageJpeg.h"
#include "PluffCore/Image/ImageWork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <cerrno>
#include <unistd.h>

namespace pluff {

namespace {

// Where the bytes come from; opens a fresh libvips source on each call.
// Reads a range of an open file for libvips as it asks, with pread: nothing is kept but the
// read position, so a large image inside a larger file is never held in memory.
struct RangeReader {
    int fd = -1;
    std::uint64_t offset = 0, length = 0, position = 0;

    static gint64 read(VipsSourceCustom*, void* buffer, gint64 wanted, RangeReader* self) {
        if (wanted <= 0 || self->position >= self->length) return 0;
        const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(wanted), self->length - self->position);
        for (;;) {
            const ssize_t n = ::pread(self->fd, buffer, count, off_t(self->offset + self->position));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            self->position += std::uint64_t(n);
            return gint64(n);
        }
    }
    static gint64 seek(VipsSourceCustom*, gint64 to, int whence, RangeReader* self) {
        const std::int64_t base = whence == SEEK_CUR ? std::int64_t(self->position)
                                  : whence == SEEK_END ? std::int64_t(self->length)
                                                       : 0;
        const std::int64_t target = base + to;
        if (target < 0) return -1;
        self->position = std::uint64_t(target);
        return gint64(target);
    }
};

class Origin {
public:
    explicit Origin(const std::filesystem::path& path) : path_(path) {}
    explicit Origin(const FileRange& range) : path_(range.name), range_(range) {}
    // `borrowed`: the bytes outlive every use of the origin (a header read), so they need no copy.
    explicit Origin(std::span<const std::uint8_t> bytes, bool borrowed = false) {
        blob_ = borrowed ? vips_blob_new(nullptr, bytes.data(), bytes.size()) : vips_blob_copy(bytes.data(), bytes.size());
    }
    ~Origin() {
        if (blob_) vips_area_unref(VIPS_AREA(blob_));
    }
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    vips::VSource open() const {
        if (range_) {
            VipsSourceCustom* custom = vips_source_custom_new();
            if (!custom) fail("");
            auto* reader = new RangeReader{range_->fd, range_->offset, range_->length, 0};
            g_object_set_data_full(G_OBJECT(custom), "pluff-range", reader,
                                   [](gpointer data) { delete static_cast<RangeReader*>(data); });
            g_signal_connect(custom, "read", G_CALLBACK(&RangeReader::read), reader);
            g_signal_connect(custom, "seek", G_CALLBACK(&RangeReader::seek), reader);
            return vips::VSource(VIPS_SOURCE(custom));
        }
        VipsSource* source = blob_ ? vips_source_new_from_blob(blob_) : vips_source_new_from_file(path_.c_str());
        if (!source) fail("");
        return vips::VSource(source);
    }

    // Opens the same data again later, for as long as the returned function lives (a range's
    // descriptor must stay open meanwhile).
    std::function<vips::VSource()> reopener() const {
        if (range_) return [range = *range_] { return Origin(range).open(); };
        if (blob_) {
            vips_area_copy(VIPS_AREA(blob_));
            const std::shared_ptr<VipsBlob> blob(blob_, [](VipsBlob* b) { vips_area_unref(VIPS_AREA(b)); });
            return [blob] {
                VipsSource* source = vips_source_new_from_blob(blob.get());
                if (!source) throw vips::VError();
                return vips::VSource(source);
            };
        }
        return [path = path_] { return Origin(path).open(); };
    }

    std::string displayName() const { return blob_ ? std::string("the image data") : "“" + path_.filename().string() + "”"; }

    // The length of the encoded data, in bytes.
    std::int64_t length() const {
        if (blob_) return std::int64_t(VIPS_AREA(blob_)->length);
        if (range_) return std::int64_t(range_->length);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path_, ec);
        return ec ? 0 : std::int64_t(size);
    }
    // `out.size()` bytes from `offset`; false when the data ends first.
    bool read(std::int64_t offset, std::span<std::uint8_t> out) const {
        if (offset < 0 || offset > length() || std::int64_t(out.size()) > length() - offset) return false;
        if (blob_) {
            std::memcpy(out.data(), static_cast<const std::uint8_t*>(VIPS_AREA(blob_)->data) + offset, out.size());
            return true;
        }
        if (range_) {
            RangeReader reader{range_->fd, range_->offset, range_->length, std::uint64_t(offset)};
            std::size_t used = 0;
            while (used < out.size()) {
                const gint64 n = RangeReader::read(nullptr, out.data() + used, gint64(out.size() - used), &reader);
                if (n <= 0) return false;
                used += std::size_t(n);
            }
            return true;
        }
        std::ifstream file(path_, std::ios::binary);
        file.seekg(offset);
        file.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
        return bool(file);
    }

    [[noreturn]] void fail(std::string_view what) const {
        std::string detail = work::vipsMessage();
        std::string message = "Pluff couldn’t read " + displayName() + std::string(what);
        if (!detail.empty()) message += " (" + detail + ")";
        message += ".";
        throw Error("unreadableImage", message);
    }

private:
    std::filesystem::path path_;
    VipsBlob* blob_ = nullptr;
    std::optional<FileRange> range_;
};

struct Header {
    vips::VImage image;
    const char* format = nullptr;
    ImageOrientation orientation = ImageOrientation::up;
};

ImageOrientation orientationOf(const vips::VImage& image) {
    if (!image.get_typeof(VIPS_META_ORIENTATION)) return ImageOrientation::up;
    int value = image.get_int(VIPS_META_ORIENTATION);
    return value >= 1 && value <= 8 ? ImageOrientation(value) : ImageOrientation::up;
}

bool swapsAxes(ImageOrientation orientation) { return int(orientation) >= 5; }

PixelSize uprightSize(const vips::VImage& image, ImageOrientation orientation) {
    PixelSize stored{image.width(), image.height()};
    return swapsAxes(orientation) ? PixelSize{stored.height, stored.width} : stored;
}

std::mutex decodeCounterMutex;
std::shared_ptr<std::atomic<std::int64_t>> decodeCounter;

std::shared_ptr<std::atomic<std::int64_t>> currentDecodeCounter() {
    std::lock_guard lock(decodeCounterMutex);
    return decodeCounter;
}

// How a loader is asked to decode. A reduced decode is one of: a JPEG at 1/shrink, a WebP at
// `scale`, a HEIF's embedded thumbnail, or a level of a TIFF pyramid (a page, or a sub-image of
// the first page).
struct Reading {
    int shrink = 1;
    double scale = 1;
    bool thumbnail = false;
    int page = 0;
    int subifd = -1;
    bool sequential = false;
    bool inMemory = false;

    bool reduced() const { return shrink > 1 || scale < 1 || thumbnail || page > 0 || subifd >= 0; }
};

// Only our loaders are asked whether they read the bytes: libvips' own search asks every loader it
// has, blocked or not, and some of them (whole-slide microscopy first of all) open the file with
// libraries of their own on every probe — slow, and not safe from many threads at once.
const work::Loader* loaderFor(const Origin& origin, vips::VSource& source) {
    for (const work::Loader& loader : work::loaders)
        if (vips_foreign_is_a_source(loader.sourceNickname, source.get_source())) return &loader;
    // None of ours: libvips says whether it is an image at all, for the message.
    if (!vips_foreign_find_load_source(source.get_source())) origin.fail(" because it isn’t an image Pluff can open");
    origin.fail(" because its format isn’t supported");
}

// Opens the header: only the loaders we allow, never pixel decoding.
Header openHeader(const Origin& origin, const Reading& reading = {}) {
    initImageLayer();
    vips::VSource source = origin.open();
    const work::Loader& loader = *loaderFor(origin, source);

    auto* options = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR);
    if (reading.shrink > 1) options->set("shrink", reading.shrink);
    if (reading.scale < 1) options->set("scale", reading.scale);
    if (reading.thumbnail) options->set("thumbnail", true);
    if (reading.page > 0) options->set("page", reading.page);
    if (reading.subifd >= 0) options->set("subifd", reading.subifd);
    if (reading.sequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (reading.inMemory) options->set("memory", true);
    try {
        Header header;
        vips::VImage::call(loader.sourceNickname, options->set("source", source)->set("out", &header.image));
        header.format = loader.format;
        header.orientation = orientationOf(header.image);
        return header;
    } catch (const vips::VError&) {
        origin.fail("");
    }
}

bool covers(PixelSize size, const PixelSize& atLeast) {
    return size.width >= std::max<std::int64_t>(1, atLeast.width) && size.height >= std::max<std::int64_t>(1, atLeast.height);
}

// The smallest level of a TIFF pyramid whose upright size still covers `atLeast`. A pyramid is a
// run of pages, or of sub-images of the first page, each half the size of the one before (within
// a few pixels: writers round differently); anything else (a document of pages, a preview) is
// not one, and the file is read at full size.
Reading pyramidLevel(const Origin& origin, const Header& header, const PixelSize& atLeast) {
    const vips::VImage& image = header.image;
    const bool bySubImage = image.get_typeof("n-subifds") && image.get_int("n-subifds") > 0;
    const int levels = std::min(bySubImage ? image.get_int("n-subifds") + 1
                                           : (image.get_typeof(VIPS_META_N_PAGES) ? image.get_int(VIPS_META_N_PAGES) : 1),
                                32);
    Reading best;
    for (int level = 1; level < levels; ++level) {
        Reading next;
        if (bySubImage) next.subifd = level - 1;
        else next.page = level;
        Header levelHeader = openHeader(origin, next);
        const auto expected = [&](std::int64_t side) { return side / (std::int64_t(1) << level); };
        const std::int64_t w = levelHeader.image.width(), h = levelHeader.image.height();
        if (std::abs(w - expected(image.width())) > 5 || std::abs(h - expected(image.height())) > 5 || w < 2 || h < 2)
            return Reading{};
        if (!covers(uprightSize(levelHeader.image, header.orientation), atLeast)) break;
        best = next;
    }
    return best;
}

// The most reduced decode the format offers that keeps the upright image at least
// `options.atLeast` on both sides; none without it. Every reduction keeps the picture's
// proportions, so the caller scales the rest of the way as it would from the full size.
Reading reducedReading(const Origin& origin, const Header& header, const LoadOptions& options) {
    if (!options.atLeast) return {};
    const std::string_view format(header.format);
    const PixelSize full = uprightSize(header.image, header.orientation);
    Reading reading;
    if (format == "jpeg" || format == "webp") {
        // JPEG decodes at 1/2, 1/4 or 1/8, rounding a side down; WebP at any scale, rounding to
        // the nearest (so at most a pixel below the exact quotient).
        static constexpr int jpegFactors[] = {8, 4, 2};
        static constexpr int webpFactors[] = {16, 8, 6, 4, 3, 2};
        const std::span<const int> factors = format == "jpeg" ? std::span<const int>(jpegFactors) : std::span<const int>(webpFactors);
        const std::int64_t slack = format == "jpeg" ? 0 : 1;
        for (int factor : factors)
            if (covers({full.width / factor - slack, full.height / factor - slack}, *options.atLeast)) {
                if (format == "jpeg") reading.shrink = factor;
                else reading.scale = 1.0 / factor;
                break;
            }
    } else if (format == "heif") {
        // A thumbnail stored with the picture, when it is large enough and has its proportions.
        Reading thumbnail;
        thumbnail.thumbnail = true;
        try {
            const Header small = openHeader(origin, thumbnail);
            const PixelSize size = uprightSize(small.image, small.orientation);
            const double ratio = double(size.width) / double(size.height);
            const double fullRatio = double(full.width) / double(full.height);
            if (size.width < full.width && covers(size, *options.atLeast) && std::abs(ratio / fullRatio - 1) < 0.01)
                reading = thumbnail;
        } catch (const Error&) {
            vips_error_clear();
        }
    } else if (format == "tiff") {
        try {
            reading = pyramidLevel(origin, header, *options.atLeast);
        } catch (const Error&) {
            vips_error_clear();
            reading = {};
        }
    }
    return reading;
}

// A JPEG's frame header: how its components are sampled, in blocks of 8 × 8 at full size.
struct JpegFrame {
    bool arithmetic = false;
    std::vector<std::int64_t> blocks; // per component
};

// The segments up to the frame header; nothing when they do not lead to one.
std::optional<JpegFrame> jpegFrame(const Origin& origin, std::int64_t width, std::int64_t height) {
    std::int64_t position = 2;
    for (int segment = 0; segment < 4096; ++segment) {
        std::array<std::uint8_t, 4> head{};
        if (!origin.read(position, head) || head[0] != 0xff) return std::nullopt;
        const std::uint8_t marker = head[1];
        if (marker == 0xff) {
            ++position; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            position += 2;
            continue;
        }
        const int length = head[2] << 8 | head[3];
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (!frame) {
            if (marker == 0xda || marker == 0xd9 || length < 2) return std::nullopt;
            position += 2 + length;
            continue;
        }
        std::array<std::uint8_t, 6 + 3 * 255> sof{};
        const std::span<std::uint8_t> body(sof.data(), std::min<std::size_t>(std::size_t(std::max(0, length - 2)), sof.size()));
        if (body.size() < 6 || !origin.read(position + 4, body)) return std::nullopt;
        const int components = std::min<int>(body[5], int(body.size() - 6) / 3);
        if (components < 1) return std::nullopt;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = std::max(hMax, body[6 + 3 * c + 1] >> 4);
            vMax = std::max(vMax, body[6 + 3 * c + 1] & 15);
        }
        JpegFrame result;
        result.arithmetic = marker >= 0xc8;
        for (int c = 0; c < components; ++c) {
            const int h = std::max(1, body[6 + 3 * c + 1] >> 4), v = std::max(1, body[6 + 3 * c + 1] & 15);
            const std::int64_t columns = ((width * h + hMax - 1) / hMax + 7) / 8;
            const std::int64_t rows = ((height * v + vMax - 1) / vMax + 7) / 8;
            result.blocks.push_back(columns * rows);
        }
        return result;
    }
    return std::nullopt;
}

// The fewest bytes a file of this format can hold its header's picture in, by the most any of
// its codings can compress; 0 where a coding has no such bound (arithmetic-coded JPEG, WebP,
// HEIF, JPEG XL and TIFF, whose decoders stop at the end of their data anyway).
// - PNG: deflate gives at most 1032 bytes for one.
// - GIF: LZW gives at most 4093 pixels for a 12-bit code; the canvas counts whole (the loader
//   draws on all of it).
// - Huffman-coded JPEG: every block of a scanned component costs at least a bit, and some scan
//   covers at least the component with the fewest blocks.
std::int64_t fewestBytes(const Origin& origin, const Header& header) {
    const std::string_view format(header.format);
    const std::int64_t width = header.image.width(), height = header.image.height();
    if (format == "png") {
        std::array<std::uint8_t, 10> ihdr{};
        if (!origin.read(16, ihdr)) return 0;
        const int depth = ihdr[8];
        const int channels = ihdr[9] == 2 ? 3 : ihdr[9] == 4 ? 2 : ihdr[9] == 6 ? 4 : 1;
        const std::int64_t rowBytes = (width * channels * depth + 7) / 8;
        return height * rowBytes / 1032;
    }
    if (format == "gif") return width * height * 12 / 8 / 4093;
    if (format != "jpeg") return 0;
    const auto frame = jpegFrame(origin, width, height);
    if (!frame || frame->arithmetic) return 0;
    return *std::min_element(frame->blocks.begin(), frame->blocks.end()) / 8;
}

int bitsOf(const vips::VImage& image) {
    switch (image.format()) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR: return 8;
    default: return 16;
    }
}

// Brings decoded pixels to the layer's conventions: upright, sRGB, 3 or 4 bands, 8 or 16 bits.
vips::VImage normalized(vips::VImage image, ImageOrientation orientation) {
    if (orientation != ImageOrientation::up) image = image.autorot();

    const bool deep = bitsOf(image) == 16;
    const VipsInterpretation rgb = deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;

    bool converted = false;
    if (image.get_typeof(VIPS_META_ICC_NAME)) {
        try {
            image = image.icc_transform("srgb", vips::VImage::option()
                                                    ->set("embedded", true)
                                                    ->set("intent", VIPS_INTENT_RELATIVE)
                                                    ->set("depth", deep ? 16 : 8));
            converted = true;
        } catch (const vips::VError&) {
            // A damaged or unusable profile: read the pixels as sRGB, as viewers do.
            logs::encoding().notice("Ignored an embedded colour profile that could not be used: " + work::vipsMessage());
        }
    }
    if (!converted || image.interpretation() != rgb) {
        try {
            image = image.colourspace(rgb);
        } catch (const vips::VError&) {
            vips_error_clear();
            // An interpretation libvips cannot convert: treat 1–2 bands as grey, more as RGB.
        }
    }
    if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT) {
        // Float or wider integer samples: map to 16 bits over the range the format uses.
        const bool unit = vips_band_format_isfloat(image.format());
        image = work::castRounded(unit ? image.linear(65535.0, 0.0) : image, VIPS_FORMAT_USHORT);
    }
    if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
    if (image.bands() < 3) {
        vips::VImage grey = image.extract_band(0);
        vips::VImage rgbBands = grey.bandjoin(grey).bandjoin(grey);
        image = image.bands() == 2 ? rgbBands.bandjoin(image.extract_band(1)) : rgbBands;
    }
    // Our own copy of the header, without the tags that no longer hold: the pixels are upright
    // sRGB now.
    image = image.copy(vips::VImage::option()->set("interpretation", image.format() == VIPS_FORMAT_USHORT
                                                                         ? VIPS_INTERPRETATION_RGB16
                                                                         : VIPS_INTERPRETATION_sRGB));
    image.remove(VIPS_META_ORIENTATION);
    image.remove(VIPS_META_ICC_NAME);
    return image;
}

// Whether a random-access decode must be told to stay in memory. libvips keeps small decodes in
// memory by itself, and larger ones in a temporary file that it reads through small mapped
// windows, which costs far more than the decode itself; up to the limit they stay in memory.
// TIFF reads its strips and tiles where they lie and needs neither.
bool holdInMemory(const Header& header) {
    if (std::string_view(header.format) == "tiff") return false;
    const vips::VImage& image = header.image;
    const std::int64_t bytes = std::int64_t(image.width()) * image.height() * image.bands() *
                               std::int64_t(vips_format_sizeof(image.format()));
    return bytes > (std::int64_t(64) << 20) && bytes <= randomAccessMemoryLimit;
}

// What a load holds while its image lives, beyond the few rows a streamed decode keeps, in bytes
// (Debian 12's libraries, measured): the decoders that make the whole picture at once hold it at
// the decoded size, WebP 8 bytes a pixel, HEIF and JPEG XL 6, GIF 5 (its canvas); a progressive or
// multi-scan JPEG holds its coefficients, 2 bytes a sample at full size whatever it is decoded at;
// an interlaced PNG its samples. A random-access load also keeps its decoded samples in memory up
// to randomAccessMemoryLimit (TIFF reads its strips and tiles where they lie).
std::int64_t heldBytes(const Origin& origin, const Header& full, const Header& loaded, const Reading& reading) {
    const std::string_view format(loaded.format);
    const vips::VImage& image = loaded.image;
    const std::int64_t pixels = std::int64_t(image.width()) * image.height();
    const std::int64_t samples = pixels * image.bands() * std::int64_t(vips_format_sizeof(image.format()));
    const auto flag = [&](const char* name) { return image.get_typeof(name) && image.get_int(name) != 0; };
    std::int64_t held = 0;
    if (format == "webp") held = 8 * pixels;
    else if (format == "heif" || format == "jxl") held = 6 * pixels;
    else if (format == "gif") held = 5 * pixels;
    else if (format == "png" && flag("interlaced")) held = samples;
    else if (format == "jpeg" && flag("jpeg-multiscan")) {
        if (const auto frame = jpegFrame(origin, full.image.width(), full.image.height()))
            for (const std::int64_t blocks : frame->blocks) held += blocks * 64 * 2;
    }
    if (!reading.sequential && format != "tiff" && samples <= randomAccessMemoryLimit) held += samples;
    return held;
}

std::string memoryText(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1'000'000'000) std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    else std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>((bytes + 500'000) / 1'000'000));
    return text;
}

constexpr const char* decodeMemoryVariable = "PLUFF_DECODE_MEMORY";

// The budget's size in bytes, and whether it was given by the environment.
std::pair<std::int64_t, bool> decodeBudgetSize() {
    if (const char* given = std::getenv(decodeMemoryVariable)) {
        char* end = nullptr;
        const double amount = std::strtod(given, &end);
        const std::string_view unit = end ? std::string_view(end) : std::string_view();
        const double scale = unit == "G" || unit == "GB" ? 1e9 : unit == "M" || unit == "MB" ? 1e6 : unit.empty() ? 1 : 0;
        if (amount > 0 && scale > 0) return {std::int64_t(amount * scale), true};
    }
    const std::uint64_t memory = physicalMemory();
    return {memory > 0 ? std::int64_t(memory / 4) : std::int64_t(2) << 30, false};
}

// A decode's share of the budget, given back when the image it was taken for goes, and whether
// the thread that took it still holds some.
struct HeldDecode {
    MemoryBudget::Lease lease;
    std::shared_ptr<std::atomic<int>> holder;
    ~HeldDecode() {
        lease.release();
        --*holder;
    }
};

// How many of the decodes this thread took are still held.
std::shared_ptr<std::atomic<int>>& decodesHeldHere() {
    thread_local auto held = std::make_shared<std::atomic<int>>(0);
    return held;
}
thread_local bool decodesWaitHere = true;

// Takes what the loaded image holds out of the decode budget until the image goes. A thread that
// already holds a decode does not wait (what it would wait for may be its own), so two decodes of
// one render never stop each other; nor does one that must never block.
void takeDecodeMemory(const Origin& origin, const vips::VImage& loaded, std::int64_t bytes) {
    if (bytes <= 0) return;
    MemoryBudget& budget = decodeMemory();
    if (bytes > budget.budget()) {
        const bool given = decodeBudgetSize().second;
        throw Error("imageTooLarge",
                    "Pluff couldn’t open " + origin.displayName() + " because decoding its " +
                        std::to_string(loaded.width()) + " × " + std::to_string(loaded.height()) +
                        " pixels takes " + memoryText(bytes) + " of memory, more than the " + memoryText(budget.budget()) +
                        " Pluff’s decodes may hold at once (" +
                        (given ? std::string(decodeMemoryVariable) : std::string("a quarter of this computer’s memory")) +
                        ").");
    }
    auto held = std::make_unique<HeldDecode>();
    held->holder = decodesHeldHere();
    held->lease = *held->holder > 0 || !decodesWaitHere ? budget.take(bytes) : budget.acquire(bytes);
    ++*held->holder;
    g_object_set_data_full(G_OBJECT(loaded.get_image()), "pluff-decode-memory", held.release(),
                           [](gpointer data) { delete static_cast<HeldDecode*>(data); });
}

Image loadFrom(const Origin& origin, const LoadOptions& options) {
    Header header = openHeader(origin);
    // The limit holds for the file's own size, whatever size it is decoded at.
    const PixelSize full = uprightSize(header.image, header.orientation);
    if (full.isEmpty()) origin.fail(" because it has no pixels");
    if (full.pixelCount() > maxImagePixels())
        throw Error("imageTooLarge", "Pluff couldn’t open " + origin.displayName() + " because it is too large (" +
                                         std::to_string(full.width) + " × " + std::to_string(full.height) +
                                         " pixels).");
    // A header that claims more than the data could hold is refused before anything is decoded
    // or set aside for it: its decoder would make up the rest of the picture.
    if (origin.length() < fewestBytes(origin, header))
        origin.fail(" because it holds far less data than its size of " + std::to_string(full.width) + " × " +
                    std::to_string(full.height) + " pixels needs");
    const Header unreduced = header;
    Reading reading = reducedReading(origin, header, options);
    // Turning needs the whole picture at hand.
    reading.sequential = options.sequential && header.orientation == ImageOrientation::up;
    if (reading.reduced()) header = openHeader(origin, reading);
    reading.inMemory = !reading.sequential && holdInMemory(header);
    if (reading.sequential || reading.inMemory) header = openHeader(origin, reading);

    if (uprightSize(header.image, header.orientation).isEmpty()) origin.fail(" because it has no pixels");
    const std::int64_t held = heldBytes(origin, unreduced, header, reading);
    auto report = std::make_shared<work::DecodeReport>(origin.displayName());
    work::watchDecode(report);
    try {
        vips::VImage pixels = header.image;
        if (std::string_view(header.format) == "jpeg")
            pixels = work::decodedJpeg(origin.reopener(), header.image, reading.shrink, reading.sequential,
                                       randomAccessMemoryLimit, report);
        takeDecodeMemory(origin, pixels, held);
        pixels = work::passThrough(pixels, currentDecodeCounter(), std::move(report));
        return Image(normalized(pixels, header.orientation));
    } catch (const vips::VError&) {
        origin.fail("");
    }
}

ImageInfo probeFrom(const Origin& origin) {
    Header header = openHeader(origin);
    ImageInfo info;
    info.size = uprightSize(header.image, header.orientation);
    info.orientation = header.orientation;
    info.hasAlpha = header.image.has_alpha();
    info.bitsPerSample = bitsOf(header.image);
    info.format = header.format;
    return info;
}

} // namespace

MemoryBudget& decodeMemory() {
    static MemoryBudget budget(decodeBudgetSize().first);
    return budget;
}

void setDecodesWaitOnThisThread(bool wait) { decodesWaitHere = wait; }

void work::countDecodedPixels(std::shared_ptr<std::atomic<std::int64_t>> pixels) {
    std::lock_guard lock(decodeCounterMutex);
    decodeCounter = std::move(pixels);
}

Image Image::load(const std::filesystem::path& path, const LoadOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error("fileNotFound", "The file “" + path.filename().string() + "” couldn’t be found.");
    return loadFrom(Origin(path), options);
}

Image Image::load(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
    return loadFrom(Origin(bytes), options);
}

ImageInfo Image::probe(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error("fileNotFound", "The file “" + path.filename().string() + "” couldn’t be found.");
    return probeFrom(Origin(path));
}

ImageInfo Image::probe(std::span<const std::uint8_t> bytes) { return probeFrom(Origin(bytes, true)); }

Image Image::load(const FileRange& range, const LoadOptions& options) { return loadFrom(Origin(range), options); }

ImageInfo Image::probe(const FileRange& range) { return probeFrom(Origin(range)); }

} // namespace pluff
