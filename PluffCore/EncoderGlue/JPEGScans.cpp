#include "PluffCore/EncoderGlue/JPEGScans.h"

#include "PluffCore/EncoderGlue/JPEGACCoder.h"
#include "PluffCore/Pixels/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace pluff::jpeg {

namespace {

// What one scan codes: how often each Huffman symbol occurs and the bits sent as they are
// (magnitudes, signs, run lengths, correction bits).
struct ScanCount {
    using Held = HeldCount;
    std::array<std::uint64_t, 256> symbols{};
    std::uint64_t rawBits = 0;

    void symbol(int, int s) { symbols[size_t(s)] += 1; }
    void symbolAndBits(int, int s, std::uint32_t, int count) {
        symbols[size_t(s)] += 1;
        rawBits += std::uint64_t(count);
    }
    void bits(std::uint32_t, int count) { rawBits += std::uint64_t(count); }

    // Bits with an optimal code for these counts (at least one bit a symbol), plus the scan
    // header and its Huffman table.
    double total() const {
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

// Every `rowStep`-th row of blocks' nonzero AC coefficients, in scan order: what all the
// candidate scans are counted from.
SparseBlocks sampledBlocks(const ComponentBlocks& blocks, size_t rowStep) {
    SparseBlocks sparse;
    sparse.start.reserve((blocks.rows.size() + rowStep - 1) / rowStep * size_t(blocks.wide) + 1);
    sparse.start.push_back(0);
    std::uint32_t entries = 0;
    for (size_t r = 0; r < blocks.rows.size(); r += rowStep)
        for (std::int64_t bx = 0; bx < blocks.wide; ++bx) {
            // Room for a whole block after the entries so far, growing as a vector grows.
            if (sparse.position.size() < entries + 63u) {
                sparse.position.resize(2 * (entries + 63u));
                sparse.value.resize(2 * (entries + 63u));
            }
            entries += std::uint32_t(gatherNonzeroAC(blocks.rows[r][bx], &sparse.position[entries], &sparse.value[entries]));
            sparse.start.push_back(entries);
        }
    sparse.position.resize(entries);
    sparse.value.resize(entries);
    return sparse;
}

// The entries of `sparse` whose magnitude from bit `al` up is nonzero, block by block: all that an
// AC scan sending bits al and up visits, so it codes the same symbols from them.
SparseBlocks withBitsFrom(const SparseBlocks& sparse, int al) {
    SparseBlocks kept;
    kept.start.reserve(sparse.start.size());
    kept.position.reserve(sparse.position.size());
    kept.value.reserve(sparse.value.size());
    kept.start.push_back(0);
    for (size_t b = 0; b < sparse.blockCount(); ++b) {
        for (std::uint32_t e = sparse.start[b]; e < sparse.start[b + 1]; ++e)
            if (std::abs(sparse.value[e]) >> al) {
                kept.position.push_back(sparse.position[e]);
                kept.value.push_back(sparse.value[e]);
            }
        kept.start.push_back(std::uint32_t(kept.position.size()));
    }
    return kept;
}

// The bits of each scan, each counted over the blocks in scan order by one thread (so the counts
// never depend on the thread count). Large pictures are priced on every n-th row of blocks, about
// `sampleSize` blocks in all: the choice needs proportions, not totals.
constexpr size_t sampleSize = 6000;

// The scans of several components priced on one set of threads: each component's blocks are
// gathered first (a task each), then every scan is a task; a thread that takes a scan whose
// blocks are still being gathered waits for them.
std::vector<std::vector<double>> priceScans(std::span<const ComponentBlocks> components,
                                            const std::vector<std::vector<ACBand>>& scans, ThreadTeam& team) {
    const size_t componentCount = components.size();
    // Each component's sampled entries, and for each bit al its scans start from, those that are
    // nonzero from bit al up (fewer to visit).
    std::vector<std::vector<SparseBlocks>> sparse(componentCount);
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
                int highestAl = 0;
                for (const auto& scan : scans[task]) highestAl = std::max(highestAl, scan.al);
                sparse[task].push_back(sampledBlocks(blocks, std::max<size_t>(1, count / sampleSize)));
                for (int al = 1; al <= highestAl; ++al) sparse[task].push_back(withBitsFrom(sparse[task].back(), al));
                gathered[task].store(true);
                gathered[task].notify_all();
                continue;
            }
            const auto [c, i] = tasks[task - componentCount];
            gathered[c].wait(false);
            ScanCount count;
            const SparseBlocks& entries = sparse[c][size_t(scans[c][i].al)];
            codeACBlocks(entries, scans[c][i], 0, 0, std::int64_t(entries.blockCount()), count);
            bits[c][i] = count.total();
        }
    });
    return bits;
}

// The scans of a candidate.
std::vector<ACBand> scansOf(const ACScans& c) {
    std::vector<ACBand> scans{{1, c.split, 0, c.lowBits}};
    if (c.split < 63) scans.push_back({c.split + 1, 63, 0, c.lowBits});
    for (int al = c.lowBits - 1; al >= 0; --al) scans.push_back({1, 63, al + 1, al});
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
    std::vector<std::vector<ACBand>> needed;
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
