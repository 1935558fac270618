/*
 * Turns an encoded image into an 8-bit palette PNG of at most 256 entries. encodePNGData decodes
 * the picture to premultiplied RGBA, pq::quantize undoes the premultiplication, picks a palette
 * and maps each pixel to an entry with error diffusion, and PQWriteIndexedPNG serialises the
 * result. The palette is the exact set of colours when it fits; otherwise a histogram of 32 levels
 * per channel feeds a median cut. Transparency is all or nothing: pixels with alpha below 128
 * share palette entry 0, and the rest come out opaque. Failures come back as an empty optional or
 * false.
 */
#include "PluffCore/EncoderGlue/PngQuantEncoder.h"

#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Image/Image.h"

#include <algorithm>
#include <climits>
#include <libdeflate.h>
#include <memory>
#include <new>

namespace pluff {

using EncodedImageIO::appendBigEndian32;

namespace pq {

// Measures the extent of the occupied bins, not of the box itself, so empty margins don't attract
// a split. Box bounds are inclusive. Returns 0, 1 or 2 for red, green or blue, with ties going to
// the earlier channel, and -1 when the box is empty or all its pixels share one bin, since no
// split could then separate them.
int PQLongestChannel(const Box& box, const std::uint32_t* counts) {
    // The bounds start inverted, outside the 0 to 31 bin range, so the first occupied bin sets
    // both; a high bound still at -1 afterwards means nothing was found.
    int lo[3] = {32, 32, 32}, hi[3] = {-1, -1, -1};
    for (int r = box.r0; r <= box.r1; ++r)
        for (int g = box.g0; g <= box.g1; ++g)
            for (int b = box.b0; b <= box.b1; ++b) {
                if (counts[binIndex(r, g, b)] == 0) continue;
                lo[0] = std::min(lo[0], r), hi[0] = std::max(hi[0], r);
                lo[1] = std::min(lo[1], g), hi[1] = std::max(hi[1], g);
                lo[2] = std::min(lo[2], b), hi[2] = std::max(hi[2], b);
            }
    if (hi[0] < 0) return -1;
    const int dr = hi[0] - lo[0], dg = hi[1] - lo[1], db = hi[2] - lo[2];
    int axis = 2;
    if (dr >= dg && dr >= db) axis = 0;
    else if (dg >= dr && dg >= db) axis = 1;
    const int extent = axis == 0 ? dr : axis == 1 ? dg : db;
    return extent == 0 ? -1 : axis;
}

// Adds up the pixel count and channel sums over the inclusive box. The sums hold full 8-bit values
// rather than bin coordinates, so dividing by the count gives a mean finer than the bins. The
// count may be zero, which a caller must check before dividing.
CubeStats PQCubeStats(const Box& box, const std::uint32_t* counts, const std::uint64_t* sumR,
                      const std::uint64_t* sumG, const std::uint64_t* sumB) {
    CubeStats stats;
    for (int r = box.r0; r <= box.r1; ++r)
        for (int g = box.g0; g <= box.g1; ++g)
            for (int b = box.b0; b <= box.b1; ++b) {
                const int i = binIndex(r, g, b);
                stats.count += counts[i];
                stats.r += sumR[i];
                stats.g += sumG[i];
                stats.b += sumB[i];
            }
    return stats;
}

// Restores straight colour in place, rounding to nearest by adding half the alpha: a stored 64 at
// alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by
// zero; alpha 255 needs no change. The clamp covers a channel larger than its alpha.
void unpremultiply(Bytes& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) rgba[i + c] = std::uint8_t(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
}

// Bins colours by the top five bits of each channel, hence 32 × 32 × 32 = 32768 bins. Pixels with
// alpha below 16 are left out, so an almost invisible colour takes no share of the palette; a
// picture made only of those leaves `counted` at 0.
Histogram histogram(const Bytes& rgba) {
    Histogram h;
    h.counts.assign(32768, 0);
    h.sumR.assign(32768, 0);
    h.sumG.assign(32768, 0);
    h.sumB.assign(32768, 0);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] < 16) continue;
        const int bin = binIndex(rgba[i] >> 3, rgba[i + 1] >> 3, rgba[i + 2] >> 3);
        ++h.counts[bin];
        h.sumR[bin] += rgba[i];
        h.sumG[bin] += rgba[i + 1];
        h.sumB[bin] += rgba[i + 2];
        ++h.counted;
    }
    return h;
}

namespace {

// These two return references, so medianCutPalette can both read a box's bound on the chosen axis
// and move it.
int& lower(Box& box, int axis) { return axis == 0 ? box.r0 : axis == 1 ? box.g0 : box.b0; }
int& upper(Box& box, int axis) { return axis == 0 ? box.r1 : axis == 1 ? box.g1 : box.b1; }

CubeStats stats(const Box& box, const Histogram& h) {
    return PQCubeStats(box, h.counts.data(), h.sumR.data(), h.sumG.data(), h.sumB.data());
}

} // namespace

// Starts from one box and keeps cutting the most populous one that can be cut, until there are 256
// boxes or none is left to cut. Each occupied box then yields the mean colour of its pixels. boxes
// and population run in parallel and must be updated together. An empty histogram gives an empty
// palette.
std::vector<std::array<std::uint8_t, 3>> medianCutPalette(const Histogram& h) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    if (h.counted == 0) return colours;
    std::vector<Box> boxes(1);
    std::vector<std::uint32_t> population(1, std::uint32_t(h.counted));
    boxes.reserve(256);
    population.reserve(256);
    while (boxes.size() < 256) {
        // The most populous splittable box; the lower index wins ties.
        int chosen = -1, axis = -1;
        std::vector<int> order(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return population[a] > population[b]; });
        for (int i : order) {
            // The order is descending, so once a box holds a single pixel no later one can be
            // split either.
            if (population[i] <= 1) break;
            const int channel = PQLongestChannel(boxes[i], h.counts.data());
            if (channel != -1) {
                chosen = i, axis = channel;
                break;
            }
        }
        // Every remaining box is a single pixel or a single bin, so the palette ends up with fewer
        // than 256 colours.
        if (chosen < 0) break;

        Box box = boxes[chosen];
        const int lo = lower(box, axis), hi = upper(box, axis);
        // Pixel count of each one-bin-thick layer of the box along the chosen axis, indexed from
        // the box's lower bound.
        std::vector<std::uint64_t> slices(std::size_t(hi - lo + 1), 0);
        for (int r = box.r0; r <= box.r1; ++r)
            for (int g = box.g0; g <= box.g1; ++g)
                for (int b = box.b0; b <= box.b1; ++b) {
                    const int coordinate = axis == 0 ? r : axis == 1 ? g : b;
                    slices[std::size_t(coordinate - lo)] += h.counts[binIndex(r, g, b)];
                }
        // The walk runs over the occupied slices only, from the first to the one before the last:
        // walking the box's whole range let a box whose pixels end below its upper bound split
        // into itself and an empty box, and it then stayed whole for good, its colour the mean of
        // everything in it, far from each of them. Both halves now always hold pixels.
        int first = lo, last = hi;
        while (slices[std::size_t(first - lo)] == 0) ++first;
        while (slices[std::size_t(last - lo)] == 0) --last;
        const std::uint64_t pop = population[chosen];
        std::uint64_t total = 0;
        int split = first;
        // Accumulates layers until at least half the pixels lie at or below the split. With layers
        // of 3, 4 and 3 pixels, half is 5: the total goes 3, then 7, so the lower box takes two
        // layers (7 pixels) and the upper one (3). With layers of 1 and 9 the walk ends before
        // reaching half, and the split stays after the first layer, leaving the upper box its 9.
        for (int idx = first; idx <= last - 1; ++idx) {
            split = idx;
            total += slices[std::size_t(idx - lo)];
            if (total >= (pop >> 1) && total < pop) break;
        }
        split = std::min(split, last - 1);

        Box lowerBox = box, upperBox = box;
        upper(lowerBox, axis) = split;
        lower(upperBox, axis) = split + 1;
        const std::uint64_t lowerCount = stats(lowerBox, h).count;
        const std::uint64_t upperCount = stats(upperBox, h).count;
        if (lowerCount == 0 || upperCount == 0) {
            population[chosen] = 0;
            continue;
        }
        // The lower half takes over the old slot and the upper half goes to the end, so the
        // indexes of the other boxes stay valid.
        boxes[chosen] = lowerBox;
        population[chosen] = std::uint32_t(lowerCount);
        boxes.push_back(upperBox);
        population.push_back(std::uint32_t(upperCount));
    }
    for (const Box& box : boxes) {
        if (colours.size() >= 256) break;
        const CubeStats s = stats(box, h);
        if (s.count == 0) continue;
        // The mean is truncated: two pixels with reds 10 and 13 give 23 / 2 = 11.
        colours.push_back({std::uint8_t(s.r / s.count), std::uint8_t(s.g / s.count), std::uint8_t(s.b / s.count)});
    }
    return colours;
}

// Collects the distinct colours of pixels with alpha 16 or more, sorted by red, green, then blue,
// so the result doesn't depend on pixel order. An empty result means either more than `limit`
// colours or no such pixel. `limit` must stay below the 4096 slots, because probing for a new
// colour ends only at a free one.
std::vector<std::array<std::uint8_t, 3>> exactColours(const Bytes& rgba, std::size_t limit) {
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> slots(4096, 0); // packed colour + 1; open addressing
    std::uint32_t last = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] < 16) continue;
        // The added 1 keeps black, packed as 0, distinct from an empty slot, and from the initial
        // value of `last`.
        const std::uint32_t key = (std::uint32_t(rgba[i]) << 16 | std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]) + 1;
        // Runs of one colour skip the table lookup.
        if (key == last) continue;
        last = key;
        // The product wraps at 32 bits and its top 12 bits select one of the 4096 slots; the mask
        // below wraps the probe at the end of the table.
        std::size_t slot = (key * 2654435761u) >> 20;
        while (slots[slot] != 0 && slots[slot] != key) slot = (slot + 1) & 4095;
        if (slots[slot] == key) continue;
        if (seen.size() == limit) return {};
        slots[slot] = key;
        seen.push_back(key - 1);
    }
    std::sort(seen.begin(), seen.end());
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (std::uint32_t v : seen) colours.push_back({std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    return colours;
}

namespace {

// The palette's colours ordered by red, for the nearest-colour search: a search from the entry
// nearest in red outwards stops on each side once red alone is farther than the best so far.
class NearestColour {
public:
    // Entries before `offset` are left out, so a search can't return the transparent entry. The
    // palette is held by reference and must outlive this object, unchanged.
    NearestColour(const std::vector<std::array<std::uint8_t, 3>>& palette, int offset) : palette_(palette) {
        for (int e = offset; e < int(palette.size()); ++e) order_.push_back(e);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return palette[std::size_t(a)][0] < palette[std::size_t(b)][0]; });
        for (int e : order_) red_.push_back(palette[std::size_t(e)][0]);
    }

    // The entry at the smallest squared distance; of equals the lowest entry.
    int find(const int value[3], int& distance) const {
        const int n = int(order_.size());
        int right = int(std::lower_bound(red_.begin(), red_.end(), value[0]) - red_.begin());
        int left = right - 1;
        int best = -1, bestDistance = INT_MAX;
        const auto consider = [&](int at) {
            const auto& p = palette_[std::size_t(order_[std::size_t(at)])];
            const int dr = value[0] - p[0], dg = value[1] - p[1], db = value[2] - p[2];
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance || (d == bestDistance && order_[std::size_t(at)] < best)) bestDistance = d, best = order_[std::size_t(at)];
        };
        // Both sides advance in turn, which tightens the best distance early. With a best squared
        // distance of 25, an entry whose red is 6 away (36) ends its side, as all beyond it are at
        // least as far. The test is strict so that entries at an equal distance are still seen and
        // the lowest can win.
        while (left >= 0 || right < n) {
            if (right < n) {
                const int dr = red_[std::size_t(right)] - value[0];
                if (dr * dr > bestDistance) right = n;
                else consider(right++);
            }
            if (left >= 0) {
                const int dr = value[0] - red_[std::size_t(left)];
                if (dr * dr > bestDistance) left = -1;
                else consider(left--);
            }
        }
        distance = bestDistance;
        return best;
    }

private:
    // order_ holds palette indexes sorted by red, and red_ the red value at the same position,
    // kept apart for the binary search.
    const std::vector<std::array<std::uint8_t, 3>>& palette_;
    std::vector<int> order_;
    std::vector<int> red_;
};

} // namespace

// Expects premultiplied RGBA and takes it by value because it is rewritten in place. Returns
// nothing when the size doesn't match the dimensions or when no pixel has alpha of at least 16, as
// there is then no colour to build a palette from.
std::optional<IndexedImage> quantize(std::int32_t width, std::int32_t height, Bytes rgba) {
    if (width < 1 || height < 1 || rgba.size() != std::uint64_t(width) * std::uint64_t(height) * 4)
        return std::nullopt;
    unpremultiply(rgba);

    IndexedImage out;
    out.width = width;
    out.height = height;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] < 128) {
            out.transparentEntry = true;
            break;
        }
    // With a transparent entry at index 0, the real colours start at 1 and only 255 of them fit.
    const int offset = out.transparentEntry ? 1 : 0;
    // A picture with no more colours than the palette holds keeps every one of them exactly (the
    // 15-bit histogram would merge colours that share a bin); otherwise median cut chooses.
    auto colours = exactColours(rgba, out.transparentEntry ? 255 : 256);
    // Empty covers both too many colours and none at all; in the second case the histogram is
    // empty too, and the next check gives up.
    if (colours.empty()) colours = medianCutPalette(histogram(rgba));
    if (colours.empty()) return std::nullopt;
    if (out.transparentEntry) out.palette.push_back({0, 0, 0});
    // Median cut can return 256 colours, one too many beside the transparent entry; the cap keeps
    // every index within a byte.
    const std::size_t kept = out.transparentEntry ? std::min<std::size_t>(colours.size(), 255) : colours.size();
    out.palette.insert(out.palette.end(), colours.begin(), colours.begin() + std::ptrdiff_t(kept));

    const std::size_t w = std::size_t(width);
    out.indices.assign(w * std::size_t(height), 0);
    // Error terms in sixteenths; the error of pixel x sits at x + 1, with a guard at each end.
    std::vector<std::int16_t> current[3], next[3];
    for (int c = 0; c < 3; ++c) current[c].assign(w + 2, 0), next[c].assign(w + 2, 0);
    const NearestColour nearest(out.palette, offset);
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        for (int c = 0; c < 3; ++c) std::fill(next[c].begin(), next[c].end(), 0);
        const std::uint8_t* row = rgba.data() + y * w * 4;
        std::uint8_t* indexRow = out.indices.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* px = row + x * 4;
            // Error waiting at a transparent pixel is not passed on, so colour doesn't bleed
            // across a gap.
            if (px[3] < 128) {
                indexRow[x] = 0;
                continue;
            }
            int value[3];
            // The stored sixteenths become whole levels here, truncated towards zero. Clamping
            // keeps the target a real colour and bounds the error handed on.
            for (int c = 0; c < 3; ++c) value[c] = std::clamp(px[c] + current[c][x + 1] / 16, 0, 255);
            int distance = 0;
            int best = nearest.find(value, distance);
            // Diffusion spreads a colour's error over entries near it, never onto a distant one: a
            // flat fill whose entry is a level off would otherwise gather its error until a far
            // entry won, a speck of another colour in it. A choice farther from the pixel's own
            // colour than kFarthest, and twice as far as the entry nearest to it, gives way to that
            // entry, and the error waiting here is dropped.
            const auto& candidate = out.palette[std::size_t(best)];
            const int dr = px[0] - candidate[0], dg = px[1] - candidate[1], db = px[2] - candidate[2];
            const int fromPixel = dr * dr + dg * dg + db * db;
            if (fromPixel > kFarthestDither * kFarthestDither) {
                const int own[3] = {px[0], px[1], px[2]};
                int ownDistance = 0;
                const int ownBest = nearest.find(own, ownDistance);
                // Distances are squared, so the factor 4 means twice as far: if the pixel's own
                // nearest entry is 10 away (100), the dithered choice gives way only beyond 20
                // (400).
                if (fromPixel > 4 * ownDistance) {
                    best = ownBest;
                    // The error below is then measured from the pixel's own colour, which is what
                    // drops the accumulated part.
                    for (int c = 0; c < 3; ++c) value[c] = own[c];
                }
            }
            indexRow[x] = std::uint8_t(best);
            const auto& chosen = out.palette[std::size_t(best)];
            // Floyd–Steinberg weights: 7 to the right, then 3, 5 and 1 to the row below at left,
            // centre and right, 16 in total. An error of 8 sends 56, 24, 40 and 8 sixteenths. What
            // lands in the guards at the row ends is never read. A cell gathers at most 16 × 255 =
            // 4080, well within 16 bits.
            for (int c = 0; c < 3; ++c) {
                const int e = value[c] - chosen[std::size_t(c)];
                current[c][x + 2] = std::int16_t(current[c][x + 2] + 7 * e);
                next[c][x] = std::int16_t(next[c][x] + 3 * e);
                next[c][x + 1] = std::int16_t(next[c][x + 1] + 5 * e);
                next[c][x + 2] = std::int16_t(next[c][x + 2] + e);
            }
        }
        // The row below becomes the current one; the old buffer is cleared at the top of the loop
        // before reuse.
        for (int c = 0; c < 3; ++c) std::swap(current[c], next[c]);
    }
    return out;
}

// Writes the signature, IHDR, PLTE, optional tRNS, one IDAT and IEND, in that order, since PNG
// requires the palette and its transparency before the image data. Index values are not checked,
// so the caller must keep them below the palette size. Returns nothing on inconsistent dimensions,
// a palette that is empty or over 256 entries, or a compression failure.
std::optional<Bytes> PQWriteIndexedPNG(const IndexedImage& image) {
    if (image.width < 1 || image.height < 1 || image.palette.empty() || image.palette.size() > 256) return std::nullopt;
    const std::uint64_t w = std::uint64_t(image.width), h = std::uint64_t(image.height);
    if (image.indices.size() != w * h) return std::nullopt;

    Bytes out(std::begin(EncodedImageIO::pngSignature), std::end(EncodedImageIO::pngSignature));
    Bytes ihdr;
    appendBigEndian32(ihdr, std::uint32_t(image.width));
    appendBigEndian32(ihdr, std::uint32_t(image.height));
    // Bit depth 8, colour type 3 (palette), then the standard compression and filter methods and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    EncodedImageIO::appendPNGChunk(out, "IHDR", ihdr);
    Bytes plte;
    for (const auto& entry : image.palette) plte.insert(plte.end(), entry.begin(), entry.end());
    EncodedImageIO::appendPNGChunk(out, "PLTE", plte);
    if (image.transparentEntry) {
        // One byte is enough: it makes entry 0 transparent, and PNG treats entries without a tRNS
        // value as opaque.
        const std::uint8_t alpha = 0;
        EncodedImageIO::appendPNGChunk(out, "tRNS", ByteView(&alpha, 1));
    }

    Bytes raw;
    raw.reserve((w + 1) * h);
    for (std::uint64_t y = 0; y < h; ++y) {
        // Each row starts with filter type 0 (none), so a 3 × 2 picture becomes 8 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), image.indices.begin() + std::ptrdiff_t(y * w), image.indices.begin() + std::ptrdiff_t((y + 1) * w));
    }
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(9), &libdeflate_free_compressor);
    if (!compressor) return std::nullopt;
    // libdeflate's raw deflate call leaves out the zlib wrapper, so the two header bytes go in
    // front here and the checksum behind.
    Bytes zlib{0x78, 0x01};
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), raw.size());
    zlib.resize(2 + bound);
    const std::size_t deflated = libdeflate_deflate_compress(compressor.get(), raw.data(), raw.size(), zlib.data() + 2, bound);
    if (deflated == 0) return std::nullopt;
    zlib.resize(2 + deflated);
    // Adler-32 over the uncompressed bytes, filter bytes included, as zlib requires. Reducing
    // after each byte keeps both sums below 65521, so they fit the two 16-bit halves.
    std::uint32_t s1 = 1, s2 = 0;
    for (std::uint8_t b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    appendBigEndian32(zlib, (s2 << 16) | s1);
    // A PNG chunk length may not exceed 2^31 - 1.
    if (zlib.size() > 0x7FFFFFFFu) return std::nullopt;
    EncodedImageIO::appendPNGChunk(out, "IDAT", zlib);
    EncodedImageIO::appendPNGChunk(out, "IEND", {});
    return out;
}

} // namespace pq

// Any standard exception, from decoding or from running out of memory, becomes an empty result, so
// a caller only has to test the optional.
std::optional<Bytes> PngQuantEncoder::encodePNGData(ByteView imageBytes) {
    try {
        if (imageBytes.empty()) return std::nullopt;
        // Drawn into a premultiplied 8-bit sRGB bitmap, as the renderer hands pixels over.
        PixelBuffer drawn = Image::load(imageBytes).rgba8(AlphaMode::premultiplied);
        const std::int64_t width = drawn.size.width, height = drawn.size.height;
        // quantize takes 32-bit dimensions, so the range is checked before narrowing.
        if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
        auto indexed = pq::quantize(std::int32_t(width), std::int32_t(height), std::move(drawn.bytes));
        if (!indexed) return std::nullopt;
        return pq::PQWriteIndexedPNG(*indexed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The source is read and encoded in full before anything is written, so a failed encode leaves the
// destination untouched.
bool PngQuantEncoder::pluffFileAtPath(const std::filesystem::path& source, const std::filesystem::path& destination) {
    try {
        const Bytes input = readWholeFile(source);
        const auto output = encodePNGData(input);
        if (!output) return false;
        writeFileAtomically(destination, *output);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pluff
