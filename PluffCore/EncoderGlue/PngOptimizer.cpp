#include "PluffCore/EncoderGlue/PngOptimizer.h"

#include "PluffCore/Base/EncodeAbort.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Image/PixelLimit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <png.h>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <limits>
#include <unordered_map>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace pluff::pngopt {

using EncodedImageIO::appendBigEndian32;
using EncodedImageIO::hasPngSignature;
using EncodedImageIO::parsePngChunks;
using EncodedImageIO::PngChunk;
using EncodedImageIO::readBigEndian32;

Options presetOptions(std::uint8_t preset) {
    // Each level adds to the one below it, so a higher level never tries less. The filter trials
    // only rank strategies: libdeflate's quickest level ranks them as its slower ones do (on
    // photographs and screenshots alike), so the effort goes into the written stream.
    using F = FilterStrategy;
    const int level = std::min<int>(preset, 6);
    Options o;
    o.filters = {F::minSum};
    o.trialLevel = 1;
    o.finalLevel = 8;
    if (level >= 1) o.filters.push_back(F::none), o.finalLevel = 10;
    if (level >= 2) {
        o.filters.insert(o.filters.end(), {F::sub, F::up, F::paeth, F::entropy});
        o.compareFormats = true;
        o.finalLevel = 11; // within a few tenths of a per cent of 12 at a third of its time
    }
    if (level >= 3) o.filters.push_back(F::average), o.trialLevel = 5, o.finalLevel = 12;
    if (level >= 4) o.filters.push_back(F::brute), o.trialLevel = 8;
    if (level >= 5) o.zopfliIterations = 10, o.zopfliCandidates = 1;
    if (level >= 6) o.zopfliIterations = 15, o.zopfliCandidates = 2;
    return o;
}

int zopfliRounds(const Options& options, std::size_t filteredBytes) {
    const std::size_t fit = zopfliByteRounds / std::max<std::size_t>(1, filteredBytes);
    return int(std::min<std::size_t>(std::size_t(std::max(0, options.zopfliIterations)), fit));
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

struct ReadState {
    ByteView data;
    std::size_t offset = 0;
    std::string message;
};

void readData(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->data.size() - state->offset < length) png_error(png, "The PNG data ends early.");
    std::memcpy(out, state->data.data() + state->offset, length);
    state->offset += length;
}

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    state->message = message ? message : "The PNG data is damaged.";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct ReadJob {
    ReadState state;
    Pixels pixels;
    std::vector<png_bytep> rows;
    Bytes row;
    bool interlaced = false;
};

// Asks libpng for 8- or 16-bit RGBA rows (tRNS becomes alpha) and describes them in `pixels`
// without allocating them. Raises a libpng error for what cannot be read, so it runs under the
// caller's setjmp.
void prepareRgba(png_structp png, png_infop info, ReadJob& job) {
    png_set_read_fn(png, &job.state, readData);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (std::int64_t(width) * height > maxImagePixels()) png_error(png, "The image is larger than the pixel limit.");
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    job.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool wide = depth == 16;
    const std::uint64_t rowBytes = std::uint64_t(width) * (wide ? 8 : 4);
    if (png_get_rowbytes(png, info) != rowBytes || png_get_channels(png, info) != 4)
        png_error(png, "The PNG has a layout that cannot be read.");
    job.pixels.width = width;
    job.pixels.height = height;
    job.pixels.wide = wide;
}

// True when row y of `a` and the decoded row `row` (in `b`'s sample size) hold the same values.
bool sameRow(const Pixels& a, std::uint32_t y, const std::uint8_t* row, bool rowWide) {
    const std::uint64_t width = a.width;
    if (a.wide == rowWide) return std::memcmp(a.samples.data() + width * (a.wide ? 8 : 4) * y, row, width * (a.wide ? 8 : 4)) == 0;
    for (std::uint64_t x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
            const std::uint16_t v = rowWide ? std::uint16_t((row[8 * x + 2 * c] << 8) | row[8 * x + 2 * c + 1])
                                            : std::uint16_t(row[4 * x + c] * 257);
            if (a.sample16(width * y + x, c) != v) return false;
        }
    return true;
}

} // namespace

std::optional<Pixels> decodePixels(ByteView data, std::string* message) {
    auto job = std::make_unique<ReadJob>();
    job->state.data = data;
    if (!hasPngSignature(data)) {
        if (message) *message = "The data is not a PNG.";
        return std::nullopt;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->state, onError, onWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (message) *message = job->state.message;
        return std::nullopt;
    }
    prepareRgba(png, info, *job);
    const std::uint64_t rowBytes = std::uint64_t(job->pixels.width) * (job->pixels.wide ? 8 : 4);
    job->pixels.samples.resize(rowBytes * job->pixels.height);
    job->rows.resize(job->pixels.height);
    for (png_uint_32 y = 0; y < job->pixels.height; ++y) job->rows[y] = job->pixels.samples.data() + rowBytes * y;
    png_read_image(png, job->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(job->pixels);
}

bool decodesTo(ByteView data, const Pixels& expected) {
    auto job = std::make_unique<ReadJob>();
    job->state.data = data;
    if (!hasPngSignature(data)) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->state, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    prepareRgba(png, info, *job);
    const Pixels& layout = job->pixels;
    bool same = layout.width == expected.width && layout.height == expected.height;
    if (same && job->interlaced) {
        // Interlaced rows arrive in passes: the whole image is needed to compare.
        png_destroy_read_struct(&png, &info, nullptr);
        auto whole = decodePixels(data);
        return whole && samePixels(*whole, expected);
    }
    // One row at a time: the check never holds a second copy of the image.
    job->row.resize(std::uint64_t(layout.width) * (layout.wide ? 8 : 4));
    for (png_uint_32 y = 0; same && y < layout.height; ++y) {
        png_read_row(png, job->row.data(), nullptr);
        same = sameRow(expected, y, job->row.data(), layout.wide);
    }
    if (same) png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return same;
}

bool samePixels(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return false;
    if (a.wide == b.wide) return a.samples == b.samples;
    const std::uint64_t n = a.count();
    for (std::uint64_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            if (a.sample16(i, c) != b.sample16(i, c)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scanline helpers (shared with the banded writer of PNGEncoder)

void putBits(std::uint8_t* row, std::uint64_t x, int depth, unsigned value) {
    const std::uint64_t bit = x * std::uint64_t(depth);
    const int shift = 8 - depth - int(bit % 8);
    row[bit / 8] |= std::uint8_t(value << shift);
}

std::uint8_t paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

void filterRow(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::uint64_t n, int bpp, std::uint8_t* out) {
    out[0] = std::uint8_t(type);
    std::uint8_t* o = out + 1;
    switch (type) {
    case 0: std::memcpy(o, cur, n); break;
    case 1:
        for (std::uint64_t i = 0; i < n; ++i) o[i] = std::uint8_t(cur[i] - (i >= std::uint64_t(bpp) ? cur[i - bpp] : 0));
        break;
    case 2:
        for (std::uint64_t i = 0; i < n; ++i) o[i] = std::uint8_t(cur[i] - (prev ? prev[i] : 0));
        break;
    case 3:
        for (std::uint64_t i = 0; i < n; ++i) {
            const int left = i >= std::uint64_t(bpp) ? cur[i - bpp] : 0;
            const int up = prev ? prev[i] : 0;
            o[i] = std::uint8_t(cur[i] - ((left + up) >> 1));
        }
        break;
    default:
        for (std::uint64_t i = 0; i < n; ++i) {
            const int left = i >= std::uint64_t(bpp) ? cur[i - bpp] : 0;
            const int up = prev ? prev[i] : 0;
            const int upLeft = prev && i >= std::uint64_t(bpp) ? prev[i - bpp] : 0;
            o[i] = std::uint8_t(cur[i] - paethPredictor(left, up, upLeft));
        }
        break;
    }
}

namespace {

std::uint64_t absoluteSum(const std::uint8_t* row, std::uint64_t n) {
    std::uint64_t s = 0;
    for (std::uint64_t i = 0; i < n; ++i) s += std::uint64_t(std::abs(int(std::int8_t(row[i]))));
    return s;
}

} // namespace

void filterRowMinSum(const std::uint8_t* cur, const std::uint8_t* prev, std::uint64_t n, int bpp, std::uint8_t* trial,
                     std::uint8_t* out) {
    std::uint64_t best = 0;
    for (int type = 0; type < 5; ++type) {
        filterRow(type, cur, prev, n, bpp, trial);
        const std::uint64_t score = absoluteSum(trial + 1, n);
        if (type == 0 || score < best) {
            best = score;
            std::memcpy(out, trial, n + 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Representations

namespace {

struct Header {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
};

Header readHeader(const PngChunk& ihdr) {
    Header h;
    h.width = readBigEndian32(ihdr.data.data());
    h.height = readBigEndian32(ihdr.data.data() + 4);
    h.depth = ihdr.data[8];
    h.colourType = ihdr.data[9];
    h.interlace = ihdr.data[12];
    return h;
}

bool isGreyClass(int colourType) { return colourType == 0 || colourType == 4; }

// One way of writing the pixels.
struct Format {
    int colourType = 6;
    int depth = 8;
    std::vector<std::array<std::uint8_t, 4>> palette; // RGBA, for colour type 3
    bool hasKey = false;
    std::array<std::uint16_t, 3> key{};                // the transparent colour in the format's own scale

    int channels() const {
        switch (colourType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
        }
    }
    int bitsPerPixel() const { return channels() * depth; }
    std::uint64_t rowBytes(std::uint32_t width) const { return (std::uint64_t(width) * bitsPerPixel() + 7) / 8; }
    bool operator==(const Format& o) const {
        return colourType == o.colourType && depth == o.depth && palette == o.palette && hasKey == o.hasKey &&
               (!hasKey || key == o.key);
    }
};

struct Analysis {
    bool opaque = true;
    bool grey = true;
    bool keyPossible = false;              // alpha only 0 or max, one RGB for every transparent pixel, unused when opaque
    std::array<std::uint16_t, 3> key{};    // that RGB, in the pixels' own scale
    int greyDepth = 8;                     // smallest grey depth that holds every grey value (8-bit pixels only)
    std::unordered_map<std::uint32_t, std::uint64_t> colours; // RGBA → count, when at most 256 (8-bit only)
    bool fewColours = false;
};

std::uint16_t rawSample(const Pixels& p, std::uint64_t i, int c) {
    return p.wide ? std::uint16_t((p.samples[8 * i + 2 * c] << 8) | p.samples[8 * i + 2 * c + 1]) : p.samples[4 * i + c];
}

Analysis analyse(const Pixels& p) {
    Analysis a;
    const std::uint16_t maxValue = p.wide ? 65535 : 255;
    const std::uint64_t n = p.count();
    bool binary = true, keyConsistent = true, haveKey = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint16_t r = rawSample(p, i, 0), g = rawSample(p, i, 1), b = rawSample(p, i, 2), al = rawSample(p, i, 3);
        if (r != g || g != b) a.grey = false;
        if (al != maxValue) {
            a.opaque = false;
            if (al != 0) binary = false;
            else if (!haveKey) a.key = {r, g, b}, haveKey = true;
            else if (a.key != std::array<std::uint16_t, 3>{r, g, b}) keyConsistent = false;
        }
    }
    if (!a.opaque && binary && keyConsistent) {
        a.keyPossible = true;
        for (std::uint64_t i = 0; i < n && a.keyPossible; ++i)
            if (rawSample(p, i, 3) == maxValue && rawSample(p, i, 0) == a.key[0] && rawSample(p, i, 1) == a.key[1] &&
                rawSample(p, i, 2) == a.key[2])
                a.keyPossible = false;
    }
    if (!p.wide) {
        a.fewColours = true;
        const std::uint32_t* px = reinterpret_cast<const std::uint32_t*>(p.samples.data());
        // The count of the last colour seen is kept by address: a rehash moves no element, but
        // it does invalidate iterators.
        std::uint32_t last = 0;
        std::uint64_t* lastCount = nullptr;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint32_t v;
            std::memcpy(&v, px + i, 4);
            if (lastCount && v == last) {
                ++*lastCount;
                continue;
            }
            auto [it, inserted] = a.colours.try_emplace(v, 0);
            ++it->second;
            last = v, lastCount = &it->second;
            if (inserted && a.colours.size() > 256) {
                a.fewColours = false;
                a.colours.clear();
                break;
            }
        }
        if (a.grey) {
            bool d4 = true, d2 = true, d1 = true;
            for (std::uint64_t i = 0; i < n; ++i) {
                const int v = p.samples[4 * i];
                d4 = d4 && v % 17 == 0;
                d2 = d2 && v % 85 == 0;
                d1 = d1 && v % 255 == 0;
                if (!d4) break;
            }
            a.greyDepth = d1 ? 1 : d2 ? 2 : d4 ? 4 : 8;
        }
    }
    return a;
}

// Pixels with every 16-bit sample whose two bytes are equal written as 8-bit samples.
std::optional<Pixels> narrowed(const Pixels& p) {
    if (!p.wide) return std::nullopt;
    for (std::size_t i = 0; i < p.samples.size(); i += 2)
        if (p.samples[i] != p.samples[i + 1]) return std::nullopt;
    Pixels out;
    out.width = p.width;
    out.height = p.height;
    out.samples.resize(p.samples.size() / 2);
    for (std::size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = p.samples[2 * i];
    return out;
}

int paletteDepth(std::size_t entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

Format paletteFormat(const Analysis& a) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> entries(a.colours.begin(), a.colours.end());
    // Translucent entries first so tRNS stays short, then the most used colours.
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
        const bool xo = (x.first >> 24) == 255, yo = (y.first >> 24) == 255; // little-endian RGBA: alpha is the top byte
        if (xo != yo) return !xo;
        if (x.second != y.second) return x.second > y.second;
        return x.first < y.first;
    });
    Format f;
    f.colourType = 3;
    for (const auto& [v, count] : entries) {
        std::array<std::uint8_t, 4> e;
        std::memcpy(e.data(), &v, 4);
        f.palette.push_back(e);
    }
    f.depth = paletteDepth(f.palette.size());
    return f;
}

// The format of the input as it is, where the pixels still fit it.
std::optional<Format> identityFormat(const Header& h, const std::vector<PngChunk>& chunks) {
    Format f;
    f.colourType = h.colourType;
    f.depth = h.depth;
    if (h.colourType == 3) {
        const PngChunk* plte = nullptr;
        const PngChunk* trns = nullptr;
        for (const PngChunk& c : chunks) {
            if (c.is("PLTE")) plte = &c;
            if (c.is("tRNS")) trns = &c;
        }
        if (!plte) return std::nullopt;
        for (std::size_t i = 0; i + 2 < plte->data.size(); i += 3) {
            const std::uint8_t alpha = trns && i / 3 < trns->data.size() ? trns->data[i / 3] : 255;
            f.palette.push_back({plte->data[i], plte->data[i + 1], plte->data[i + 2], alpha});
        }
    } else if (h.colourType == 0 || h.colourType == 2) {
        for (const PngChunk& c : chunks)
            if (c.is("tRNS") && c.data.size() == (h.colourType == 0 ? 2u : 6u)) {
                f.hasKey = true;
                for (int k = 0; k < 3; ++k) {
                    const int at = h.colourType == 0 ? 0 : 2 * k;
                    f.key[std::size_t(k)] = std::uint16_t((c.data[std::size_t(at)] << 8) | c.data[std::size_t(at) + 1]);
                }
            }
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// Threads

// Worker threads for one optimisation, borrowed from the process-wide budget that the codecs
// and renders share (WorkerThreads.h) and given back when the optimisation ends.
class ThreadLoan {
public:
    explicit ThreadLoan(int fixed) : lent_(fixed > 0 ? 0 : PFJXLBeginEncode()), counted_(fixed <= 0),
                                     threads_(fixed > 0 ? fixed : int(lent_ + 1)) {}
    ~ThreadLoan() {
        if (counted_) PFJXLReturnThreads(lent_);
    }
    ThreadLoan(const ThreadLoan&) = delete;
    ThreadLoan& operator=(const ThreadLoan&) = delete;
    int threads() const { return threads_; }

private:
    std::int64_t lent_;
    bool counted_;
    int threads_;
};

// Runs task(i, worker) for every i below `count` on up to `threads` threads, the caller's among
// them; `worker` (0 … threads − 1) tells a task which per-thread scratch it may use. The first
// exception a task throws is rethrown once every thread has stopped. Where no thread can be
// started, the caller's thread does all the work.
template <class Task>
void parallelFor(std::size_t count, int threads, Task&& task) {
    const std::size_t width = std::min<std::size_t>(count, std::size_t(std::max(1, threads)));
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&](int worker) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i, worker);
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < width; ++t) {
        try {
            pool.emplace_back(work, int(t));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}


// ---------------------------------------------------------------------------------------------
// Packing pixels into scanlines (without filter bytes)

// Scanlines of the pixels in the format; nothing when a pixel cannot be written in it. Rows are
// packed in bands on up to `threads` threads.
std::optional<Bytes> pack(const Pixels& p, const Format& f, int threads) {
    const std::uint64_t rowBytes = f.rowBytes(p.width);
    Bytes raw(rowBytes * p.height, 0);
    const int sourceBits = p.wide ? 16 : 8;
    const unsigned sourceMax = p.wide ? 65535u : 255u;
    const unsigned targetMax = (1u << f.depth) - 1;
    // Grey and true-colour samples are rescaled from the source depth to the format's.
    auto scale = [&](unsigned v) -> std::optional<unsigned> {
        if (f.depth == sourceBits) return v;
        if (f.depth == 16) return v * 257u; // 8 → 16
        const unsigned step = sourceMax / targetMax;
        if (v % step) return std::nullopt;
        return v / step;
    };
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    if (f.colourType == 3) {
        if (p.wide) return std::nullopt;
        for (std::size_t i = f.palette.size(); i-- > 0;) {
            std::uint32_t v;
            std::memcpy(&v, f.palette[i].data(), 4);
            index[v] = std::uint8_t(i); // the first of duplicate entries wins
        }
    }
    auto packRows = [&](std::uint32_t first, std::uint32_t end) -> bool {
        // Neighbouring pixels repeat often: the last lookup is remembered.
        std::uint32_t lastColour = 0;
        int lastIndex = -1;
        for (std::uint32_t y = first; y < end; ++y) {
            std::uint8_t* row = raw.data() + rowBytes * y;
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const std::uint64_t i = std::uint64_t(y) * p.width + x;
                if (f.colourType == 3) {
                    std::uint32_t v;
                    std::memcpy(&v, p.samples.data() + 4 * i, 4);
                    if (lastIndex < 0 || v != lastColour) {
                        auto it = index.find(v);
                        if (it == index.end()) return false;
                        lastColour = v, lastIndex = it->second;
                    }
                    if (f.depth == 8) row[x] = std::uint8_t(lastIndex);
                    else putBits(row, x, f.depth, unsigned(lastIndex));
                    continue;
                }
                const unsigned r = rawSample(p, i, 0), g = rawSample(p, i, 1), b = rawSample(p, i, 2), a = rawSample(p, i, 3);
                switch (f.colourType) {
                case 0:
                case 4: {
                    if (r != g || g != b) return false;
                    auto v = scale(r);
                    if (!v) return false;
                    if (f.colourType == 0) {
                        if (a != sourceMax) {
                            if (!(f.hasKey && a == 0 && *v == f.key[0])) return false;
                        } else if (f.hasKey && *v == f.key[0]) {
                            return false;
                        }
                        if (f.depth == 16) row[2 * x] = std::uint8_t(*v >> 8), row[2 * x + 1] = std::uint8_t(*v);
                        else if (f.depth == 8) row[x] = std::uint8_t(*v);
                        else putBits(row, x, f.depth, *v);
                    } else {
                        auto va = scale(a);
                        if (!va) return false;
                        if (f.depth == 16) {
                            std::uint8_t* o = row + 4 * std::uint64_t(x);
                            o[0] = std::uint8_t(*v >> 8), o[1] = std::uint8_t(*v), o[2] = std::uint8_t(*va >> 8), o[3] = std::uint8_t(*va);
                        } else {
                            row[2 * x] = std::uint8_t(*v), row[2 * x + 1] = std::uint8_t(*va);
                        }
                    }
                    break;
                }
                default: {
                    const unsigned in[4] = {r, g, b, a};
                    unsigned out[4];
                    for (int c = 0; c < 4; ++c) {
                        auto v = scale(in[c]);
                        if (!v) return false;
                        out[c] = *v;
                    }
                    if (f.colourType == 2) {
                        const bool isKey = f.hasKey && out[0] == f.key[0] && out[1] == f.key[1] && out[2] == f.key[2];
                        if (a != sourceMax ? !(a == 0 && isKey) : isKey) return false;
                    }
                    const int n = f.colourType == 2 ? 3 : 4;
                    const int bytes = f.depth / 8;
                    std::uint8_t* o = row + std::uint64_t(x) * n * bytes;
                    for (int c = 0; c < n; ++c) {
                        if (bytes == 2) o[2 * c] = std::uint8_t(out[c] >> 8), o[2 * c + 1] = std::uint8_t(out[c]);
                        else o[c] = std::uint8_t(out[c]);
                    }
                }
                }
            }
        }
        return true;
    };
    constexpr std::uint32_t kBandRows = 64;
    const std::uint32_t bands = (p.height + kBandRows - 1) / kBandRows;
    std::atomic<bool> fits{true};
    parallelFor(bands, threads, [&](std::size_t band, int) {
        if (!fits) return;
        const std::uint32_t first = std::uint32_t(band) * kBandRows;
        if (!packRows(first, std::min(p.height, first + kBandRows))) fits = false;
    });
    if (!fits) return std::nullopt;
    return raw;
}

// ---------------------------------------------------------------------------------------------
// Row filters

double entropy(const std::uint8_t* row, std::uint64_t n) {
    std::array<std::uint32_t, 256> counts{};
    for (std::uint64_t i = 0; i < n; ++i) ++counts[row[i]];
    double e = 0;
    for (std::uint32_t c : counts)
        if (c) e -= double(c) * std::log2(double(c) / double(n));
    return e;
}

struct Compressor {
    explicit Compressor(int level) : level(level), handle(libdeflate_alloc_compressor(level), &libdeflate_free_compressor) {
        if (!handle) throw std::bad_alloc();
    }
    std::size_t deflatedSize(const std::uint8_t* data, std::size_t n) {
        const std::size_t bound = libdeflate_deflate_compress_bound(handle.get(), n);
        if (scratch.size() < bound) scratch.resize(bound);
        return libdeflate_deflate_compress(handle.get(), data, n, scratch.data(), scratch.size());
    }
    Bytes deflate(const std::uint8_t* data, std::size_t n) {
        Bytes out(libdeflate_deflate_compress_bound(handle.get(), n));
        const std::size_t size = libdeflate_deflate_compress(handle.get(), data, n, out.data(), out.size());
        if (size == 0) throw std::runtime_error("libdeflate could not compress the image data");
        out.resize(size);
        return out;
    }
    int level;
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> handle;
    Bytes scratch;
};

// Filters rows [first, end) of the packed scanlines into `out`, each row as its filter byte and
// the filtered bytes. The row above `first` is read for prediction as the PNG rules ask, so any
// mix of groups filtered one by one is a valid filtered stream. `brute` is the compressor that
// FilterStrategy::brute scores rows with; its context starts empty at `first`.
void applyFilter(FilterStrategy strategy, const Bytes& raw, std::uint64_t rowBytes, std::uint32_t first,
                 std::uint32_t end, int bpp, std::uint8_t* out, Compressor* brute) {
    const std::uint64_t stride = rowBytes + 1;
    Bytes trial(stride);
    Bytes context;
    constexpr std::uint64_t kContext = 16384;
    for (std::uint32_t y = first; y < end; ++y) {
        const std::uint8_t* cur = raw.data() + rowBytes * y;
        const std::uint8_t* prev = y ? raw.data() + rowBytes * (y - 1) : nullptr;
        std::uint8_t* dst = out + stride * (y - first);
        switch (strategy) {
        case FilterStrategy::none: filterRow(0, cur, prev, rowBytes, bpp, dst); break;
        case FilterStrategy::sub: filterRow(1, cur, prev, rowBytes, bpp, dst); break;
        case FilterStrategy::up: filterRow(2, cur, prev, rowBytes, bpp, dst); break;
        case FilterStrategy::average: filterRow(3, cur, prev, rowBytes, bpp, dst); break;
        case FilterStrategy::paeth: filterRow(4, cur, prev, rowBytes, bpp, dst); break;
        case FilterStrategy::minSum: filterRowMinSum(cur, prev, rowBytes, bpp, trial.data(), dst); break;
        case FilterStrategy::entropy: {
            double best = 0;
            for (int type = 0; type < 5; ++type) {
                filterRow(type, cur, prev, rowBytes, bpp, trial.data());
                const double score = entropy(trial.data(), stride);
                if (type == 0 || score < best) {
                    best = score;
                    std::memcpy(dst, trial.data(), stride);
                }
            }
            break;
        }
        case FilterStrategy::brute: {
            // The filter whose row compresses best after the rows just written.
            const std::uint64_t keep = std::min<std::uint64_t>(context.size(), kContext);
            const std::size_t base = std::size_t(keep);
            Bytes window(base + trial.size());
            std::copy(context.end() - std::ptrdiff_t(keep), context.end(), window.begin());
            std::size_t best = 0;
            for (int type = 0; type < 5; ++type) {
                filterRow(type, cur, prev, rowBytes, bpp, window.data() + base);
                const std::size_t size = brute->deflatedSize(window.data(), window.size());
                if (type == 0 || size < best) {
                    best = size;
                    std::memcpy(dst, window.data() + base, stride);
                }
            }
            context.insert(context.end(), dst, dst + stride);
            if (context.size() > 4 * kContext) context.erase(context.begin(), context.end() - std::ptrdiff_t(kContext));
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The final deflate stream

// Compressors that finished their work, kept for the next piece or image: a compressor at the
// thorough levels has megabytes of match-finding tables, and a new one touches all of that
// memory afresh. At most one per hardware thread and level is kept.
class CompressorPool {
public:
    std::unique_ptr<Compressor> take(int level) {
        {
            std::lock_guard lock(mutex_);
            auto& spare = spare_[std::size_t(std::clamp(level, 0, 12))];
            if (!spare.empty()) {
                auto c = std::move(spare.back());
                spare.pop_back();
                return c;
            }
        }
        return std::make_unique<Compressor>(level);
    }
    void give(std::unique_ptr<Compressor> c) {
        if (!c) return;
        std::lock_guard lock(mutex_);
        auto& spare = spare_[std::size_t(std::clamp(c->level, 0, 12))];
        if (spare.size() < std::max(1u, std::thread::hardware_concurrency())) spare.push_back(std::move(c));
    }

private:
    std::mutex mutex_;
    std::array<std::vector<std::unique_ptr<Compressor>>, 13> spare_;
};

CompressorPool& compressorPool() {
    static CompressorPool pool;
    return pool;
}

// One compressor per worker thread, taken from the pool on first use and given back at the end.
class Compressors {
public:
    Compressors(int level, int threads) : level_(level), perWorker_(std::size_t(std::max(1, threads))) {}
    ~Compressors() {
        for (auto& c : perWorker_) compressorPool().give(std::move(c));
    }
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;
    Compressor& at(int worker) {
        auto& c = perWorker_[std::size_t(worker)];
        if (!c) c = compressorPool().take(level_);
        return *c;
    }

private:
    int level_;
    std::vector<std::unique_ptr<Compressor>> perWorker_;
};

// Raw deflate data of one piece of a longer stream, made so that the next piece's data can follow
// it: the last block's "final" bit is cleared and an empty stored block (the marker of a zlib sync
// flush) brings the piece to a byte boundary. libdeflate always ends on a final block, so zlib's
// inflate walks the blocks once to find where the last one starts and where it ends.
Bytes joinablePiece(Compressor& compressor, const std::uint8_t* data, std::size_t n) {
    Bytes out = compressor.deflate(data, n);
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) throw std::bad_alloc();
    Bytes sink(std::max<std::size_t>(n, 1));
    stream.next_in = out.data();
    stream.avail_in = uInt(out.size());
    stream.next_out = sink.data();
    stream.avail_out = uInt(sink.size());
    std::uint64_t lastBlock = 0, end = 0;
    for (;;) {
        const uLong before = stream.total_in + stream.total_out;
        const int status = inflate(&stream, Z_BLOCK);
        // The bit just after what inflate has taken: a block boundary when it stopped at one
        // (128), after the final block (64 as well) or before the next.
        const std::uint64_t at = std::uint64_t(stream.total_in) * 8 - std::uint64_t(stream.data_type & 7);
        const bool boundary = status == Z_OK && (stream.data_type & 128);
        if (boundary && (stream.data_type & 64)) {
            end = at;
            break;
        }
        if (boundary) lastBlock = at;
        else if (status != Z_OK || stream.total_in + stream.total_out == before) {
            inflateEnd(&stream);
            throw std::runtime_error("a deflate piece could not be read back");
        }
    }
    inflateEnd(&stream);
    out[lastBlock / 8] &= std::uint8_t(~(1u << (lastBlock % 8)));
    // Bits past the end are cleared; the three header bits of the stored block (not final, type 0)
    // are zeros, then padding to the byte, then its length 0 and the length's complement.
    const std::size_t last = std::size_t(end / 8);
    out.resize(std::size_t((end + 3 + 7) / 8), 0);
    out[last] &= std::uint8_t((1u << (end % 8)) - 1);
    for (std::size_t i = last + 1; i < out.size(); ++i) out[i] = 0;
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    return out;
}

// The zlib stream of `data` at `level`, compressed in pieces of at least `pieceBytes` (at most
// kMostPieces), `threads` at once. Each piece starts without the window of the one before it,
// which costs a few bytes per piece. The pieces depend on the data alone, never on the threads,
// so that one picture gives the same file on any machine and under any load.
constexpr std::size_t kMostPieces = 16;
Bytes zlibStream(const Bytes& data, int level, int threads, std::size_t pieceBytes) {
    const std::size_t pieces =
        std::clamp<std::size_t>(data.size() / std::max<std::size_t>(1, pieceBytes), 1, kMostPieces);
    std::vector<Bytes> parts(pieces);
    Compressors compressors(level, threads);
    const std::size_t step = (data.size() + pieces - 1) / pieces;
    parallelFor(pieces, threads, [&](std::size_t i, int worker) {
        const std::size_t from = std::min(data.size(), i * step), to = std::min(data.size(), from + step);
        Compressor& c = compressors.at(worker);
        parts[i] = i + 1 < pieces ? joinablePiece(c, data.data() + from, to - from) : c.deflate(data.data() + from, to - from);
    });
    Bytes out{0x78, 0xDA}; // deflate, 32 KiB window, maximum compression
    std::size_t total = 6;
    for (const Bytes& part : parts) total += part.size();
    out.reserve(total);
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    appendBigEndian32(out, libdeflate_adler32(1, data.data(), data.size()));
    return out;
}

Bytes zopfliCompress(ByteView data, int iterations) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    unsigned char* out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &size);
    if (!out) throw std::bad_alloc();
    Bytes result(out, out + size);
    std::free(out);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Colour-dependent chunks

// A colour given in 16-bit RGB, the scale the pixels compare in.
struct Colour16 {
    std::uint32_t r, g, b;
};

std::optional<Colour16> backgroundColour(const PngChunk& bkgd, const Header& h, const Format& input) {
    const ByteView d = bkgd.data;
    auto be16 = [&](std::size_t at) { return std::uint32_t((d[at] << 8) | d[at + 1]); };
    if (h.colourType == 3) {
        if (d.size() != 1 || d[0] >= input.palette.size()) return std::nullopt;
        const auto& e = input.palette[d[0]];
        return Colour16{e[0] * 257u, e[1] * 257u, e[2] * 257u};
    }
    const std::uint32_t scale = 65535u / ((1u << h.depth) - 1);
    if (isGreyClass(h.colourType)) {
        if (d.size() != 2 || be16(0) > (1u << h.depth) - 1) return std::nullopt;
        const std::uint32_t v = be16(0) * scale;
        return Colour16{v, v, v};
    }
    if (d.size() != 6) return std::nullopt;
    return Colour16{be16(0) * scale, be16(2) * scale, be16(4) * scale};
}

std::optional<Bytes> backgroundChunk(const Colour16& c, const Format& f) {
    if (f.colourType == 3) {
        for (std::size_t i = 0; i < f.palette.size(); ++i)
            if (f.palette[i][0] * 257u == c.r && f.palette[i][1] * 257u == c.g && f.palette[i][2] * 257u == c.b)
                return Bytes{std::uint8_t(i)};
        return std::nullopt;
    }
    const std::uint32_t scale = 65535u / ((1u << f.depth) - 1);
    auto put = [](Bytes& out, std::uint32_t v) { out.push_back(std::uint8_t(v >> 8)), out.push_back(std::uint8_t(v)); };
    Bytes out;
    if (isGreyClass(f.colourType)) {
        if (c.r != c.g || c.g != c.b || c.r % scale) return std::nullopt;
        put(out, c.r / scale);
    } else {
        if (c.r % scale || c.g % scale || c.b % scale) return std::nullopt;
        put(out, c.r / scale), put(out, c.g / scale), put(out, c.b / scale);
    }
    return out;
}

std::optional<Bytes> significantBitsChunk(const PngChunk& sbit, const Header& h, const Format& f) {
    const ByteView d = sbit.data;
    std::array<int, 4> bits{};
    const int inputMax = h.colourType == 3 ? 8 : h.depth;
    switch (h.colourType) {
    case 0: if (d.size() != 1) return std::nullopt; bits = {d[0], d[0], d[0], inputMax}; break;
    case 4: if (d.size() != 2) return std::nullopt; bits = {d[0], d[0], d[0], d[1]}; break;
    case 2:
    case 3: if (d.size() != 3) return std::nullopt; bits = {d[0], d[1], d[2], inputMax}; break;
    default: if (d.size() != 4) return std::nullopt; bits = {d[0], d[1], d[2], d[3]}; break;
    }
    const int limit = f.colourType == 3 ? 8 : f.depth;
    auto fit = [&](int v) { return std::uint8_t(std::clamp(v, 1, limit)); };
    switch (f.colourType) {
    case 0: return Bytes{fit(std::max({bits[0], bits[1], bits[2]}))};
    case 4: return Bytes{fit(std::max({bits[0], bits[1], bits[2]})), fit(bits[3])};
    case 2:
    case 3: return Bytes{fit(bits[0]), fit(bits[1]), fit(bits[2])};
    default: return Bytes{fit(bits[0]), fit(bits[1]), fit(bits[2]), fit(bits[3])};
    }
}

// Chunks that belong before PLTE when they are present.
bool beforePalette(const PngChunk& c) {
    static constexpr std::array<std::string_view, 8> kTypes{"cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP", "mDCv", "cLLi"};
    return std::find(kTypes.begin(), kTypes.end(), c.name()) != kTypes.end();
}

bool knownAncillary(const PngChunk& c) {
    static constexpr std::array<std::string_view, 22> kTypes{
        "cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP", "mDCv", "cLLi", "bKGD", "hIST", "pHYs",
        "sPLT", "tIME", "iTXt", "tEXt", "zTXt", "eXIf", "oFFs", "pCAL", "sCAL", "sTER", "dSIG"};
    return std::find(kTypes.begin(), kTypes.end(), c.name()) != kTypes.end();
}

// Bytes the format adds outside the image data (PLTE and tRNS).
std::size_t overhead(const Format& f) {
    std::size_t bytes = f.hasKey ? 12 + (f.colourType == 0 ? 2 : 6) : 0;
    if (f.colourType == 3) {
        bytes += 12 + 3 * f.palette.size();
        std::size_t alphas = 0;
        for (std::size_t i = 0; i < f.palette.size(); ++i)
            if (f.palette[i][3] != 255) alphas = i + 1;
        if (alphas) bytes += 12 + alphas;
    }
    return bytes;
}

struct Plan {
    Format format;
    std::vector<std::pair<std::string, Bytes>> converted; // replacement data for bKGD and sBIT
};

struct Encoded {
    Format format;
    Bytes idat;
};

void appendChunk(Bytes& out, const PngChunk& c) { out.insert(out.end(), c.whole.begin(), c.whole.end()); }

Bytes assemble(const Header& h, const std::vector<PngChunk>& chunks, const Format& f, const Bytes& idat,
               const Pixels& pixels, const std::vector<std::pair<std::string, Bytes>>& converted) {
    Bytes out(std::begin(EncodedImageIO::pngSignature), std::end(EncodedImageIO::pngSignature));
    out.reserve(idat.size() + 4096);
    Bytes ihdr;
    appendBigEndian32(ihdr, h.width);
    appendBigEndian32(ihdr, h.height);
    ihdr.insert(ihdr.end(), {std::uint8_t(f.depth), std::uint8_t(f.colourType), 0, 0, 0});
    EncodedImageIO::appendPNGChunk(out, "IHDR", ihdr);

    auto replacement = [&](std::string_view type) -> const Bytes* {
        for (const auto& [t, data] : converted)
            if (t == type) return &data;
        return nullptr;
    };
    auto carry = [&](const PngChunk& c) {
        if (c.is("bKGD") || c.is("sBIT")) {
            if (const Bytes* data = replacement(c.name())) EncodedImageIO::appendPNGChunk(out, c.name(), *data);
            return;
        }
        if (c.is("hIST")) {
            if (f.colourType != 3) return;
            // Usage counts of the new palette, scaled into 16 bits.
            std::vector<std::uint64_t> counts(f.palette.size(), 0);
            std::unordered_map<std::uint32_t, std::size_t> index;
            for (std::size_t i = f.palette.size(); i-- > 0;) {
                std::uint32_t v;
                std::memcpy(&v, f.palette[i].data(), 4);
                index[v] = i;
            }
            for (std::uint64_t i = 0; i < pixels.count(); ++i) {
                std::uint32_t v;
                std::memcpy(&v, pixels.samples.data() + 4 * i, 4);
                ++counts[index[v]];
            }
            const std::uint64_t most = std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
            Bytes data;
            for (std::uint64_t c : counts) {
                const std::uint64_t v = c == 0 ? 0 : std::max<std::uint64_t>(1, c * 65535 / most);
                data.push_back(std::uint8_t(v >> 8)), data.push_back(std::uint8_t(v));
            }
            EncodedImageIO::appendPNGChunk(out, "hIST", data);
            return;
        }
        appendChunk(out, c);
    };
    auto keep = [&](const PngChunk& c) {
        if (c.critical() || !c.crcValid || c.is("tRNS")) return false;
        return knownAncillary(c) || c.safeToCopy();
    };

    std::size_t firstData = chunks.size();
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].is("IDAT")) {
            firstData = i;
            break;
        }
    for (std::size_t i = 0; i < firstData; ++i)
        if (keep(chunks[i]) && beforePalette(chunks[i])) carry(chunks[i]);
    if (f.colourType == 3) {
        Bytes plte, trns;
        for (const auto& e : f.palette) plte.insert(plte.end(), e.begin(), e.begin() + 3);
        std::size_t last = 0;
        for (std::size_t i = 0; i < f.palette.size(); ++i)
            if (f.palette[i][3] != 255) last = i + 1;
        for (std::size_t i = 0; i < last; ++i) trns.push_back(f.palette[i][3]);
        EncodedImageIO::appendPNGChunk(out, "PLTE", plte);
        if (!trns.empty()) EncodedImageIO::appendPNGChunk(out, "tRNS", trns);
    } else {
        if ((f.colourType == 2 || f.colourType == 6) && (h.colourType == 2 || h.colourType == 6))
            for (std::size_t i = 0; i < firstData; ++i)
                if (chunks[i].is("PLTE")) appendChunk(out, chunks[i]); // a suggested palette stays
        if (f.hasKey) {
            Bytes trns;
            const int n = f.colourType == 0 ? 1 : 3;
            for (int k = 0; k < n; ++k) trns.push_back(std::uint8_t(f.key[std::size_t(k)] >> 8)), trns.push_back(std::uint8_t(f.key[std::size_t(k)]));
            EncodedImageIO::appendPNGChunk(out, "tRNS", trns);
        }
    }
    for (std::size_t i = 1; i < firstData; ++i)
        if (keep(chunks[i]) && !beforePalette(chunks[i])) carry(chunks[i]);
    constexpr std::size_t kMaxIdat = std::size_t(1) << 30;
    for (std::size_t at = 0; at < idat.size(); at += kMaxIdat)
        EncodedImageIO::appendPNGChunk(out, "IDAT", ByteView(idat).subspan(at, std::min(kMaxIdat, idat.size() - at)));
    for (std::size_t i = firstData; i < chunks.size(); ++i)
        if (keep(chunks[i])) carry(chunks[i]);
    EncodedImageIO::appendPNGChunk(out, "IEND", {});
    return out;
}

} // namespace

Result optimize(ByteView input, const Options& options) {
    Result result;
    // Asked between the steps and by each row group: the groups run on other threads.
    const std::function<bool()>* abort = encodeAbortTest();
    const auto abandoned = [&] {
        if (!encodeAborted(abort)) return false;
        result.status = Status::cancelled;
        result.message = "Cancelled.";
        return true;
    };
    auto chunks = parsePngChunks(input);
    if (!chunks || chunks->empty() || !chunks->front().is("IHDR") || chunks->front().data.size() != 13) {
        result.status = Status::invalidInput;
        result.message = "The data is not a PNG.";
        return result;
    }
    std::string message;
    auto decoded = decodePixels(input, &message);
    if (!decoded) {
        result.status = Status::invalidInput;
        result.message = message.empty() ? "The PNG could not be read." : message;
        return result;
    }
    const Pixels& original = *decoded;
    const Header header = readHeader(chunks->front());
    auto giveInput = [&] {
        result.png.assign(input.begin(), input.end());
        return result;
    };
    for (const PngChunk& c : *chunks)
        if (c.is("acTL") || c.is("fcTL") || c.is("fdAT")) return giveInput(); // animation frames depend on IHDR

    // The pixels in the narrowest sample size that holds them exactly.
    std::optional<Pixels> narrow = options.reduce ? narrowed(original) : std::nullopt;
    const Pixels& pixels = narrow ? *narrow : original;

    bool hasIccProfile = false;
    const PngChunk* background = nullptr;
    const PngChunk* significantBits = nullptr;
    for (const PngChunk& c : *chunks) {
        if (c.is("iCCP") && c.crcValid) hasIccProfile = true;
        if (c.is("bKGD") && c.crcValid) background = &c;
        if (c.is("sBIT") && c.crcValid) significantBits = &c;
    }

    std::vector<Format> candidates;
    auto inputFormat = identityFormat(header, *chunks);
    if (inputFormat) candidates.push_back(*inputFormat);
    if (options.reduce) {
        const Analysis a = analyse(pixels);
        const int depth = pixels.wide ? 16 : 8;
        const bool greyAllowed = !hasIccProfile || isGreyClass(header.colourType);
        const bool colourAllowed = !hasIccProfile || !isGreyClass(header.colourType);
        auto keyIn = [&](Format& f, int targetDepth) {
            f.hasKey = true;
            const unsigned step = (pixels.wide ? 65535u : 255u) / ((1u << targetDepth) - 1);
            const unsigned up = targetDepth == 16 && !pixels.wide ? 257u : 1u;
            for (int k = 0; k < 3; ++k) f.key[std::size_t(k)] = std::uint16_t(a.key[std::size_t(k)] * up / step);
        };
        if (a.grey && greyAllowed) {
            Format g;
            g.depth = depth == 8 ? a.greyDepth : 16;
            if (a.opaque) g.colourType = 0;
            else if (a.keyPossible) g.colourType = 0, keyIn(g, g.depth);
            else g.colourType = 4, g.depth = depth;
            candidates.push_back(g);
        }
        if (colourAllowed) {
            if (a.fewColours) candidates.push_back(paletteFormat(a));
            Format c;
            c.depth = depth;
            if (a.opaque) c.colourType = 2;
            else if (a.keyPossible) c.colourType = 2, keyIn(c, depth);
            else c.colourType = 6;
            candidates.push_back(c);
        }
    }
    // Input background colour, for converting bKGD to each candidate.
    std::optional<Colour16> backgroundValue;
    if (background && inputFormat) backgroundValue = backgroundColour(*background, header, *inputFormat);

    std::vector<Plan> plans;
    for (const Format& f : candidates) {
        if (std::find_if(plans.begin(), plans.end(), [&](const Plan& p) { return p.format == f; }) != plans.end()) continue;
        Plan plan{f, {}};
        if (backgroundValue) {
            auto data = backgroundChunk(*backgroundValue, f);
            if (!data) continue; // this format cannot carry the background colour
            plan.converted.emplace_back("bKGD", std::move(*data));
        }
        if (significantBits)
            if (auto data = significantBitsChunk(*significantBits, header, f)) plan.converted.emplace_back("sBIT", std::move(*data));
        plans.push_back(std::move(plan));
    }
    if (!options.compareFormats && plans.size() > 1) {
        // The smallest raw size; on equal sizes the earlier (simpler) format.
        auto best = std::min_element(plans.begin(), plans.end(), [&](const Plan& x, const Plan& y) {
            const std::uint64_t sx = x.format.rowBytes(header.width) * 256 + x.format.palette.size() * 4;
            const std::uint64_t sy = y.format.rowBytes(header.width) * 256 + y.format.palette.size() * 4;
            return sx < sy;
        });
        plans = {*best};
    }

    ThreadLoan loan(options.threads);
    const int threads = loan.threads();

    // Every candidate format packed once; formats whose pixels do not fit drop out.
    struct Candidate {
        std::size_t plan = 0;
        Bytes raw;
        std::uint64_t rowBytes = 0;
        int bpp = 1;
        std::uint64_t estimate = 0;
        Bytes filtered;          // the winning filter of every row group, once tried
        std::uint64_t size = 0;  // trial size of `filtered` plus the format's overhead
    };
    std::vector<Candidate> candidatesPacked;
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const Format& f = plans[p].format;
        auto raw = pack(pixels, f, threads);
        if (!raw) continue;
        Candidate& c = candidatesPacked.emplace_back();
        c.plan = p, c.raw = std::move(*raw), c.rowBytes = f.rowBytes(header.width), c.bpp = std::max(1, f.bitsPerPixel() / 8);
    }
    if (abandoned()) return result;
    if (candidatesPacked.empty()) {
        result.status = Status::internalFault;
        result.message = "No representation of the pixels could be written.";
        return result;
    }

    // Row groups: the unit of the filter trials, each about kGroupBytes of scanlines.
    constexpr std::uint64_t kGroupBytes = 256 * 1024;
    auto groupsOf = [&](const Candidate& c) {
        const std::uint32_t rows = std::uint32_t(std::clamp<std::uint64_t>(kGroupBytes / (c.rowBytes + 1), 1, header.height));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;
        for (std::uint32_t y = 0; y < header.height; y += std::min(rows, header.height - y))
            groups.emplace_back(y, y + std::min(rows, header.height - y));
        return groups;
    };

    // Formats first, by a cheap look before any real trial: every row group of each format,
    // filtered by the sum heuristic and by none, at the quickest deflate level. Formats far behind
    // the best are not tried further.
    Compressors quick(1, threads);
    if (candidatesPacked.size() > 1) {
        for (Candidate& c : candidatesPacked) {
            const auto groups = groupsOf(c);
            std::vector<std::uint64_t> sizes(groups.size());
            parallelFor(groups.size(), threads, [&](std::size_t i, int worker) {
                const auto [first, end] = groups[i];
                Bytes buffer((c.rowBytes + 1) * (end - first));
                std::uint64_t best = 0;
                for (FilterStrategy s : {FilterStrategy::minSum, FilterStrategy::none}) {
                    applyFilter(s, c.raw, c.rowBytes, first, end, c.bpp, buffer.data(), nullptr);
                    const std::uint64_t size = quick.at(worker).deflatedSize(buffer.data(), buffer.size());
                    if (s == FilterStrategy::minSum || size < best) best = size;
                }
                sizes[i] = best;
            });
            c.estimate = overhead(plans[c.plan].format);
            for (std::uint64_t size : sizes) c.estimate += size;
        }
        std::stable_sort(candidatesPacked.begin(), candidatesPacked.end(),
                         [](const Candidate& x, const Candidate& y) { return x.estimate < y.estimate; });
        const std::uint64_t reach = candidatesPacked.front().estimate + candidatesPacked.front().estimate / 16;
        while (candidatesPacked.size() > 1 && candidatesPacked.back().estimate > reach) candidatesPacked.pop_back();
    }

    // The filter trials: each row group of a format tries every strategy at the trial level and
    // keeps its smallest; the groups run in parallel. A format whose groups already add up to more
    // than the best format's total stops there.
    const bool single = options.filters.size() == 1 && candidatesPacked.size() == 1;
    Compressors trial(options.trialLevel, threads);
    std::uint64_t bestTotal = std::numeric_limits<std::uint64_t>::max();
    for (Candidate& c : candidatesPacked) {
        const auto groups = groupsOf(c);
        const std::uint64_t stride = c.rowBytes + 1;
        c.filtered.resize(stride * header.height);
        std::atomic<std::uint64_t> running{overhead(plans[c.plan].format)};
        std::atomic<bool> beaten{false};
        parallelFor(groups.size(), threads, [&](std::size_t i, int worker) {
            if (beaten || encodeAborted(abort)) return;
            const auto [first, end] = groups[i];
            std::uint8_t* target = c.filtered.data() + stride * first;
            const std::size_t length = stride * (end - first);
            if (single) {
                applyFilter(options.filters.front(), c.raw, c.rowBytes, first, end, c.bpp, target, nullptr);
                return;
            }
            std::unique_ptr<Compressor> brute;
            Bytes buffer(length);
            std::uint64_t best = 0;
            bool first_try = true;
            for (FilterStrategy s : options.filters) {
                if (s == FilterStrategy::brute && !brute) brute = std::make_unique<Compressor>(5);
                applyFilter(s, c.raw, c.rowBytes, first, end, c.bpp, buffer.data(), brute.get());
                const std::uint64_t size = trial.at(worker).deflatedSize(buffer.data(), length);
                if (first_try || size < best) {
                    best = size, first_try = false;
                    std::memcpy(target, buffer.data(), length);
                }
            }
            if ((running += best) > bestTotal) beaten = true;
        });
        c.size = beaten ? std::numeric_limits<std::uint64_t>::max() : running.load();
        if (beaten) Bytes().swap(c.filtered);
        else bestTotal = std::min(bestTotal, c.size);
        Bytes().swap(c.raw);
    }
    if (abandoned()) return result;
    std::stable_sort(candidatesPacked.begin(), candidatesPacked.end(),
                     [](const Candidate& x, const Candidate& y) { return x.size < y.size; });

    // Final compression of the best candidate, in pieces on every borrowed thread.
    Candidate& winner = candidatesPacked.front();
    std::size_t bestPlan = winner.plan;
    // Zopfli's cost grows with the data: large images get fewer rounds and one candidate, huge
    // ones none.
    const std::size_t filteredSize = winner.filtered.size();
    const int iterations = zopfliRounds(options, filteredSize);
    int zopfliCandidates = options.zopfliCandidates;
    if (filteredSize > (std::size_t(4) << 20)) zopfliCandidates = 1;
    Bytes bestIdat = zlibStream(winner.filtered, options.finalLevel, threads, options.pieceBytes);
    if (iterations > 0) {
        // Zopfli usually wins, but not always: the smaller stream is kept.
        std::size_t best = bestIdat.size() + overhead(plans[bestPlan].format);
        for (std::size_t i = 0; i < candidatesPacked.size() && i < std::size_t(std::max(1, zopfliCandidates)); ++i) {
            const Candidate& c = candidatesPacked[i];
            if (c.filtered.empty()) break;
            Bytes z = zopfliCompress(c.filtered, iterations);
            const std::size_t total = z.size() + overhead(plans[c.plan].format);
            if (total < best) bestIdat = std::move(z), bestPlan = c.plan, best = total;
        }
    }
    if (abandoned()) return result;
    const Plan& plan = plans[bestPlan];
    Bytes png = assemble(header, *chunks, plan.format, bestIdat, pixels, plan.converted);

    // Nothing goes out that does not decode to the same samples.
    if (!decodesTo(png, original)) {
        result.status = Status::internalFault;
        result.message = "The optimised PNG did not decode to the same pixels.";
        return result;
    }
    if (png.size() >= input.size()) return giveInput();
    result.png = std::move(png);
    return result;
}

} // namespace pluff::pngopt
