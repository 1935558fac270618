/*
 * Turns rows of RGBA pixels into an in-memory PNG through libpng, in one of two ways. The plain
 * way writes RGB or RGBA at the source's bit depth. The reduced way reads the rows once to find a
 * compact exact format, then again to pack them, gather them into bands and choose a filter for
 * each band by trial compression. 16-bit input takes the reduced way only if a check read shows
 * that it narrows to 8 bits without loss. Both ways need bands in order from top to bottom and
 * collect bytes and error text in one PNGOutput.
 */
#include "PluffCore/EncoderGlue/PNGEncoder.h"

#include "PluffCore/EncoderGlue/PngOptimizer.h"

#include "PluffCore/Base/EncodeAbort.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pluff {

namespace {

// libpng reports errors by longjmp; only plain C state and these structs (owned by the caller)
// cross it.
struct PNGOutput {
    Bytes bytes;
    // Stays empty unless libpng reports an error or the encode is cancelled; the entry points put
    // a general message in its place when a write fails with no text here.
    char error[200] = {};
};

void writeData(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    // The failure is only noted inside the catch and raised after it, because png_error leaves by
    // longjmp and a jump out of a handler would skip the end of the exception.
    bool ok = true;
    try {
        output->bytes.insert(output->bytes.end(), data, data + length);
    } catch (...) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

// The bytes are already in memory, so there is nothing to flush. A function is still needed: given
// null, libpng installs its default, which treats the io pointer as a FILE.
void flushData(png_structp) {}

// libpng requires its error function not to return. The message is cut to fit the buffer, then
// control goes back to the setjmp of whichever helper made the libpng call, and that helper
// returns false.
void keepError(png_structp png, png_const_charp message) {
    auto* output = static_cast<PNGOutput*>(png_get_error_ptr(png));
    std::snprintf(output->error, sizeof output->error, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void ignoreWarning(png_structp, png_const_charp) {}

// Each call into libpng sets its own return point on the thread that makes it: rows may arrive
// on libvips' writer thread (RowSource.h).
bool startPNG(png_structp png, png_infop info, const RowSource& rows, bool opaque, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), rows.bitsPerSample(),
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the signature and the chunks that come before the image data, so the header, level
    // and sRGB settings have to be made before this call.
    png_write_info(png, info);
    return true;
}

// 16-bit rows arrive in native byte order and are written big-endian, as PNG stores them.
bool writeBand(png_structp png, const RowBand& band, std::int64_t width, bool opaque, bool wide, std::uint8_t* rowBuffer) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Only the written pixel shrinks to three samples for opaque images; the source keeps four per
    // pixel, hence the stride of 4 when reading and of channels when writing.
    const int channels = opaque ? 3 : 4;
    for (std::int64_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* source = band.row(r);
        if (wide) {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(source);
            for (std::int64_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const std::uint16_t v = samples[x * 4 + c];
                    // High byte first: the sample 0x1234 becomes 0x12, 0x34 whatever the byte
                    // order of the machine.
                    rowBuffer[(x * channels + c) * 2] = std::uint8_t(v >> 8);
                    rowBuffer[(x * channels + c) * 2 + 1] = std::uint8_t(v);
                }
            png_write_row(png, rowBuffer);
        } else if (opaque) {
            for (std::int64_t x = 0; x < width; ++x) std::memcpy(rowBuffer + x * 3, source + x * 4, 3);
            png_write_row(png, rowBuffer);
        } else {
            // 8-bit RGBA already has the layout of the file, so the source row goes straight to
            // libpng and rowBuffer, which is empty in this case, is not touched.
            png_write_row(png, const_cast<png_bytep>(source));
        }
    }
    return true;
}

bool finishPNG(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Finishes the compressed stream and writes the closing chunk. It may run only once all the
    // rows declared in the header are written, which the callers check first.
    png_write_end(png, nullptr);
    return true;
}

// A libpng writer into `output`; false (nothing to destroy) when libpng cannot make one.
bool createWriter(PNGOutput* output, png_structp& png, png_infop& info) {
    // The same output object serves as error pointer here and as io pointer below, so it must
    // outlive the writer.
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, output, keepError, ignoreWarning);
    if (!png) return false;
    info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, output, writeData, flushData);
    return true;
}

bool writePNG(RowSource& rows, bool opaque, int level, PNGOutput* output, std::uint8_t* rowBuffer) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!createWriter(output, png, info)) return false;
    const std::int64_t width = rows.width(), height = rows.height();
    std::int64_t expected = 0;
    // Rows may come on libvips' writer thread: the caller's test is taken here.
    const std::function<bool()>* abort = encodeAbortTest();
    bool ok = startPNG(png, info, rows, opaque, level) && rows.readRows([&](const RowBand& band) {
        // Rows can only be appended, so each band must start where the last one ended. A gap, a
        // repeat, an empty band or one reaching past the declared height stops the read.
        if (band.top != expected || band.rows <= 0 || band.top + band.rows > height) return false;
        if (encodeAborted(abort)) {
            std::snprintf(output->error, sizeof output->error, "cancelled");
            return false;
        }
        expected += band.rows;
        return writeBand(png, band, width, opaque, rows.bitsPerSample() == 16, rowBuffer);
    });
    // A source may stop early and still report success, so the row count is compared with the
    // height before the file is closed.
    ok = ok && expected == height && finishPNG(png);
    png_destroy_write_struct(&png, &info);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The banded writer: the smallest exact format, found in a first read of the rows, then the rows
// written in it, band by band.

// Distinct RGBA values, while there are at most 256 of them (open addressing, 1024 slots).
class ColourSet {
public:
    // False once more than 256 values were seen.
    bool add(std::uint32_t value) {
        // Overflow is final: after the 257th distinct value each later call returns here without
        // searching, and the values gathered so far are no longer a full list.
        if (overflowed_) return false;
        std::size_t slot = hash(value);
        while (used_[slot]) {
            if (keys_[slot] == value) return true;
            slot = (slot + 1) & (slots - 1);
        }
        // Checked only after the search, so a value already in the set is still accepted when 256
        // are held.
        if (values_.size() == 256) {
            overflowed_ = true;
            return false;
        }
        used_[slot] = true;
        keys_[slot] = value;
        values_.push_back(value);
        return true;
    }
    bool overflowed() const { return overflowed_; }
    const std::vector<std::uint32_t>& values() const { return values_; }
    // Gives every value its place in `order` (all values, once each) for index().
    void number(const std::vector<std::uint32_t>& order) {
        // Has to run before index() is used, since indices start at 0. At most 256 values are
        // held, so the positions 0 to 255 fit in a byte.
        for (std::size_t i = 0; i < order.size(); ++i) indices_[find(order[i])] = std::uint8_t(i);
    }
    // The value must be in the set. For an unknown one the search ends on a free slot, whose index
    // is 0, and the pixel would silently take the first palette colour.
    std::uint8_t index(std::uint32_t value) const { return indices_[find(value)]; }

private:
    static constexpr std::size_t slots = 1024;
    // The multiplication wraps at 32 bits and the shift keeps the top 10 bits, which gives a slot
    // from 0 to 1023.
    static std::size_t hash(std::uint32_t v) { return std::size_t((v * 2654435761u) >> 22) & (slots - 1); }
    // Ends on the slot holding the value or on the first free one. It cannot loop forever, because
    // at most 256 of the 1024 slots are ever used.
    std::size_t find(std::uint32_t value) const {
        std::size_t slot = hash(value);
        while (used_[slot] && keys_[slot] != value) slot = (slot + 1) & (slots - 1);
        return slot;
    }
    std::array<bool, slots> used_{};
    std::array<std::uint32_t, slots> keys_{};
    std::array<std::uint8_t, slots> indices_{};
    std::vector<std::uint32_t> values_;
    bool overflowed_ = false;
};

// Red lands in the lowest byte and alpha in the highest on any machine, which is why alpha is read
// elsewhere as v >> 24.
std::uint32_t packed(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// How a pixel row is laid out in the reduced file. chooseFormat fills it in, and the header, the
// packing and the filters all take their sizes from it, so they agree.
struct RowFormat {
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    int channels = 4; // samples per pixel as written
    std::vector<std::uint32_t> palette; // RGBA, the translucent ones first

    // Rounds up to whole bytes, as each PNG row does: 10 pixels of 1 bit give (10 + 7) / 8 = 2
    // bytes, the last 6 bits being padding.
    std::int64_t rowBytes(std::int64_t width) const { return (width * channels * depth + 7) / 8; }
    // The distance in bytes to the left neighbour used by the filters. PNG sets it to 1 for pixels
    // smaller than a byte, where the division alone would give 0.
    int bytesPerPixel() const { return std::max(1, channels * depth / 8); }
};

// Whether every grey level in `levels` is a whole step of a `depth`-bit scale.
bool greyFits(const std::array<bool, 256>& levels, int depth) {
    // The steps are 255, 85, 17 and 1 for depths 1, 2, 4 and 8. Level 51 is no multiple of 85 but
    // is 3 × 17, so it needs 4 bits; at depth 8 every level fits.
    const int step = 255 / ((1 << depth) - 1);
    for (int v = 0; v < 256; ++v)
        if (levels[v] && v % step != 0) return false;
    return true;
}

// PNG allows palette indices of 1, 2, 4 or 8 bits only, so 5 colours already take 4 bits and 17
// take 8.
int paletteDepth(std::size_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

// The first read: the smallest format that holds every pixel exactly.
std::optional<RowFormat> chooseFormat(RowSource& rows, ColourSet& colours) {
    bool opaque = true, grey = true;
    std::array<bool, 256> levels{};
    const std::int64_t width = rows.width();
    const bool read = rows.readRows([&](const RowBand& band) {
        for (std::int64_t r = 0; r < band.rows; ++r) {
            const std::uint8_t* row = band.row(r);
            // The complement differs from the first pixel, so that pixel is never skipped as a
            // repeat.
            std::uint32_t last = ~packed(row);
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 4 * x;
                const std::uint32_t value = packed(p);
                // A run of equal pixels adds nothing to the statistics, so only its first pixel is
                // examined.
                if (value == last) continue;
                last = value;
                opaque = opaque && p[3] == 255;
                if (p[0] != p[1] || p[1] != p[2]) grey = false;
                else levels[p[0]] = true;
                colours.add(value);
            }
        }
        return true;
    });
    if (!read) return std::nullopt;
    RowFormat f;
    if (opaque && grey) {
        f.colourType = PNG_COLOR_TYPE_GRAY;
        f.channels = 1;
        // Tried from the smallest depth up; depth 8 accepts every level, so the loop always
        // settles on one.
        for (int depth : {1, 2, 4, 8})
            if (greyFits(levels, depth)) {
                f.depth = depth;
                break;
            }
        // Grey wins ties because it needs no palette chunk. Levels 0 and 128 alone need 8 bits as
        // grey but only 1 bit as two palette entries, so that image goes on to the palette branch.
        if (colours.overflowed() || paletteDepth(colours.values().size()) >= f.depth) return f;
    }
    if (!colours.overflowed()) {
        f.colourType = PNG_COLOR_TYPE_PALETTE;
        f.channels = 1;
        f.palette = colours.values();
        // Translucent entries go first because the transparency chunk lists alpha from entry 0 on
        // and later entries count as opaque; this keeps the chunk as short as it can be.
        std::stable_partition(f.palette.begin(), f.palette.end(), [](std::uint32_t v) { return (v >> 24) != 255; });
        f.depth = paletteDepth(f.palette.size());
        // The numbering must follow the partitioned order, as the indices in the rows refer to the
        // palette as written.
        colours.number(f.palette);
        return f;
    }
    f.depth = 8;
    // Opaque grey images have at most 256 colours and returned above, so grey here means grey with
    // some transparency.
    if (grey) f.colourType = PNG_COLOR_TYPE_GRAY_ALPHA, f.channels = 2;
    else if (opaque) f.colourType = PNG_COLOR_TYPE_RGB, f.channels = 3;
    else f.colourType = PNG_COLOR_TYPE_RGB_ALPHA, f.channels = 4;
    return f;
}

// One RGBA row in the format, into `out` (rowBytes long).
void packRow(const std::uint8_t* row, std::int64_t width, const RowFormat& f, const ColourSet& colours, std::uint8_t* out) {
    const std::size_t bytes = std::size_t(f.rowBytes(width));
    switch (f.colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (f.depth == 8) {
            for (std::int64_t x = 0; x < width; ++x) out[x] = row[4 * x];
        } else {
            // The band buffer is reused, so it may hold bytes of an earlier band. Clearing the row
            // keeps them out of the padding bits after the last pixel.
            std::memset(out, 0, bytes);
            const int step = 255 / ((1 << f.depth) - 1);
            // The division is exact, since greyFits accepted the depth: at 4 bits the step is 17
            // and level 51 is stored as 3.
            for (std::int64_t x = 0; x < width; ++x) pngopt::putBits(out, std::uint64_t(x), f.depth, row[4 * x] / step);
        }
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if (f.depth == 8) {
            for (std::int64_t x = 0; x < width; ++x) out[x] = colours.index(packed(row + 4 * x));
        } else {
            std::memset(out, 0, bytes);
            for (std::int64_t x = 0; x < width; ++x)
                pngopt::putBits(out, std::uint64_t(x), f.depth, colours.index(packed(row + 4 * x)));
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (std::int64_t x = 0; x < width; ++x) out[2 * x] = row[4 * x], out[2 * x + 1] = row[4 * x + 3];
        break;
    case PNG_COLOR_TYPE_RGB:
        for (std::int64_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
        break;
    default: std::memcpy(out, row, bytes); break;
    }
}

bool startReduced(png_structp png, png_infop info, std::int64_t width, std::int64_t height, const RowFormat& f, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), f.depth, f.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        std::vector<png_byte> alpha;
        // alpha[i] belongs to entry i only because chooseFormat put the translucent colours at the
        // front.
        for (std::uint32_t v : f.palette) {
            entries.push_back({png_byte(v), png_byte(v >> 8), png_byte(v >> 16)});
            if ((v >> 24) != 255) alpha.push_back(png_byte(v >> 24));
        }
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
        if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    }
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Every filter's buffers now, so that each band may pick its own.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    return true;
}

// Indexed by the choice of bestFilter. Positions 0 to 4 have to follow the filter numbers given to
// pngopt::filterRow; the last lets libpng choose for each row.
constexpr std::array<int, 6> libpngFilters{PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                           PNG_FILTER_PAETH, PNG_ALL_FILTERS};

bool writeReducedBand(png_structp png, const std::uint8_t* rows, std::int64_t count, std::int64_t rowBytes, int choice) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Changing the filter between rows is allowed here because startReduced enabled all of them
    // before the first row, so libpng already keeps the previous row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, libpngFilters[std::size_t(choice)]);
    for (std::int64_t r = 0; r < count; ++r) png_write_row(png, const_cast<png_bytep>(rows + r * rowBytes));
    return true;
}

// Which of the six ways (the five filters, or each row's smallest absolute sum as libpng picks)
// deflates the band smallest, at libdeflate's quickest level.
int bestFilter(libdeflate_compressor* compressor, const std::uint8_t* rows, std::int64_t count, std::int64_t rowBytes,
               const std::uint8_t* above, int bpp, Bytes& trial, Bytes& scratch, Bytes& candidate) {
    // Each filtered row carries one leading byte that names its filter, and the trial includes it
    // because the real stream does too.
    const std::size_t filteredRow = std::size_t(rowBytes) + 1;
    trial.resize(filteredRow * std::size_t(count));
    candidate.resize(filteredRow);
    int best = 0;
    std::size_t bestSize = SIZE_MAX;
    for (int choice = 0; choice < 6; ++choice) {
        for (std::int64_t r = 0; r < count; ++r) {
            const std::uint8_t* cur = rows + r * rowBytes;
            // The first row of a band refers to the last row of the band before it, just as it
            // will in the file; null marks the top of the image.
            const std::uint8_t* prev = r ? cur - rowBytes : above;
            std::uint8_t* out = trial.data() + std::size_t(r) * filteredRow;
            if (choice < 5) pngopt::filterRow(choice, cur, prev, std::uint64_t(rowBytes), bpp, out);
            else pngopt::filterRowMinSum(cur, prev, std::uint64_t(rowBytes), bpp, candidate.data(), out);
        }
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, trial.size());
        if (scratch.size() < bound) scratch.resize(bound);
        const std::size_t size = libdeflate_deflate_compress(compressor, trial.data(), trial.size(), scratch.data(), scratch.size());
        // A size of 0 means that the compression failed. Strict comparison lets the earlier choice
        // win a tie, and filter 0 remains if no trial succeeds.
        if (size && size < bestSize) best = choice, bestSize = size;
    }
    return best;
}

bool writeReduced(RowSource& rows, const RowFormat& f, const ColourSet& colours, int level, std::int64_t bandBytes,
                  PNGOutput* output) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor) return false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!createWriter(output, png, info)) return false;
    const std::int64_t width = rows.width(), height = rows.height(), rowBytes = f.rowBytes(width);
    // At least one row and at most the whole image: with 3000 bytes a row, a bandBytes of 1000000
    // gives 333 rows, while a row longer than bandBytes forms a band of its own.
    const std::int64_t bandRows = std::clamp<std::int64_t>(bandBytes / std::max<std::int64_t>(1, rowBytes), 1, height);
    Bytes band(std::size_t(bandRows * rowBytes));
    Bytes above(std::size_t(rowBytes), 0);
    Bytes trial, scratch, candidate;
    std::int64_t held = 0, expected = 0;
    bool hasAbove = false;
    // Rows may come on libvips' writer thread: the caller's test is taken here.
    const std::function<bool()>* abort = encodeAbortTest();
    const auto flush = [&] {
        // The call after the last row finds nothing held when the height is a multiple of
        // bandRows.
        if (!held) return true;
        if (encodeAborted(abort)) {
            std::snprintf(output->error, sizeof output->error, "cancelled");
            return false;
        }
        const int choice = bestFilter(compressor.get(), band.data(), held, rowBytes, hasAbove ? above.data() : nullptr,
                                      f.bytesPerPixel(), trial, scratch, candidate);
        if (!writeReducedBand(png, band.data(), held, rowBytes, choice)) return false;
        // Kept before the buffer is refilled, because the filter trial of the next band needs this
        // unpacked-by-filter row as its predecessor.
        std::memcpy(above.data(), band.data() + (held - 1) * rowBytes, std::size_t(rowBytes));
        hasAbove = true;
        held = 0;
        return true;
    };
    bool ok = startReduced(png, info, width, height, f, level) && rows.readRows([&](const RowBand& b) {
        if (b.top != expected || b.rows <= 0 || b.top + b.rows > height) return false;
        expected += b.rows;
        for (std::int64_t r = 0; r < b.rows; ++r) {
            packRow(b.row(r), width, f, colours, band.data() + held * rowBytes);
            // Bands from the source may have any height; rows are regrouped here, so a flush can
            // fall in the middle of one.
            if (++held == bandRows && !flush()) return false;
        }
        return true;
    });
    // The last band is usually only partly filled and still has to be written, before the row
    // count is checked and the file is closed.
    ok = ok && flush() && expected == height && finishPNG(png);
    png_destroy_write_struct(&png, &info);
    return ok;
}

// 16-bit rows whose every sample is an 8-bit level widened exactly (v × 257), read as 8 bits.
class NarrowedRows final : public RowSource {
public:
    explicit NarrowedRows(RowSource& wide) : wide_(wide) {}

    // Whether every sample of `rows` is such a level; nothing when they cannot be read.
    static std::optional<bool> exactlyNarrowed(RowSource& rows) {
        bool exact = true;
        const std::int64_t samples = rows.width() * 4;
        const bool read = rows.readRows([&](const RowBand& band) {
            for (std::int64_t r = 0; r < band.rows && exact; ++r) {
                const auto* row = reinterpret_cast<const std::uint16_t*>(band.row(r));
                for (std::int64_t i = 0; i < samples; ++i)
                    if (row[i] % 257 != 0) {
                        exact = false;
                        break;
                    }
            }
            return exact;
        });
        // Returning false from the consumer also ends the read, so a failed read counts as an
        // error only when no inexact sample caused it.
        if (!read && exact) return std::nullopt;
        return exact;
    }

    std::int64_t width() const override { return wide_.width(); }
    std::int64_t height() const override { return wide_.height(); }
    int bitsPerSample() const override { return 8; }
    bool isOpaque() override { return wide_.isOpaque(); }
    bool readRows(const RowConsumer& consume) override {
        Bytes narrow;
        return wide_.readRows([&](const RowBand& band) {
            const std::int64_t samples = wide_.width() * 4;
            narrow.resize(std::size_t(samples * band.rows));
            for (std::int64_t r = 0; r < band.rows; ++r) {
                const auto* row = reinterpret_cast<const std::uint16_t*>(band.row(r));
                for (std::int64_t i = 0; i < samples; ++i) narrow[std::size_t(r * samples + i)] = std::uint8_t(row[i] / 257);
            }
            // The band points into a buffer that the next band overwrites, so the consumer must
            // use it before returning.
            return consume(RowBand{band.top, band.rows, narrow.data(), samples});
        });
    }

private:
    RowSource& wide_;
};

} // namespace

// Reads the rows more than once, so the source must deliver the same pixels on each read: the
// second read looks its colours up in the set built by the first.
EncoderOutcome PNGEncoder::encodeReduced(RowSource& rows, int compressionLevel, std::int64_t bandBytes) {
    const std::int64_t width = rows.width(), height = rows.height();
    const int bits = rows.bitsPerSample();
    if ((bits != 8 && bits != 16) || width <= 0 || height <= 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return EncoderOutcome::failure("invalid pixel buffer");
    if (bits == 16) {
        // 16-bit rows keep their 16 bits unless every sample is an 8-bit level widened (v × 257).
        const auto narrow = NarrowedRows::exactlyNarrowed(rows);
        if (!narrow) return EncoderOutcome::failure("the rows could not be read");
        if (!*narrow) return encode(rows, std::clamp(compressionLevel, 0, 9));
        NarrowedRows narrowed(rows);
        // Goes one level deep only, because the narrowed rows report 8 bits.
        return encodeReduced(narrowed, compressionLevel, bandBytes);
    }
    PNGOutput output;
    try {
        auto colours = std::make_unique<ColourSet>();
        const auto format = chooseFormat(rows, *colours);
        if (!format) return EncoderOutcome::failure("the rows could not be read");
        if (!writeReduced(rows, *format, *colours, std::clamp(compressionLevel, 0, 9), std::max<std::int64_t>(1, bandBytes),
                          &output))
            return EncoderOutcome::failure(output.error[0] ? output.error : "libpng failed");
    } catch (const std::bad_alloc&) {
        return EncoderOutcome::failure("out of memory");
    }
    return {std::move(output.bytes), {}};
}

EncoderOutcome PNGEncoder::encode(RowSource& rows, int compressionLevel) {
    const std::int64_t width = rows.width(), height = rows.height();
    const int bits = rows.bitsPerSample();
    if ((bits != 8 && bits != 16) || width <= 0 || height <= 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return EncoderOutcome::failure("invalid pixel buffer");
    // Decides between three and four channels, and with that the size of rowBuffer and the colour
    // type in the header, so it must be known before either is set up.
    const bool opaque = rows.isOpaque();
    PNGOutput output;
    Bytes rowBuffer;
    try {
        // Reserves one byte per pixel, capped at 64 MiB, to cut down on regrowth; the output can
        // still grow past it.
        output.bytes.reserve(size_t(std::min<std::int64_t>(height * width, std::int64_t(1) << 26)));
        if (bits == 16) rowBuffer.resize(size_t(width * (opaque ? 3 : 4) * 2));
        else if (opaque) rowBuffer.resize(size_t(width * 3));
    } catch (...) {
        return EncoderOutcome::failure("out of memory");
    }
    if (!writePNG(rows, opaque, std::clamp(compressionLevel, 0, 9), &output, rowBuffer.data())) {
        return EncoderOutcome::failure(output.error[0] ? output.error : "libpng failed");
    }
    return {std::move(output.bytes), {}};
}

EncoderOutcome PNGEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                           std::int64_t bytesPerRow, int compressionLevel) {
    // Geometry is checked against the span before any row is read, since the rows point straight
    // into the caller's data.
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return EncoderOutcome::failure("invalid pixel buffer");
    BufferRows rows(data, *layout);
    return encode(rows, compressionLevel);
}

} // namespace pluff
