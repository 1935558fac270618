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

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/ImageWork.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace pluff {

namespace {

struct LoaderName {
    std::string_view prefix; // class name prefix, e.g. "VipsForeignLoadJpeg"
    const char* format;
};
constexpr LoaderName loaderNames[] = {
    {"VipsForeignLoadJpeg", "jpeg"}, {"VipsForeignLoadPng", "png"},   {"VipsForeignLoadTiff", "tiff"},
    {"VipsForeignLoadWebp", "webp"}, {"VipsForeignLoadHeif", "heif"}, {"VipsForeignLoadJxl", "jxl"},
    {"VipsForeignLoadNsgif", "gif"},
};

// Where the bytes come from; opens a fresh libvips source on each call.
class Origin {
public:
    explicit Origin(const std::filesystem::path& path) : path_(path) {}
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
        VipsSource* source = blob_ ? vips_source_new_from_blob(blob_) : vips_source_new_from_file(path_.c_str());
        if (!source) fail("");
        return vips::VSource(source);
    }

    std::string displayName() const { return blob_ ? std::string("the image data") : "“" + path_.filename().string() + "”"; }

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
};

const char* formatOf(std::string_view loaderClass) {
    for (const auto& loader : loaderNames)
        if (loaderClass.substr(0, loader.prefix.size()) == loader.prefix) return loader.format;
    return nullptr;
}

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

struct Reading {
    int shrink = 1;
    bool sequential = false;
    bool inMemory = false;
};

// Opens the header: only the loaders we allow, never pixel decoding.
Header openHeader(const Origin& origin, const Reading& reading = {}) {
    initImageLayer();
    vips::VSource source = origin.open();
    const char* loaderClass = vips_foreign_find_load_source(source.get_source());
    if (!loaderClass) origin.fail(" because it isn’t an image Pluff can open");
    const char* format = formatOf(loaderClass);
    if (!format) origin.fail(" because its format isn’t supported");

    auto* options = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR);
    if (reading.shrink > 1) options->set("shrink", reading.shrink);
    if (reading.sequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (reading.inMemory) options->set("memory", true);
    try {
        Header header;
        header.image = vips::VImage::new_from_source(source, "", options);
        header.format = format;
        header.orientation = orientationOf(header.image);
        return header;
    } catch (const vips::VError&) {
        origin.fail("");
    }
}

// The largest JPEG reduction (1, 2, 4 or 8) that keeps the upright image at least `atLeast`;
// libvips rounds a reduced side down.
int shrinkFactor(const Header& header, const LoadOptions& options) {
    if (!options.atLeast || std::string_view(header.format) != "jpeg") return 1;
    PixelSize full = uprightSize(header.image, header.orientation);
    for (int factor : {8, 4, 2}) {
        std::int64_t w = full.width / factor;
        std::int64_t h = full.height / factor;
        if (w >= std::max<std::int64_t>(1, options.atLeast->width) && h >= std::max<std::int64_t>(1, options.atLeast->height))
            return factor;
    }
    return 1;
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
bool holdInMemory(const Header& header, int shrink) {
    if (std::string_view(header.format) == "tiff") return false;
    const vips::VImage& image = header.image;
    const std::int64_t bytes = std::int64_t(image.width() / shrink) * (image.height() / shrink) * image.bands() *
                               std::int64_t(vips_format_sizeof(image.format()));
    return bytes > (std::int64_t(64) << 20) && bytes <= randomAccessMemoryLimit;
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
    Reading reading;
    reading.shrink = shrinkFactor(header, options);
    // Turning needs the whole picture at hand.
    reading.sequential = options.sequential && header.orientation == ImageOrientation::up;
    reading.inMemory = !reading.sequential && holdInMemory(header, reading.shrink);
    if (reading.shrink > 1 || reading.sequential || reading.inMemory) header = openHeader(origin, reading);

    if (uprightSize(header.image, header.orientation).isEmpty()) origin.fail(" because it has no pixels");
    try {
        if (auto counter = currentDecodeCounter()) header.image = work::passThrough(header.image, std::move(counter));
        return Image(normalized(header.image, header.orientation));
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

} // namespace pluff
