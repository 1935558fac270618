/*
 * Writes small PNG files with libpng in memory and reads them back. makePng turns a PngSpec into
 * bytes through a callback that appends to a vector, and readIndexedPng goes the other way through
 * a Reader that remembers its position. libpng reports errors by jumping back to the setjmp point
 * of the running call, where its structs are destroyed and a result without pixels is returned.
 * The remaining helpers generate pixels or look at single header bytes and chunk names.
 */
#include "PngFixtures.h"

#include <csetjmp>
#include <cstring>
#include <random>

namespace pluff::test {

namespace {

// The io pointer is the Bytes given to png_set_write_fn. libpng delivers a file in many small
// pieces, so each one is appended.
void appendData(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// With a null pointer in its place, libpng would use its own flush, which takes the io pointer for
// a FILE.
void flushNothing(png_structp) {}

struct Reader {
    ByteView data;
    std::size_t offset = 0;
};
void readData(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // offset never passes the size, so the subtraction can't wrap. png_error doesn't return, so
    // the copy below runs only when enough bytes are left.
    if (r->data.size() - r->offset < length) png_error(png, "short");
    std::memcpy(out, r->data.data() + r->offset, length);
    r->offset += length;
}

} // namespace

Bytes makePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendData, flushNothing);
    png_set_compression_level(png, spec.compressionLevel);
    // The header has to be set first, since libpng checks the palette and transparency against its
    // colour type.
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const auto& e : spec.palette) palette.push_back({e[0], e[1], e[2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // May hold fewer entries than the palette; PNG treats the missing ones as opaque.
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    // The same libpng call takes either palette alpha or one transparent colour, hence the null
    // pointer here. A key of any size but 1 is read as three values, so it needs at least three.
    if (!spec.key.empty()) {
        png_color_16 key{};
        if (spec.key.size() == 1) key.gray = spec.key[0];
        else key.red = spec.key[0], key.green = spec.key[1], key.blue = spec.key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // Runs before png_write_info, so whatever it sets on info is written ahead of the image data.
    if (spec.extra) spec.extra(png, info);
    png_write_info(png, info);
    // Follows from width, depth and colour type: 160 bytes for 40 RGBA pixels, but 2 bytes for 10
    // pixels of 1 bit. spec.rows must hold this many bytes for each row.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(spec.height);
    // libpng takes non-const row pointers, so they point into a copy.
    Bytes copy = spec.rows;
    for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = copy.data() + rowBytes * y;
    // Goes through the Adam7 passes itself, so the rows are those of the full picture whether
    // interlaced or not.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void addText(png_structp png, png_infop info, const char* key, const char* text) {
    png_text entry{};
    entry.compression = PNG_TEXT_COMPRESSION_NONE;
    entry.key = const_cast<char*>(key);
    entry.text = const_cast<char*>(text);
    // libpng copies the key and the text, so the entry can be a local and the caller's strings may
    // go away afterwards.
    png_set_text(png, info, &entry, 1);
}

Bytes rgbaPng(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    // Depth and colour type keep PngSpec's defaults, 8-bit RGBA, so rgba must hold width * height
    // * 4 bytes.
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rows = rgba;
    return makePng(spec);
}

Bytes photoPixels(std::uint32_t width, std::uint32_t height, bool withAlpha, std::uint32_t seed, int noiseLevel) {
    // Three draws per pixel and none for alpha, so the same seed gives the same colours with or
    // without transparency.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-noiseLevel, noiseLevel);
    Bytes px(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * width + x) * 4;
            const double fx = double(x) / width, fy = double(y) / height;
            // Limits the value before the cast, because converting a double outside the byte range
            // is undefined.
            auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(200 * fx + 30 * fy + noise(random));
            p[1] = clamp(120 + 80 * fy - 40 * fx + noise(random));
            p[2] = clamp(60 + 150 * fx * fy + noise(random));
            // Falls from 255 at the left edge; in a picture 40 wide the last column has 255 * (1 -
            // 0.78) = 56, so no pixel is fully transparent.
            p[3] = withAlpha ? clamp(255 * (1 - fx * 0.8)) : 255;
        }
    return px;
}

IndexedPng readIndexedPng(ByteView data) {
    IndexedPng result;
    Reader reader{data};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared ahead of setjmp so that a jump doesn't skip its destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // Rows decoded before the error may already be in there. Width, height and the other
        // header fields can still hold what was read.
        result.indices.clear();
        result.error = "libpng refused the file";
        return result;
    }
    png_set_read_fn(png, &reader, readData);
    // By default libpng only warns about a bad CRC in an ancillary chunk and drops the chunk; this
    // makes it an error there too.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.depth = png_get_bit_depth(png, info);
    result.colourType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries))
        for (int i = 0; i < entries; ++i) result.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) && alpha) result.alpha.assign(alpha, alpha + alphas);
    // Spreads indices of 1, 2 or 4 bits to a byte each, while result.depth keeps the file's own
    // depth. It has to come before png_read_update_info so that the row size below counts whole
    // bytes.
    if (result.depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    result.indices.resize(rowBytes * result.height);
    rows.resize(result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) rows[y] = result.indices.data() + rowBytes * y;
    png_read_image(png, rows.data());
    // Reads the chunks after the image data as well, so damage there also ends in the error path.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

std::vector<std::string> chunkTypes(ByteView png) {
    std::vector<std::string> types;
    // A file that doesn't parse gives an empty list.
    if (auto chunks = EncodedImageIO::parsePngChunks(png))
        for (const auto& c : *chunks) types.emplace_back(c.name());
    return types;
}

// The signature takes bytes 0 to 7, the header's length and type 8 to 15, and width and height 16
// to 23; depth is then at 24 and colour type at 25. Files too short for that give -1.
int colourTypeOf(ByteView png) { return png.size() > 25 ? png[25] : -1; }
int bitDepthOf(ByteView png) { return png.size() > 24 ? png[24] : -1; }

} // namespace pluff::test
