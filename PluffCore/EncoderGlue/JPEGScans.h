#pragma once
// The progressive scan search of the JPEG encoder: for each component, which split of the AC band
// and how many low bits held back for refinement scans (successive approximation) give the
// fewest bits. Every candidate's scans are priced by counting the symbols the writer's progressive
// coder would code for them (JPEGACCoder.h: end-of-band runs, zero runs, correction bits), and
// taking the optimal code length of each symbol from its count; no candidate is written. Large
// pictures are priced on a sample of their rows of blocks (every n-th row, some 6,000 blocks).
//
// Blocks are quantised values in natural order (JPEGQuantizer.h), rows of `wide` blocks: one
// component's blocks in the order a non-interleaved scan visits them. Reentrant; the search
// prices its scans on the threads it is given (WorkerThreads.h) and gives the same answer on any
// number.

#include "PluffCore/Pixels/WorkerThreads.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pluff::jpeg {

using BlockRow = const std::int16_t (*)[64];

struct ComponentBlocks {
    std::span<const BlockRow> rows;
    std::int64_t wide = 0;
};

// How one component's AC coefficients are sent: a first scan of 1…split and one of
// split + 1…63 (split 63: a single first scan of 1…63) with `lowBits` bits held back, then one
// refinement scan of 1…63 for each held-back bit, highest first.
struct ACScans {
    int split = 63;
    int lowBits = 0;
    bool operator==(const ACScans&) const = default;
};

// The splits and held-back bits tried. Luma: splits 2, 5, 8, 12 and none with 0 to 2 bits held
// back; chroma: splits 2, 5 and none with 0 or 1.
std::vector<ACScans> candidateScans(bool luma);

// Bits of the AC scans of `scans` for these blocks, headers and tables included (estimated; for
// large pictures, of the sampled rows).
double scanBits(const ComponentBlocks& blocks, const ACScans& scans);

// The candidate with the fewest bits (the first of equals, in candidateScans order).
ACScans bestScans(const ComponentBlocks& blocks, bool luma, int threads);

// The same for several components at once, all their scans priced on the team's threads.
struct ScanSearch {
    ComponentBlocks blocks;
    bool luma = true;
};
std::vector<ACScans> bestScans(std::span<const ScanSearch> components, ThreadTeam& team);

} // namespace pluff::jpeg
