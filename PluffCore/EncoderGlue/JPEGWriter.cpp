#include "PluffCore/EncoderGlue/JPEGWriter.h"

#include "PluffCore/EncoderGlue/JPEGACCoder.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <utility>

namespace pluff::jpeg {

namespace {

// ---- Huffman tables ------------------------------------------------------------------------

using SymbolTally = std::array<std::uint64_t, 256>;

struct HuffmanTable {
    HuffmanSpec spec;
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

// The codes of a stated table: shortest first, counting up, one bit longer after each length.
HuffmanTable withCodes(HuffmanSpec spec) {
    HuffmanTable table;
    table.spec = std::move(spec);
    std::uint32_t code = 0;
    size_t next = 0;
    for (int n = 1; n <= 16; ++n) {
        for (int k = 0; k < table.spec.bits[size_t(n)] && next < table.spec.values.size(); ++k) {
            const std::uint8_t s = table.spec.values[next++];
            table.code[s] = std::uint16_t(code++);
            table.length[s] = std::uint8_t(n);
        }
        code <<= 1;
    }
    return table;
}

// The optimal code for these counts, limited to 16 bits, with no symbol given the code of all
// ones: the procedure of the standard's annex K, breaking ties of equal counts towards the larger
// symbol, as libjpeg does, so that the tables are libjpeg's own.
HuffmanTable optimalTable(const SymbolTally& counts) {
    // The symbols in use and a reserved one (256) that keeps every real code off all ones.
    std::vector<int> used;
    for (int s = 0; s < 256; ++s)
        if (counts[size_t(s)]) used.push_back(s);
    used.push_back(256);
    std::array<std::uint64_t, 257> frequency{};
    for (int s : used) frequency[size_t(s)] = s == 256 ? 1 : counts[size_t(s)];
    std::array<int, 257> codeSize{}, others;
    others.fill(-1);
    for (;;) {
        // The two smallest nonzero frequencies, the larger symbol first among equals.
        int c1 = -1, c2 = -1;
        std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
        for (int s : used)
            if (frequency[size_t(s)] && frequency[size_t(s)] <= least) {
                least = frequency[size_t(s)];
                c1 = s;
            }
        least = std::numeric_limits<std::uint64_t>::max();
        for (int s : used)
            if (frequency[size_t(s)] && frequency[size_t(s)] <= least && s != c1) {
                least = frequency[size_t(s)];
                c2 = s;
            }
        if (c2 < 0) break;
        frequency[size_t(c1)] += frequency[size_t(c2)];
        frequency[size_t(c2)] = 0;
        // Both branches grow one level deeper; c2's joins the end of c1's chain.
        ++codeSize[size_t(c1)];
        while (others[size_t(c1)] >= 0) {
            c1 = others[size_t(c1)];
            ++codeSize[size_t(c1)];
        }
        others[size_t(c1)] = c2;
        ++codeSize[size_t(c2)];
        while (others[size_t(c2)] >= 0) {
            c2 = others[size_t(c2)];
            ++codeSize[size_t(c2)];
        }
    }
    std::vector<int> bits(258, 0);
    int longest = 0;
    for (int s : used)
        if (codeSize[size_t(s)]) {
            ++bits[size_t(codeSize[size_t(s)])];
            longest = std::max(longest, codeSize[size_t(s)]);
        }
    // Codes longer than 16 bits: a pair of the longest moves up a level, taking the place of a
    // shorter code that becomes the prefix of two.
    for (int i = longest; i > 16; --i)
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0) --j;
            bits[size_t(i)] -= 2;
            bits[size_t(i - 1)] += 1;
            bits[size_t(j + 1)] += 2;
            bits[size_t(j)] -= 1;
        }
    int i = 16;
    while (bits[size_t(i)] == 0) --i;
    bits[size_t(i)] -= 1; // the reserved symbol's code, one of the longest

    HuffmanSpec spec;
    for (int n = 1; n <= 16; ++n) spec.bits[size_t(n)] = std::uint8_t(bits[size_t(n)]);
    for (int n = 1; n <= longest; ++n)
        for (int s : used)
            if (s < 256 && codeSize[size_t(s)] == n) spec.values.push_back(std::uint8_t(s));
    return withCodes(std::move(spec));
}

// ---- Bits ----------------------------------------------------------------------------------

// Bits, first bit highest, gathered into whole bytes without stuffing.
class BitString {
public:
    // The low `count` bits of `value`, count ≤ 31.
    void put(std::uint32_t value, int count) {
        held_ = (held_ << count) | (value & ((std::uint32_t(1) << count) - 1));
        heldCount_ += count;
        if (heldCount_ >= 32) {
            heldCount_ -= 32;
            const auto word = std::uint32_t(held_ >> heldCount_);
            bytes_.push_back(std::uint8_t(word >> 24));
            bytes_.push_back(std::uint8_t(word >> 16));
            bytes_.push_back(std::uint8_t(word >> 8));
            bytes_.push_back(std::uint8_t(word));
        }
    }
    // Whole bytes of what is held; fewer than 8 bits stay.
    void settle() {
        while (heldCount_ >= 8) {
            heldCount_ -= 8;
            bytes_.push_back(std::uint8_t(held_ >> heldCount_));
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The bits after bytes(), after settle(): `tailCount()` of them, lowest bits of tail().
    std::uint32_t tail() const { return std::uint32_t(held_) & ((1u << heldCount_) - 1); }
    int tailCount() const { return heldCount_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t held_ = 0;
    int heldCount_ = 0;
};

// Joins bit strings into entropy-coded data: a 0 byte after every 0xFF, the last byte filled
// with ones.
class StuffedBytes {
public:
    explicit StuffedBytes(std::vector<std::uint8_t>& out) : out_(out) {}
    void append(const BitString& bits) {
        if (heldCount_ == 0)
            for (std::uint8_t b : bits.bytes()) byte(b);
        else
            for (std::uint8_t b : bits.bytes()) {
                held_ = (held_ << 8) | b;
                byte(std::uint8_t(held_ >> heldCount_));
            }
        held_ = (held_ << bits.tailCount()) | bits.tail();
        heldCount_ += bits.tailCount();
        if (heldCount_ >= 8) {
            heldCount_ -= 8;
            byte(std::uint8_t(held_ >> heldCount_));
        }
    }
    void finish() {
        if (heldCount_ > 0) byte(std::uint8_t((held_ << (8 - heldCount_)) | ((1u << (8 - heldCount_)) - 1)));
        heldCount_ = 0;
    }

private:
    void byte(std::uint8_t b) {
        out_.push_back(b);
        if (b == 0xFF) out_.push_back(0);
    }
    std::vector<std::uint8_t>& out_;
    std::uint32_t held_ = 0;
    int heldCount_ = 0;
};

// ---- Blocks --------------------------------------------------------------------------------

struct ComponentGeometry {
    std::int64_t wide = 0, high = 0; // the component's own blocks
};

// Where a scan's blocks lie: interleaved scans go MCU by MCU, the blocks of each component in
// turn; a scan of one component goes block by block over that component's own blocks.
struct ScanLayout {
    bool interleaved = false;
    std::int64_t mcusWide = 0, mcusHigh = 0;
    std::int64_t blocksPerMcuRow = 0;
};

// The table slots of a scan's symbols: DC tables 0 and 1, then AC tables 0 and 1.
constexpr int slotCount = 4;
int dcSlot(int table) { return table; }
int acSlot(int table) { return 2 + table; }

// A coder's output as bits, with the tables of each slot.
struct Emitter {
    using Held = HeldBits;
    const std::array<HuffmanTable, slotCount>* tables;
    BitString out;
    void symbol(int slot, int s) {
        const auto& t = (*tables)[size_t(slot)];
        out.put(t.code[size_t(s)], t.length[size_t(s)]);
    }
    void symbolAndBits(int slot, int s, std::uint32_t value, int count) {
        const auto& t = (*tables)[size_t(slot)];
        const int length = t.length[size_t(s)];
        out.put((std::uint32_t(t.code[size_t(s)]) << count) | (value & ((1u << count) - 1)), length + count);
    }
    void bits(std::uint32_t value, int count) { out.put(value, count); }
};

// What a coder sent, recorded while its symbols are counted, so that once the tables are made
// the bits come from the record without coding the blocks again: a symbol of a slot's table and
// the `count` bits after it, or (slot rawSlot) `count` bits sent as they are.
struct CodedItem {
    std::uint16_t value;
    std::uint8_t symbol;
    std::uint8_t slotAndCount; // slot << 5 | count, count ≤ 16
};
constexpr int rawSlot = slotCount;

struct Recorder {
    using Held = HeldBits;
    std::array<SymbolTally, slotCount>& symbols;
    std::vector<CodedItem>& items;
    void symbol(int slot, int s) { symbolAndBits(slot, s, 0, 0); }
    void symbolAndBits(int slot, int s, std::uint32_t value, int count) {
        symbols[size_t(slot)][size_t(s)] += 1;
        items.push_back({std::uint16_t(value & ((1u << count) - 1)), std::uint8_t(s), std::uint8_t(slot << 5 | count)});
    }
    void bits(std::uint32_t value, int count) {
        items.push_back({std::uint16_t(value & ((1u << count) - 1)), 0, std::uint8_t(rawSlot << 5 | count)});
    }
};

// The bits of recorded items, with these tables.
void emitItems(const std::vector<CodedItem>& items, const std::array<HuffmanTable, slotCount>& tables, BitString& out) {
    for (const CodedItem& item : items) {
        const int slot = item.slotAndCount >> 5, count = item.slotAndCount & 31;
        if (slot == rawSlot) {
            out.put(item.value, count);
            continue;
        }
        const auto& t = tables[size_t(slot)];
        out.put((std::uint32_t(t.code[item.symbol]) << count) | item.value, t.length[item.symbol] + count);
    }
}

// Everything the coders of one scan read.
struct ScanContext {
    const Frame* frame = nullptr;
    const std::vector<ComponentGeometry>* geometry = nullptr;
    const std::vector<SparseBlocks>* sparse = nullptr;
    ScanSpec scan;
    ScanLayout layout;
    bool sequential = false;
};

int dcOf(const ScanContext& s, int c, std::int64_t x, std::int64_t y) {
    return (*s.sparse)[size_t(c)].dc[size_t(y * (*s.geometry)[size_t(c)].wide + x)];
}

// Calls visit(component, dc, x, y, real) for each block of MCU (mx, my) of an interleaved scan
// in coding order; a stand-in block past the component's edge has the DC of the block before it.
template <class Visit>
void forEachBlockOfMcu(const ScanContext& s, std::int64_t mx, std::int64_t my, Visit&& visit) {
    for (int i = 0; i < s.scan.count; ++i) {
        const int c = s.scan.components[size_t(i)];
        const auto& component = s.frame->components[size_t(c)];
        const auto& g = (*s.geometry)[size_t(c)];
        int dc = 0;
        for (int yi = 0; yi < component.v; ++yi)
            for (int xi = 0; xi < component.h; ++xi) {
                const std::int64_t x = mx * component.h + xi, y = my * component.v + yi;
                const bool real = x < g.wide && y < g.high;
                if (real) dc = dcOf(s, c, x, y);
                visit(c, dc, x, y, real);
            }
    }
}

// DC difference or AC value `v` of category `n`: its bits as sent (negative values one less).
std::uint32_t valueBits(int v) { return std::uint32_t(v < 0 ? v - 1 : v); }

template <class Sink>
void codeDC(Sink& sink, int table, int difference) {
    const int n = magnitudeCategory(difference);
    sink.symbolAndBits(dcSlot(table), n, valueBits(difference), n);
}

// The AC coefficients of one block in a sequential scan.
template <class Sink>
void codeSequentialAC(Sink& sink, int table, const SparseBlocks& sparse, std::int64_t b) {
    int previous = 0;
    for (std::uint32_t e = sparse.start[size_t(b)]; e < sparse.start[size_t(b) + 1]; ++e) {
        const int k = sparse.position[e], v = sparse.value[e];
        int run = k - previous - 1;
        for (; run > 15; run -= 16) sink.symbol(acSlot(table), 0xF0);
        const int n = magnitudeCategory(v);
        sink.symbolAndBits(acSlot(table), run << 4 | n, valueBits(v), n);
        previous = k;
    }
    if (previous < 63) sink.symbol(acSlot(table), 0x00);
}

// The predictions of each component's DC at the start of MCU row `my` (the values of the last
// blocks of the row before, shifted by al), or 0 at the top.
std::array<int, 4> dcPredictions(const ScanContext& s, std::int64_t my) {
    std::array<int, 4> last{};
    if (my == 0) return last;
    if (!s.layout.interleaved) {
        const int c = s.scan.components[0];
        last[size_t(c)] = dcOf(s, c, s.layout.mcusWide - 1, my - 1) >> s.scan.al;
        return last;
    }
    forEachBlockOfMcu(s, s.layout.mcusWide - 1, my - 1,
                      [&](int c, int dc, std::int64_t, std::int64_t, bool) { last[size_t(c)] = dc >> s.scan.al; });
    return last;
}

// A DC scan (first or refinement) or a sequential scan over MCU rows [firstRow, endRow).
// `last` holds the DC predictions at the start.
template <class Sink>
void codeByMcus(const ScanContext& s, std::int64_t firstRow, std::int64_t endRow, std::array<int, 4> last, Sink& sink) {
    const auto& frame = *s.frame;
    const bool refinement = !s.sequential && s.scan.ah > 0;
    const int al = s.scan.al;
    auto block = [&](int c, int dc, std::int64_t x, std::int64_t y, bool real) {
        if (refinement) {
            sink.bits(std::uint32_t(dc >> al) & 1, 1);
            return;
        }
        const int value = dc >> al;
        const int table = frame.components[size_t(c)].table;
        codeDC(sink, table, value - last[size_t(c)]);
        last[size_t(c)] = value;
        if (!s.sequential) return;
        if (real) codeSequentialAC(sink, table, (*s.sparse)[size_t(c)], y * (*s.geometry)[size_t(c)].wide + x);
        else sink.symbol(acSlot(table), 0x00);
    };
    for (std::int64_t my = firstRow; my < endRow; ++my)
        for (std::int64_t mx = 0; mx < s.layout.mcusWide; ++mx) {
            if (s.layout.interleaved) forEachBlockOfMcu(s, mx, my, block);
            else block(s.scan.components[0], dcOf(s, s.scan.components[0], mx, my), mx, my, true);
        }
}

// The band of an AC scan.
ACBand bandOf(const ScanSpec& scan) { return {scan.ss, scan.se, scan.ah, scan.al}; }

// ---- The file ------------------------------------------------------------------------------

void put16(Bytes& out, std::int64_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void marker(Bytes& out, std::uint8_t code, std::int64_t length) {
    out.push_back(0xFF);
    out.push_back(code);
    put16(out, length);
}

void huffmanTableMarker(Bytes& out, const HuffmanSpec& table, int index) {
    marker(out, 0xC4, 2 + 1 + 16 + std::int64_t(table.values.size()));
    out.push_back(std::uint8_t(index));
    out.insert(out.end(), table.bits.begin() + 1, table.bits.end());
    out.insert(out.end(), table.values.begin(), table.values.end());
}

// One stripe of one scan: nominally blocks (AC scans) or MCU rows (others) [first, end); an AC
// stripe really starts at the first block from `first` that codes a symbol (it is empty when
// there is none before `end`) and runs to the first such block from `end`.
struct Stripe {
    size_t scan = 0;
    std::int64_t first = 0, end = 0;
    std::int64_t realFirst = 0, realEnd = 0;
    bool empty = false;
    std::vector<CodedItem> items; // what the stripe codes, until its bits are made
    BitString bits;
};

bool isACScan(const ScanContext& s) { return !s.sequential && s.scan.ss > 0; }

void findRealBounds(const ScanContext& s, Stripe& stripe, std::int64_t blocks) {
    const auto& sparse = (*s.sparse)[size_t(s.scan.components[0])];
    const ACBand band = bandOf(s.scan);
    auto nextSymbolBlock = [&](std::int64_t b) {
        while (b < blocks && !codesSymbol(sparse, band, b)) ++b;
        return b;
    };
    stripe.realFirst = stripe.first == 0 ? 0 : nextSymbolBlock(stripe.first);
    stripe.empty = stripe.realFirst >= stripe.end;
    stripe.realEnd = stripe.empty ? stripe.realFirst : nextSymbolBlock(stripe.end);
}

template <class Sink>
void codeStripe(const ScanContext& s, const Stripe& stripe, Sink& sink) {
    if (isACScan(s)) {
        if (stripe.empty) return;
        const int c = s.scan.components[0];
        codeACBlocks((*s.sparse)[size_t(c)], bandOf(s.scan), acSlot(s.frame->components[size_t(c)].table), stripe.realFirst,
                     stripe.realEnd, sink);
    } else {
        codeByMcus(s, stripe.first, stripe.end, dcPredictions(s, stripe.first), sink);
    }
}

std::vector<ComponentGeometry> geometryOf(const Frame& frame, int& maxH, int& maxV) {
    maxH = maxV = 1;
    for (const auto& c : frame.components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    std::vector<ComponentGeometry> geometry;
    for (const auto& c : frame.components)
        geometry.push_back({(frame.width * c.h + maxH * 8 - 1) / (maxH * 8), (frame.height * c.v + maxV * 8 - 1) / (maxV * 8)});
    return geometry;
}

// The scans of the frame and where their blocks lie.
std::vector<ScanContext> scanContexts(const Frame& frame, const std::vector<ComponentGeometry>& geometry, int maxH,
                                      int maxV) {
    std::vector<ScanSpec> scans = frame.scans;
    if (!frame.progressive) {
        ScanSpec all;
        for (size_t c = 0; c < frame.components.size(); ++c) all.components[size_t(all.count++)] = int(c);
        scans = {all};
    }
    std::vector<ScanContext> contexts;
    for (const auto& scan : scans) {
        ScanContext s;
        s.frame = &frame;
        s.geometry = &geometry;
        s.scan = scan;
        s.sequential = !frame.progressive;
        s.layout.interleaved = scan.count > 1;
        if (s.layout.interleaved) {
            s.layout.mcusWide = (frame.width + maxH * 8 - 1) / (maxH * 8);
            s.layout.mcusHigh = (frame.height + maxV * 8 - 1) / (maxV * 8);
            for (int i = 0; i < scan.count; ++i) {
                const auto& c = frame.components[size_t(scan.components[size_t(i)])];
                s.layout.blocksPerMcuRow += std::int64_t(c.h) * c.v * s.layout.mcusWide;
            }
        } else {
            const auto& g = geometry[size_t(scan.components[0])];
            s.layout.mcusWide = g.wide;
            s.layout.mcusHigh = g.high;
            s.layout.blocksPerMcuRow = g.wide;
        }
        contexts.push_back(s);
    }
    return contexts;
}

// The scans cut into stripes of about `stripeBlocks` blocks, scan after scan; scan i's stripes
// are firstStripe[i] … firstStripe[i + 1] − 1.
std::vector<Stripe> cutStripes(const std::vector<ScanContext>& contexts, std::int64_t stripeBlocks,
                               std::vector<size_t>& firstStripe) {
    std::vector<Stripe> stripes;
    auto add = [&](size_t scan, std::int64_t first, std::int64_t end) {
        Stripe stripe;
        stripe.scan = scan;
        stripe.first = first;
        stripe.end = end;
        stripes.push_back(std::move(stripe));
    };
    for (size_t i = 0; i < contexts.size(); ++i) {
        firstStripe.push_back(stripes.size());
        const auto& s = contexts[i];
        if (isACScan(s)) {
            const auto& g = (*s.geometry)[size_t(s.scan.components[0])];
            for (std::int64_t b = 0; b < g.wide * g.high; b += stripeBlocks) add(i, b, std::min(g.wide * g.high, b + stripeBlocks));
        } else {
            const std::int64_t rows = std::max<std::int64_t>(1, stripeBlocks / std::max<std::int64_t>(1, s.layout.blocksPerMcuRow));
            for (std::int64_t r = 0; r < s.layout.mcusHigh; r += rows) add(i, r, std::min(s.layout.mcusHigh, r + rows));
        }
    }
    firstStripe.push_back(stripes.size());
    return stripes;
}

// Every component's DCs and nonzero AC coefficients, gathered row by row on the team in one read
// of the blocks (each row's entries and counts apart), then put in their places.
std::vector<SparseBlocks> gatherSparse(const Frame& frame, const std::vector<ComponentGeometry>& geometry, ThreadTeam& team) {
    std::vector<SparseBlocks> sparse(frame.components.size());
    std::vector<std::pair<size_t, std::int64_t>> rowTasks;
    for (size_t c = 0; c < frame.components.size(); ++c) {
        sparse[c].start.assign(size_t(geometry[c].wide * geometry[c].high + 1), 0);
        sparse[c].dc.resize(size_t(geometry[c].wide * geometry[c].high));
        for (std::int64_t y = 0; y < geometry[c].high; ++y) rowTasks.emplace_back(c, y);
    }
    std::vector<SparseBlocks> rows(rowTasks.size()); // each row's entries; start holds its counts
    auto eachRow = [&](auto&& work) {
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        team.run([&](int) {
            for (size_t t; (t = next.fetch_add(1)) < rowTasks.size();) try {
                    const auto [c, y] = rowTasks[t];
                    work(sparse[c], rows[t], frame.components[c].rows[size_t(y)], y * geometry[c].wide, geometry[c].wide);
                } catch (...) {
                    failed = true;
                }
        });
        if (failed) throw std::bad_alloc();
    };
    eachRow([](SparseBlocks& s, SparseBlocks& row, BlockRow blocks, std::int64_t first, std::int64_t wide) {
        // Room for a whole block after the entries so far, growing as a vector grows.
        std::uint32_t entries = 0;
        for (std::int64_t x = 0; x < wide; ++x) {
            if (row.position.size() < entries + 63u) {
                row.position.resize(2 * (entries + 63u));
                row.value.resize(2 * (entries + 63u));
            }
            const int n = gatherNonzeroAC(blocks[x], &row.position[entries], &row.value[entries]);
            s.start[size_t(first + x + 1)] = std::uint32_t(n);
            s.dc[size_t(first + x)] = blocks[x][0];
            entries += std::uint32_t(n);
        }
        row.position.resize(entries);
        row.value.resize(entries);
    });
    for (auto& s : sparse) {
        for (size_t b = 1; b < s.start.size(); ++b) s.start[b] += s.start[b - 1];
        s.position.resize(s.start.back());
        s.value.resize(s.start.back());
    }
    eachRow([](SparseBlocks& s, SparseBlocks& row, BlockRow, std::int64_t first, std::int64_t) {
        const std::uint32_t e = s.start[size_t(first)];
        std::copy(row.position.begin(), row.position.end(), s.position.begin() + e);
        std::copy(row.value.begin(), row.value.end(), s.value.begin() + e);
        std::vector<std::uint8_t>().swap(row.position);
        std::vector<std::int16_t>().swap(row.value);
    });
    return sparse;
}

// SOI, JFIF APP0, the quantisation tables and the frame header.
void writeFrameHeader(Bytes& out, const Frame& frame) {
    out.push_back(0xFF);
    out.push_back(0xD8);
    marker(out, 0xE0, 16);
    for (std::uint8_t b : {'J', 'F', 'I', 'F', '\0'}) out.push_back(b);
    for (std::uint8_t b : {1, 1, 0, 0, 1, 0, 1, 0, 0}) out.push_back(b); // 1.01, aspect 1:1, no thumbnail

    bool wideSteps = false;
    std::array<bool, 3> tableSent{};
    for (const auto& c : frame.components) {
        const int slot = c.quantTable();
        const auto& table = frame.tables[size_t(slot)];
        if (tableSent[size_t(slot)]) continue;
        tableSent[size_t(slot)] = true;
        const bool wide = std::any_of(table.begin(), table.end(), [](std::uint16_t q) { return q > 255; });
        wideSteps = wideSteps || wide;
        marker(out, 0xDB, 2 + 1 + 64 * (wide ? 2 : 1));
        out.push_back(std::uint8_t((wide ? 0x10 : 0) | slot));
        for (int k = 0; k < 64; ++k) {
            const std::uint16_t q = table[size_t(zigzagOrder[size_t(k)])];
            if (wide) out.push_back(std::uint8_t(q >> 8));
            out.push_back(std::uint8_t(q));
        }
    }
    const auto componentCount = int(frame.components.size());
    marker(out, frame.progressive ? 0xC2 : wideSteps ? 0xC1 : 0xC0, 8 + 3 * componentCount);
    out.push_back(8);
    put16(out, frame.height);
    put16(out, frame.width);
    out.push_back(std::uint8_t(componentCount));
    for (int c = 0; c < componentCount; ++c) {
        const auto& component = frame.components[size_t(c)];
        out.push_back(std::uint8_t(c + 1));
        out.push_back(std::uint8_t(component.h << 4 | component.v));
        out.push_back(std::uint8_t(component.quantTable()));
    }
}

// A scan's Huffman tables (those it uses, once each) and its header.
void writeScanHeader(Bytes& out, const Frame& frame, const ScanSpec& scan, const std::array<HuffmanTable, slotCount>& tables,
                     const std::array<bool, slotCount>& used) {
    const bool dcTables = scan.ss == 0 && scan.ah == 0, acTables = scan.se > 0;
    std::array<bool, slotCount> sent{};
    for (int m = 0; m < scan.count; ++m) {
        const int table = frame.components[size_t(scan.components[size_t(m)])].table;
        for (int slot : {dcTables ? dcSlot(table) : -1, acTables ? acSlot(table) : -1}) {
            if (slot < 0 || sent[size_t(slot)] || !used[size_t(slot)]) continue;
            sent[size_t(slot)] = true;
            huffmanTableMarker(out, tables[size_t(slot)].spec, slot < 2 ? table : 0x10 | table);
        }
    }
    marker(out, 0xDA, 6 + 2 * scan.count);
    out.push_back(std::uint8_t(scan.count));
    for (int m = 0; m < scan.count; ++m) {
        const int c = scan.components[size_t(m)];
        const int table = frame.components[size_t(c)].table;
        out.push_back(std::uint8_t(c + 1));
        out.push_back(std::uint8_t((dcTables ? table << 4 : 0) | (acTables ? table : 0)));
    }
    out.push_back(std::uint8_t(scan.ss));
    out.push_back(std::uint8_t(scan.se));
    out.push_back(std::uint8_t(scan.ah << 4 | scan.al));
}

} // namespace

std::vector<ScanSpec> progressiveScript(std::span<const ACScans> chosen) {
    std::vector<ScanSpec> script;
    const int components = int(chosen.size());
    auto add = [&](std::initializer_list<int> members, int ss, int se, int ah, int al) {
        ScanSpec scan;
        for (int c : members) scan.components[size_t(scan.count++)] = c;
        scan.ss = ss;
        scan.se = se;
        scan.ah = ah;
        scan.al = al;
        script.push_back(scan);
    };
    auto all = [&](int ah, int al) {
        ScanSpec scan;
        for (int c = 0; c < components; ++c) scan.components[size_t(scan.count++)] = c;
        scan.ss = scan.se = 0;
        scan.ah = ah;
        scan.al = al;
        script.push_back(scan);
    };
    all(0, 1);
    for (int c = 0; c < components; ++c) {
        const auto& scans = chosen[size_t(c)];
        add({c}, 1, scans.split, 0, scans.lowBits);
        if (scans.split < 63) add({c}, scans.split + 1, 63, 0, scans.lowBits);
    }
    auto refine = [&](int c) {
        for (int al = chosen[size_t(c)].lowBits - 1; al >= 0; --al) add({c}, 1, 63, al + 1, al);
    };
    refine(0);
    all(1, 0);
    for (int c = 1; c < components; ++c) refine(c);
    return script;
}

Bytes writeJPEG(const Frame& frame, ThreadTeam& team, const WriterOptions& options) {
    int maxH = 1, maxV = 1;
    const auto geometry = geometryOf(frame, maxH, maxV);
    auto contexts = scanContexts(frame, geometry, maxH, maxV);

    // Stripes: about two a thread for the largest scan, none smaller than a few thousand blocks.
    std::int64_t largest = 0;
    for (const auto& s : contexts) largest = std::max(largest, s.layout.blocksPerMcuRow * s.layout.mcusHigh);
    const std::int64_t stripeBlocks = options.stripeBlocks > 0
                                          ? options.stripeBlocks
                                          : std::max<std::int64_t>(4096, largest / (2 * team.threads()) + 1);
    std::vector<size_t> firstStripe;
    std::vector<Stripe> stripes = cutStripes(contexts, stripeBlocks, firstStripe);

    const std::vector<SparseBlocks> sparse = gatherSparse(frame, geometry, team);
    for (auto& s : contexts) s.sparse = &sparse;

    // Code every stripe, counting and recording its symbols; make each scan's tables; make every
    // stripe's bits from its record; join each scan's stripes.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto share = [&](size_t items, auto&& work) {
        next = 0;
        team.run([&](int worker) {
            for (size_t t; (t = next.fetch_add(1)) < items;) try {
                    work(t, worker);
                } catch (...) {
                    failed = true;
                }
        });
        if (failed) throw std::bad_alloc();
    };
    // Each thread sums the symbols of the stripes it counts, scan by scan.
    std::vector<std::array<SymbolTally, slotCount>> tallies(size_t(team.threads()) * contexts.size());
    share(stripes.size(), [&](size_t t, int worker) {
        Stripe& stripe = stripes[t];
        const auto& s = contexts[stripe.scan];
        // Room for about what the stripe codes: each coefficient it sends and an end-of-band
        // run every few blocks, or each block's DC.
        if (isACScan(s)) {
            const auto& g = geometry[size_t(s.scan.components[0])];
            findRealBounds(s, stripe, g.wide * g.high);
            const auto& start = sparse[size_t(s.scan.components[0])].start;
            stripe.items.reserve(start[size_t(stripe.realEnd)] - start[size_t(stripe.realFirst)] +
                                 size_t(stripe.realEnd - stripe.realFirst) / 4 + 16);
        } else {
            stripe.items.reserve(size_t((stripe.end - stripe.first) * s.layout.blocksPerMcuRow) + 16);
        }
        Recorder recorder{tallies[size_t(worker) * contexts.size() + stripe.scan], stripe.items};
        codeStripe(s, stripe, recorder);
    });
    std::vector<std::array<HuffmanTable, slotCount>> tables(contexts.size());
    std::vector<std::array<bool, slotCount>> tableUsed(contexts.size());
    for (size_t i = 0; i < contexts.size(); ++i)
        for (size_t slot = 0; slot < slotCount; ++slot) {
            SymbolTally total{};
            for (int worker = 0; worker < team.threads(); ++worker)
                for (size_t sym = 0; sym < 256; ++sym) total[sym] += tallies[size_t(worker) * contexts.size() + i][slot][sym];
            tableUsed[i][slot] = std::any_of(total.begin(), total.end(), [](std::uint64_t n) { return n > 0; });
            if (tableUsed[i][slot]) tables[i][slot] = optimalTable(total);
        }
    share(stripes.size(), [&](size_t t, int) {
        Stripe& stripe = stripes[t];
        emitItems(stripe.items, tables[stripe.scan], stripe.bits);
        stripe.bits.settle();
        std::vector<CodedItem>().swap(stripe.items);
    });
    std::vector<Bytes> data(contexts.size());
    share(contexts.size(), [&](size_t i, int) {
        StuffedBytes out(data[i]);
        for (size_t t = firstStripe[i]; t < firstStripe[i + 1]; ++t) out.append(stripes[t].bits);
        out.finish();
    });

    // The file, marker by marker as libjpeg orders them.
    Bytes out;
    size_t total = 1024;
    for (const auto& d : data) total += d.size() + 1024;
    out.reserve(total);
    writeFrameHeader(out, frame);
    for (size_t i = 0; i < contexts.size(); ++i) {
        writeScanHeader(out, frame, contexts[i].scan, tables[i], tableUsed[i]);
        out.insert(out.end(), data[i].begin(), data[i].end());
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace pluff::jpeg

namespace pluff::jpeg {

std::array<std::uint8_t, 256> codeLengths(const HuffmanSpec& table) { return withCodes(table).length; }

struct SequentialWriter::State {
    std::array<HuffmanTable, slotCount> tables;
    Bytes out;
    StuffedBytes stuffed{out};
    std::array<int, 4> last{}; // the DC predictions after the rows so far
};

SequentialWriter::SequentialWriter(const Frame& frame, const std::array<HuffmanSpec, 2>& dc, const std::array<HuffmanSpec, 2>& ac)
    : state_(std::make_unique<State>()) {
    for (int t = 0; t < 2; ++t) {
        state_->tables[size_t(dcSlot(t))] = withCodes(dc[size_t(t)]);
        state_->tables[size_t(acSlot(t))] = withCodes(ac[size_t(t)]);
    }
    Frame sequential = frame;
    sequential.progressive = false;
    writeFrameHeader(state_->out, sequential);
    ScanSpec all;
    for (size_t c = 0; c < frame.components.size(); ++c) all.components[size_t(all.count++)] = int(c);
    std::array<bool, slotCount> used;
    used.fill(true);
    writeScanHeader(state_->out, sequential, all, state_->tables, used);
}

SequentialWriter::~SequentialWriter() = default;

void SequentialWriter::write(const Frame& chunk, ThreadTeam& team, const WriterOptions& options) {
    int maxH = 1, maxV = 1;
    const auto geometry = geometryOf(chunk, maxH, maxV);
    auto contexts = scanContexts(chunk, geometry, maxH, maxV);
    const auto sparse = gatherSparse(chunk, geometry, team);
    auto& s = contexts[0];
    if (s.layout.mcusHigh == 0) return;
    s.sparse = &sparse;
    const std::int64_t stripeBlocks = options.stripeBlocks > 0
                                          ? options.stripeBlocks
                                          : std::max<std::int64_t>(4096, s.layout.blocksPerMcuRow * s.layout.mcusHigh / (2 * team.threads()) + 1);
    std::vector<size_t> firstStripe;
    std::vector<Stripe> stripes = cutStripes(contexts, stripeBlocks, firstStripe);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    team.run([&](int) {
        for (size_t t; (t = next.fetch_add(1)) < stripes.size();) try {
                Emitter emitter{&state_->tables, {}};
                const auto& stripe = stripes[t];
                codeByMcus(s, stripe.first, stripe.end, stripe.first == 0 ? state_->last : dcPredictions(s, stripe.first), emitter);
                emitter.out.settle();
                stripes[t].bits = std::move(emitter.out);
            } catch (...) {
                failed = true;
            }
    });
    if (failed) throw std::bad_alloc();
    for (const auto& stripe : stripes) state_->stuffed.append(stripe.bits);
    state_->last = dcPredictions(s, s.layout.mcusHigh);
}

Bytes SequentialWriter::finish() {
    state_->stuffed.finish();
    state_->out.push_back(0xFF);
    state_->out.push_back(0xD9);
    return std::move(state_->out);
}

} // namespace pluff::jpeg
