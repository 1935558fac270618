#pragma once
// The progressive coder's AC scans, first and refinement, over one component's nonzero
// coefficients: the file writer codes its scans with it, and the scan search counts what it would
// code to price a candidate scan, so the two always agree on the symbols.
//
// A coder hands what it codes to a sink:
//   symbol(slot, s)                       a symbol of the Huffman table in `slot`
//   symbolAndBits(slot, s, value, count)  a symbol, then the low `count` bits of `value`
//   bits(value, count)                    bits sent as they are
// and keeps the correction bits that wait for a symbol in the sink's `Held`: HeldBits where they
// are written, HeldCount where they are only counted (such a sink's bits() takes any count).

#include "PluffCore/EncoderGlue/JPEGQuantizer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pluff::jpeg {

// The limits on an end-of-band run: it is sent at 32,767 blocks, or once the correction bits it
// holds back pass 937 (what a 1,000-bit buffer keeps with room for one more block's 63).
constexpr std::uint32_t maxEndRunBlocks = 0x7FFF;
constexpr std::size_t maxHeldCorrectionBits = 1000 - 63;

// Blocks' nonzero AC coefficients, block after block, in zig-zag order within a block.
struct SparseBlocks {
    std::vector<std::uint32_t> start; // block b's entries are start[b] … start[b + 1] − 1
    std::vector<std::uint8_t> position;
    std::vector<std::int16_t> value;
    std::vector<std::int16_t> dc; // each block's DC, where the scan writer gathers them

    std::size_t blockCount() const { return start.empty() ? 0 : start.size() - 1; }
};

// A block's nonzero AC coefficients (natural order in, zig-zag order out) into `positions` and
// `values`, which have room for 63 whatever the count; returns how many there are.
inline int gatherNonzeroAC(const std::int16_t (&block)[64], std::uint8_t* positions, std::int16_t* values) {
    int n = 0;
    for (std::uint64_t left = nonzeroACZigzag(block); left; left &= left - 1, ++n) {
        const int k = std::countr_zero(left);
        positions[n] = std::uint8_t(k);
        values[n] = block[zigzagOrder[std::size_t(k)]];
    }
    return n;
}

// An AC scan of one component: the band ss…se of zig-zag positions, bits al and up sent, ah the
// previous scan's al (0 for a first scan).
struct ACBand {
    int ss = 1, se = 63, ah = 0, al = 0;
    bool operator==(const ACBand&) const = default;
};

// Correction bits waiting for the next symbol, kept to be written (packed, first bit highest;
// a scan holds at most maxHeldCorrectionBits + 63 of them) …
struct HeldBits {
    static constexpr int capacity = 17 * 64;
    std::array<std::uint64_t, capacity / 64> words;
    int count = 0;

    void add(int bit) { append(std::uint64_t(bit & 1), 1); }
    void add(const HeldBits& more) {
        for (int i = 0; i < more.count; i += 32) {
            const int n = std::min(32, more.count - i);
            append(more.bitsAt(i, n), n);
        }
    }
    std::size_t size() const { return std::size_t(count); }
    void clear() { count = 0; }
    template <class Sink>
    void sendTo(Sink& sink) {
        for (int i = 0; i < count; i += 16) {
            const int n = std::min(16, count - i);
            sink.bits(std::uint32_t(bitsAt(i, n)), n);
        }
        count = 0;
    }

private:
    // The low `n` bits of `value` after those held, 1 ≤ n ≤ 32.
    void append(std::uint64_t value, int n) {
        const int word = count >> 6, room = 64 - (count & 63);
        if (room == 64) words[std::size_t(word)] = 0;
        if (n <= room) {
            words[std::size_t(word)] |= value << (room - n);
        } else {
            words[std::size_t(word)] |= value >> (n - room);
            words[std::size_t(word) + 1] = value << (64 - (n - room));
        }
        count += n;
    }
    // Held bits i … i + n − 1 as a number, the first highest; 1 ≤ n ≤ 32.
    std::uint64_t bitsAt(int i, int n) const {
        const int word = i >> 6, offset = i & 63;
        std::uint64_t top = words[std::size_t(word)] << offset;
        if (offset + n > 64) top |= words[std::size_t(word) + 1] >> (64 - offset);
        return top >> (64 - n);
    }
};

// … or only counted.
struct HeldCount {
    std::size_t count = 0;

    void add(int) { ++count; }
    void add(const HeldCount& more) { count += more.count; }
    std::size_t size() const { return count; }
    void clear() { count = 0; }
    template <class Sink>
    void sendTo(Sink& sink) {
        sink.bits(0, int(count));
        count = 0;
    }
};

// Calls visit(k, value, magnitude) for each coefficient of block b in the band whose magnitude
// from bit al up is nonzero, in zig-zag order, until visit returns false.
template <class Visit>
void forEachInBand(const SparseBlocks& sparse, const ACBand& band, std::int64_t b, Visit&& visit) {
    const std::uint32_t end = sparse.start[std::size_t(b) + 1];
    const std::uint8_t* position = sparse.position.data();
    const std::int16_t* value = sparse.value.data();
    const int ss = band.ss, se = band.se, al = band.al;
    for (std::uint32_t e = sparse.start[std::size_t(b)]; e < end; ++e) {
        const int k = position[e];
        if (k < ss) continue;
        if (k > se) break;
        const int v = value[e];
        const int m = std::abs(v) >> al;
        if (m != 0 && !visit(k, v, m)) return;
    }
}

// Whether block b codes a symbol of its own in the band's scan: a value that is nonzero (first
// scan) or becomes nonzero (refinement) with bit al.
inline bool codesSymbol(const SparseBlocks& sparse, const ACBand& band, std::int64_t b) {
    bool found = false;
    forEachInBand(sparse, band, b, [&](int, int, int m) {
        found = band.ah == 0 || m == 1;
        return !found;
    });
    return found;
}

// The end-of-band run and the correction bits that wait for it.
template <class Sink>
struct EndRun {
    Sink& sink;
    int slot;
    std::uint32_t blocks = 0;
    typename Sink::Held corrections{};

    void flush() {
        if (blocks == 0) return;
        const int n = magnitudeCategory(int(blocks)) - 1;
        sink.symbolAndBits(slot, n << 4, blocks, n);
        corrections.sendTo(sink);
        blocks = 0;
    }
};

// The band's scan over blocks [first, end), with an end-of-band run of none before and its run
// sent at the end; symbols of the table in `slot`.
template <class Sink>
void codeACBlocks(const SparseBlocks& sparse, const ACBand& band, int slot, std::int64_t first, std::int64_t end, Sink& sink) {
    const int ss = band.ss, se = band.se;
    EndRun<Sink> endRun{sink, slot};
    typename Sink::Held ownCorrections{};
    for (std::int64_t b = first; b < end; ++b) {
        if (band.ah == 0) {
            int previous = ss - 1;
            forEachInBand(sparse, band, b, [&](int k, int v, int m) {
                endRun.flush();
                int run = k - previous - 1;
                for (; run > 15; run -= 16) sink.symbol(slot, 0xF0);
                const int n = magnitudeCategory(m);
                sink.symbolAndBits(slot, run << 4 | n, std::uint32_t(v < 0 ? ~m : m), n);
                previous = k;
                return true;
            });
            if (previous < se && ++endRun.blocks == maxEndRunBlocks) endRun.flush();
            continue;
        }
        // Refinement: coefficients already nonzero send their bit al as a correction bit, which
        // waits for the next symbol; newly nonzero ones are coded with their zero run and sign.
        // `run` counts the coefficients still zero since the last newly nonzero one.
        // The last coefficient that becomes nonzero with this bit, found when a long zero run
        // first asks for it (-1 until then).
        int lastNew = -1;
        auto findLastNew = [&] {
            lastNew = 0;
            forEachInBand(sparse, band, b, [&](int k, int, int m) {
                if (m == 1) lastNew = k;
                return true;
            });
        };
        int run = 0, previous = ss - 1;
        ownCorrections.clear();
        forEachInBand(sparse, band, b, [&](int k, int v, int m) {
            run += k - previous - 1;
            previous = k;
            if (run > 15 && lastNew < 0) findLastNew();
            while (run > 15 && k <= lastNew) {
                endRun.flush();
                sink.symbol(slot, 0xF0);
                run -= 16;
                ownCorrections.sendTo(sink);
            }
            if (m > 1) {
                ownCorrections.add(m & 1);
                return true;
            }
            endRun.flush();
            sink.symbolAndBits(slot, run << 4 | 1, v < 0 ? 0 : 1, 1);
            ownCorrections.sendTo(sink);
            run = 0;
            return true;
        });
        run += se - previous;
        if (run > 0 || ownCorrections.size() > 0) {
            ++endRun.blocks;
            endRun.corrections.add(ownCorrections);
            if (endRun.blocks == maxEndRunBlocks || endRun.corrections.size() > maxHeldCorrectionBits) endRun.flush();
        }
    }
    endRun.flush();
}

} // namespace pluff::jpeg
