#include "PluffCore/EncoderGlue/JPEGScans.h"

#include "PluffCore/EncoderGlue/JPEGQuantizer.h"
#include "PluffCore/EncoderGlue/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace pluff::jpeg {

namespace {

// What one scan codes: how often each Huffman symbol occurs and the bits sent as they are
// (magnitudes, signs, run lengths, correction bits).
struct ScanCount {
    std::array<std::uint64_t, 256> symbols{};
    std::uint64_t rawBits = 0;

    // Runs of blocks with nothing left in the band are sent as one symbol and a length.
    std::uint32_t endRun = 0;
    std::uint64_t endRunCorrections = 0;

    void flushEndRun() {
        if (endRun == 0) return;
        const int bits = magnitudeCategory(int(endRun)) - 1;
        symbols[size_t(bits << 4)] += 1;
        rawBits += std::uint64_t(bits) + endRunCorrections;
        endRun = 0;
        endRunCorrections = 0;
    }

    // Bits with an optimal code for these counts (at least one bit a symbol), plus the scan
    // header and its Huffman table.
    double bits() const {
        double total = 0, payload = double(rawBits);
        int used = 0;
        for (auto n : symbols) total += double(n);
        for (auto n : symbols) {
            if (!n) continue;
            ++used;
            payload += double(n) * std::max(1.0, std::log2(total / double(n)));
        }
        const double headers = 8.0 * (10 + 21 + used);
        return payload + headers;
    }
};

// One scan to price: a first scan of ss…se with `al` low bits held back, or the refinement scan
// of ss…se that sends bit `al`.
struct Scan {
    bool refinement = false;
    int ss = 1, se = 63, al = 0;
    auto operator<=>(const Scan&) const = default;
};

// Every block's nonzero AC coefficients in zig-zag order, positions and magnitudes, in scan
// order: what all the candidate scans are counted from.
struct SparseBlocks {
    std::vector<std::uint8_t> position;
    std::vector<std::uint16_t> magnitude;
    std::vector<std::uint32_t> start; // block b's entries are start[b] … start[b + 1] − 1

    // Every `rowStep`-th row of blocks.
    SparseBlocks(const ComponentBlocks& blocks, size_t rowStep) {
        start.reserve(blocks.rows.size() / rowStep * size_t(blocks.wide) + 2);
        start.push_back(0);
        for (size_t r = 0; r < blocks.rows.size(); r += rowStep)
            for (std::int64_t bx = 0; bx < blocks.wide; ++bx) {
                const BlockRow row = blocks.rows[r];
                for (int k = 1; k < 64; ++k) {
                    const int m = std::abs(row[bx][zigzagOrder[size_t(k)]]);
                    if (m) {
                        position.push_back(std::uint8_t(k));
                        magnitude.push_back(std::uint16_t(m));
                    }
                }
                start.push_back(std::uint32_t(position.size()));
            }
    }
    size_t blockCount() const { return start.size() - 1; }
};

// One block's entries.
struct SparseBlock {
    const std::uint8_t* position;
    const std::uint16_t* magnitude;
    int count;

    SparseBlock(const SparseBlocks& all, size_t b)
        : position(all.position.data() + all.start[b]), magnitude(all.magnitude.data() + all.start[b]),
          count(int(all.start[b + 1] - all.start[b])) {}
};

void countFirstScan(const SparseBlock& block, const Scan& scan, ScanCount& count) {
    int previous = scan.ss - 1;
    for (int i = 0; i < block.count; ++i) {
        const int k = block.position[i];
        if (k < scan.ss) continue;
        if (k > scan.se) break;
        const int value = block.magnitude[i] >> scan.al;
        if (value == 0) continue;
        count.flushEndRun();
        int run = k - previous - 1;
        for (; run > 15; run -= 16) count.symbols[0xF0] += 1;
        const int size = magnitudeCategory(value);
        count.symbols[size_t(run << 4 | size)] += 1;
        count.rawBits += std::uint64_t(size);
        previous = k;
    }
    if (previous < scan.se && ++count.endRun == maxEndRunBlocks) count.flushEndRun();
}

void countRefinementScan(const SparseBlock& block, const Scan& scan, ScanCount& count) {
    int lastNew = 0; // the last coefficient that becomes nonzero with this bit
    for (int i = 0; i < block.count; ++i) {
        const int k = block.position[i];
        if (k >= scan.ss && k <= scan.se && block.magnitude[i] >> scan.al == 1) lastNew = k;
    }
    // `run` counts coefficients still zero since the last newly nonzero one; coefficients that
    // were nonzero before add a correction bit and leave the run alone.
    int run = 0, previous = scan.ss - 1;
    std::uint64_t corrections = 0;
    for (int i = 0; i < block.count; ++i) {
        const int k = block.position[i];
        if (k < scan.ss) continue;
        if (k > scan.se) break;
        const int value = block.magnitude[i] >> scan.al;
        if (value == 0) continue;
        run += k - previous - 1;
        previous = k;
        while (run > 15 && k <= lastNew) {
            count.flushEndRun();
            count.symbols[0xF0] += 1;
            count.rawBits += corrections;
            corrections = 0;
            run -= 16;
        }
        if (value > 1) {
            ++corrections;
            continue;
        }
        count.flushEndRun();
        count.symbols[size_t(run << 4 | 1)] += 1;
        count.rawBits += 1 + corrections;
        corrections = 0;
        run = 0;
    }
    run += scan.se - previous;
    if (run > 0 || corrections > 0) {
        ++count.endRun;
        count.endRunCorrections += corrections;
        // The coder sends a run before its buffered correction bits grow too many.
        if (count.endRun == maxEndRunBlocks || count.endRunCorrections > maxHeldCorrectionBits) count.flushEndRun();
    }
}

// The bits of each scan, each counted over the blocks in scan order by one thread (so the counts
// never depend on the thread count). Large pictures are priced on every n-th row of blocks, about
// `sampledBlocks` blocks in all: the choice needs proportions, not totals.
constexpr size_t sampledBlocks = 6000;

// The scans of several components priced on one set of threads: each component's blocks are
// gathered first (a task each), then every scan is a task; a thread that takes a scan whose
// blocks are still being gathered waits for them.
std::vector<std::vector<double>> priceScans(std::span<const ComponentBlocks> components,
                                            const std::vector<std::vector<Scan>>& scans, ThreadTeam& team) {
    const size_t componentCount = components.size();
    std::vector<std::optional<SparseBlocks>> sparse(componentCount);
    std::vector<std::atomic<bool>> gathered(componentCount);
    std::vector<std::vector<double>> bits(componentCount);
    std::vector<std::pair<size_t, size_t>> tasks; // component, scan
    for (size_t c = 0; c < componentCount; ++c) {
        bits[c].resize(scans[c].size());
        for (size_t i = 0; i < scans[c].size(); ++i) tasks.emplace_back(c, i);
    }
    std::atomic<size_t> next{0};
    team.run([&](int) {
        for (size_t task; (task = next.fetch_add(1)) < componentCount + tasks.size();) {
            if (task < componentCount) {
                const auto& blocks = components[task];
                const size_t count = blocks.rows.size() * size_t(blocks.wide);
                sparse[task].emplace(blocks, std::max<size_t>(1, count / sampledBlocks));
                gathered[task].store(true);
                gathered[task].notify_all();
                continue;
            }
            const auto [c, i] = tasks[task - componentCount];
            gathered[c].wait(false);
            const Scan& scan = scans[c][i];
            ScanCount count;
            for (size_t b = 0; b < sparse[c]->blockCount(); ++b) {
                const SparseBlock block(*sparse[c], b);
                if (scan.refinement) countRefinementScan(block, scan, count);
                else countFirstScan(block, scan, count);
            }
            count.flushEndRun();
            bits[c][i] = count.bits();
        }
    });
    return bits;
}

// The scans of a candidate.
std::vector<Scan> scansOf(const ACScans& c) {
    std::vector<Scan> scans{{false, 1, c.split, c.lowBits}};
    if (c.split < 63) scans.push_back({false, c.split + 1, 63, c.lowBits});
    for (int al = c.lowBits - 1; al >= 0; --al) scans.push_back({true, 1, 63, al});
    return scans;
}

} // namespace

std::vector<ACScans> candidateScans(bool luma) {
    std::vector<ACScans> candidates;
    const std::vector<int> splits = luma ? std::vector<int>{2, 5, 8, 12, 63} : std::vector<int>{2, 5, 63};
    for (int lowBits = 0; lowBits <= (luma ? 2 : 1); ++lowBits)
        for (int split : splits) candidates.push_back({split, lowBits});
    return candidates;
}

double scanBits(const ComponentBlocks& blocks, const ACScans& scans) {
    ThreadTeam alone(1);
    const auto prices = priceScans({&blocks, 1}, {scansOf(scans)}, alone);
    double total = 0;
    for (double bits : prices[0]) total += bits;
    return total;
}

std::vector<ACScans> bestScans(std::span<const ScanSearch> components, ThreadTeam& team) {
    // Every scan any candidate of a component needs, priced once.
    std::vector<std::vector<ACScans>> candidates;
    std::vector<std::vector<Scan>> needed;
    std::vector<ComponentBlocks> blocks;
    for (const auto& component : components) {
        candidates.push_back(candidateScans(component.luma));
        needed.emplace_back();
        for (const auto& c : candidates.back())
            for (const auto& scan : scansOf(c))
                if (std::find(needed.back().begin(), needed.back().end(), scan) == needed.back().end())
                    needed.back().push_back(scan);
        blocks.push_back(component.blocks);
    }
    const auto prices = priceScans(blocks, needed, team);

    std::vector<ACScans> chosen;
    for (size_t i = 0; i < components.size(); ++i) {
        ACScans best = candidates[i].front();
        double bestBits = -1;
        for (const auto& c : candidates[i]) {
            double bits = 0;
            for (const auto& scan : scansOf(c))
                bits += prices[i][size_t(std::find(needed[i].begin(), needed[i].end(), scan) - needed[i].begin())];
            if (bestBits < 0 || bits < bestBits) {
                bestBits = bits;
                best = c;
            }
        }
        chosen.push_back(best);
    }
    return chosen;
}

ACScans bestScans(const ComponentBlocks& blocks, bool luma, int threads) {
    const ScanSearch search{blocks, luma};
    ThreadTeam team(threads);
    return bestScans({&search, 1}, team)[0];
}

} // namespace pluff::jpeg
