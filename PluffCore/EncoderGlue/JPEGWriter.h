#pragma once
// The JPEG encoder's own file writer: a whole JFIF file from quantised coefficient blocks, with an
// optimal Huffman table made for every scan from that scan's own symbol counts, progressive (the
// scans of a script) or sequential (one scan of all components). It writes the bytes that
// libjpeg-turbo's jpeg_write_coefficients writes for the same coefficients, tables and script
// with optimize_coding on (the same markers in the same order, the same tables, the same
// end-of-band runs), so the two can stand in for each other; the tests hold them to that.
//
// Work is shared among a team's threads: every scan is cut into stripes of blocks, each stripe is
// coded once, its symbols counted and recorded, its bits made from the record once the scan's
// tables are known, and the stripes' bits are joined.
// A stripe of an AC scan begins at a block that codes a symbol of its own, where the coder's
// end-of-band run has just been sent whatever came before, so the joined bits are exactly those
// of coding the scan in one go: the bytes never depend on the thread count or the stripes.
//
// Coefficients are quantised values in natural order (JPEGQuantizer.h) within the ranges of 8-bit
// samples: AC magnitudes at most 1023, DC differences at most 2047.

#include "PluffCore/EncoderGlue/JPEGQuantizer.h"
#include "PluffCore/EncoderGlue/JPEGScans.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Pixels/WorkerThreads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pluff::jpeg {

// One component of the frame. Its blocks cover ceil(width · h ÷ (largest h · 8)) columns and
// ceil(height · v ÷ (largest v · 8)) rows, the blocks of a non-interleaved scan; blocks past those
// (the padding of whole MCUs) are never read: an interleaved scan codes stand-ins that repeat the
// previous block's DC and have no AC, as libjpeg does.
struct FrameComponent {
    std::span<const BlockRow> rows;
    int h = 1, v = 1; // sampling factors
    int table = 0;    // its Huffman tables (0 or 1), and its quantisation table unless `quant` is set
    int quant = -1;   // its quantisation table (0 to 2)
    int quantTable() const { return quant < 0 ? table : quant; }
};

// One scan: up to four components (indices into the frame's), a band ss…se of zig-zag positions,
// and successive approximation: bits al and up are sent, ah is the previous scan's al (0 for a
// first scan).
struct ScanSpec {
    std::array<int, 4> components{};
    int count = 0;
    int ss = 0, se = 63, ah = 0, al = 0;
    bool operator==(const ScanSpec&) const = default;
};

struct Frame {
    std::int64_t width = 0, height = 0;
    std::vector<FrameComponent> components; // 1 to 4; ids 1, 2, 3, … in the file
    std::array<QuantTable, 3> tables{};
    bool progressive = false;
    std::vector<ScanSpec> scans; // progressive only; a sequential frame is one scan of all components
};

struct WriterOptions {
    // Blocks a stripe is cut at, before it is moved on to a block that codes a symbol; 0 lets the
    // writer choose from the picture's size and the team.
    std::int64_t stripeBlocks = 0;
};

// The whole file: SOI, JFIF APP0, the quantisation tables, SOF, each scan's Huffman tables and the
// scan, EOI. Throws std::bad_alloc when memory runs out.
Bytes writeJPEG(const Frame& frame, ThreadTeam& team, const WriterOptions& options = {});

// A Huffman table as a file states it: how many codes there are of each length 1…16 (bits[0] is
// unused), then the symbols, shortest codes first.
struct HuffmanSpec {
    std::array<std::uint8_t, 17> bits{};
    std::vector<std::uint8_t> values;
};

// The code length of each symbol of a table (0: the table has no code for it).
std::array<std::uint8_t, 256> codeLengths(const HuffmanSpec& table);

// A sequential file with fixed Huffman tables, written as its rows of MCUs come, in the memory of
// a few of them; the same bytes as libjpeg-turbo's writer with these tables (optimize_coding off).
class SequentialWriter {
public:
    // `frame` gives the size, the components (their rows are not read) and the quantisation
    // tables; `dc` and `ac` are Huffman tables 0 and 1 of each kind. Writes the headers.
    SequentialWriter(const Frame& frame, const std::array<HuffmanSpec, 2>& dc, const std::array<HuffmanSpec, 2>& ac);
    ~SequentialWriter();
    SequentialWriter(const SequentialWriter&) = delete;
    SequentialWriter& operator=(const SequentialWriter&) = delete;

    // The next rows of MCUs: `chunk` is the frame's next `height` rows of pixels (whole MCUs but
    // at the bottom), its components' rows their blocks of those rows; coded on the team's threads.
    void write(const Frame& chunk, ThreadTeam& team, const WriterOptions& options = {});
    // The whole file, once every row was written.
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The encoder's progressive script for one (grey) or three (YCbCr) components: the DC of all
// components with one bit held back, each component's AC scans as chosen, luma's refinement
// scans, the DC's last bit, then chroma's refinement scans.
std::vector<ScanSpec> progressiveScript(std::span<const ACScans> chosen);

} // namespace pluff::jpeg
