#pragma once
// The lossless PNG optimiser: decodes a PNG with libpng, looks for the smallest representation
// that decodes to exactly the same RGBA samples (16→8-bit, colour→grey, dropping alpha or
// turning it into a tRNS key, palettes of up to 256 colours, grey and palette bit depths below
// 8), tries several row-filter strategies, compresses with libdeflate (zopfli at the strongest
// presets) and writes one IDAT. Every chunk it can carry over stays: colour-dependent chunks
// (bKGD, sBIT, hIST) are converted, unknown chunks that are not safe to copy are dropped as the
// PNG rules ask. The output is never interlaced. Every result is decoded again and compared
// sample by sample with the input; the result is never larger than the input (the input itself
// comes back when nothing smaller was found). Animated PNGs come back unchanged.
//
// How it spends its time:
// - Formats are chosen before any filter trial: each candidate is deflated once at libdeflate's
//   quickest level, and those more than a sixteenth behind the best are dropped.
// - Filter trials run on row groups of about 256 KiB: each group keeps the strategy whose
//   deflate is smallest, so the written stream mixes strategies group by group. The groups run
//   in parallel; a format whose groups already add up to more than an earlier format's total
//   stops there.
// - The written stream is deflated in pieces of at least `pieceBytes` (at most 16 of them, however
//   many threads run them, so that the bytes never depend on the thread count), joined into one
//   zlib stream (each piece starts with an empty window, a few bytes each).
// - Threads are borrowed for the length of one call from the process-wide budget the codecs
//   share (WorkerThreads.h), so a batch that optimises several files at once does not multiply
//   files by threads.
//
// Reentrant; nothing is shared between calls. Errors are reported in the result, never thrown.

#include "PluffCore/Metadata/ImageChunks.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pluff::pngopt {

enum class FilterStrategy { none, sub, up, average, paeth, minSum, entropy, brute };

struct Options {
    std::vector<FilterStrategy> filters;     // tried in this order; the first is the pick when only one
    bool reduce = true;                      // colour type, bit depth and palette reductions
    bool compareFormats = false;             // weigh candidate formats by a quick deflate instead of by raw size
    int trialLevel = 6;                      // libdeflate level used to compare strategies
    int finalLevel = 6;                      // libdeflate level of the written stream (≥ trialLevel)
    int zopfliIterations = 0;                // 0: no zopfli
    int zopfliCandidates = 0;                // how many of the best formats zopfli recompresses
    int threads = 0;                         // 0: borrowed from the process-wide budget (WorkerThreads.h)
    std::size_t pieceBytes = 256 * 1024;     // smallest piece of the final stream compressed on a thread of its own
};

// Levels 0 (quickest) to 6 (most thorough); every level above 6 is level 6. A higher level
// never tries fewer strategies or spends less deflate effort than a lower one.
Options presetOptions(std::uint8_t preset);

// Zopfli's cost grows with the rounds times the bytes it compresses, so its rounds shrink as the
// picture grows: at most `options.zopfliIterations`, and no more than fit in zopfliByteRounds
// (rounds × filtered bytes); none when not one round fits. A larger picture then costs zopfli no
// more time than a smaller one, and the rest of the optimiser costs time in proportion to its size.
inline constexpr std::size_t zopfliByteRounds = std::size_t(32) << 20;
int zopfliRounds(const Options& options, std::size_t filteredBytes);

// `cancelled`: the caller abandoned it part-way (EncodeAbort.h).
enum class Status { ok, invalidInput, internalFault, cancelled };

struct Result {
    Status status = Status::ok;
    Bytes png;           // set when ok
    std::string message; // why it failed
};

Result optimize(ByteView input, const Options& options);

// Scanline helpers. putBits ORs `value` into the `depth`-bit sample x of a packed row (zeroed
// first). filterRow writes filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of the `n` bytes
// of `cur` to `out` as the filter byte and the filtered bytes; `prev` is the row above, null for
// the first; `bpp` the bytes per pixel (at least 1).
void putBits(std::uint8_t* row, std::uint64_t x, int depth, unsigned value);
std::uint8_t paethPredictor(int a, int b, int c);
void filterRow(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::uint64_t n, int bpp, std::uint8_t* out);
// filterRowMinSum writes, the same way, the filter whose filtered bytes have the smallest absolute
// sum (the first of equals), using `trial` (n + 1 bytes) to try each.
void filterRowMinSum(const std::uint8_t* cur, const std::uint8_t* prev, std::uint64_t n, int bpp, std::uint8_t* trial,
                     std::uint8_t* out);

// Decoded samples of a PNG: width × height RGBA, 8-bit or (wide) 16-bit big-endian.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    bool wide = false;
    Bytes samples;

    std::uint64_t count() const { return std::uint64_t(width) * height; }
    // Sample c (0 R, 1 G, 2 B, 3 A) of pixel i scaled to 16 bits.
    std::uint16_t sample16(std::uint64_t i, int c) const {
        return wide ? std::uint16_t((samples[8 * i + 2 * c] << 8) | samples[8 * i + 2 * c + 1])
                    : std::uint16_t(samples[4 * i + c] * 257);
    }
};

// Decodes every pixel (interlaced or not, any colour type and depth; tRNS becomes alpha).
// Nothing, with a message, when the data is not a PNG libpng accepts or exceeds the image
// layer's pixel limit.
std::optional<Pixels> decodePixels(ByteView png, std::string* message = nullptr);
// True when both decode to the same RGBA values (8-bit samples compared as their 16-bit scale).
bool samePixels(const Pixels& a, const Pixels& b);
// True when `png` decodes to the same RGBA values as `expected`, read a row at a time.
bool decodesTo(ByteView png, const Pixels& expected);

} // namespace pluff::pngopt
