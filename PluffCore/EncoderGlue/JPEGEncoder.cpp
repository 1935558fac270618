#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include "PluffCore/EncoderGlue/JPEGQuantizer.h"
#include "PluffCore/EncoderGlue/JPEGLibjpegTypes.h"
#include "PluffCore/EncoderGlue/JPEGScans.h"
#include "PluffCore/EncoderGlue/JPEGWriter.h"
#include "PluffCore/Pixels/PageBuffer.h"
#include "PluffCore/Pixels/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace pluff {

namespace {

// The library reports fatal errors through error_exit, which must not return: it jumps back to
// the return point of the call in progress. Rows may arrive on libvips' writer thread, so every
// call into the library sets its own return point on the thread that makes it (the guarded
// functions below). Only plain C state lives between setjmp and longjmp.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void silentMessage(j_common_ptr) {}

// Chroma's quantisation follows the luma around it: where the picture's own detail hides error
// (jpeg::blockActivity of the luma blocks a chroma block covers, the least of them), each of
// chroma's bits is worth more error, so the trellis drops more there, while chroma on smooth
// ground keeps nearly what rounding gives. The weight of a chroma bit grows in proportion to that
// activity, from 0.03 to 5.7 times the component's at the reference activity. Luma's weight is
// the same in every block: weighting it by activity too, in either direction, and counting
// fine-frequency errors in texture for less, each measured larger at equal butteraugli distance.
// What luma's blocks differ in is a dead zone at the fine frequencies where the error around a
// block shows far less than the picture's worst (lumaDeadZones). The file keeps one table per
// component, so every decoder reads it.
constexpr float referenceActivity = 10;
float chromaMasking(float activity) { return std::clamp(activity / referenceActivity, 0.03f, 5.7f); }

// What one quality asks of the encoder.
struct EncodeSettings {
    std::array<jpeg::QuantTable, 3> tables; // Y's, Cb's and Cr's
    std::array<jpeg::TrellisSteps, 3> steps; // the same
    bool fullChroma = false; // 4:4:4 rather than 4:2:0
    // The trellis weight of a bit, in squared quantiser steps: luma's, and chroma's at the
    // reference activity. Chroma's errors show far less than luma's of the same size, at full
    // resolution most of all, so its weight is many times luma's.
    float lambda = 0, chromaLambda = 0;
    // How far luma's dead zones may rise above plain rounding (lumaDeadZones).
    float deadZoneRise = 0;
};

// The value at `quality` of a curve given as (quality, value) points in rising order: linear
// between points, held at the end points beyond them.
template <size_t N> double alongQualities(const std::array<std::array<double, 2>, N>& points, double quality) {
    if (quality <= points.front()[0]) return points.front()[1];
    for (size_t i = 1; i < N; ++i)
        if (quality <= points[i][0]) {
            const auto& [q0, v0] = points[i - 1];
            const auto& [q1, v1] = points[i];
            return v0 + (v1 - v0) * (quality - q0) / (q1 - q0);
        }
    return points.back()[1];
}

// The tuned table at the standard table's scale looks better than it at 70–85 and worse below,
// so each quality uses a slightly different scale: the offsets were measured with butteraugli on
// photographs so that the mean distance stays at or below what the standard tables gave at the
// same quality, at 10–85 (between measured qualities the offset is interpolated). From 85 on,
// where more and more pictures take 4:4:4 (choosesFullChroma) and the distance falls well below,
// 90 and 95 are set coarser, so that bytes grow from 85 to 90 and from 90 to 95 about as fast as
// below. Below 10 it fades out towards 0,
// where the tables are coarse to the limit either way. Each change of the DC steps and of the
// shape of luma's table (encodeSettings) moved the offsets by what keeps each quality's bytes
// where they were on photographs (within 2 % from 10 to 95): the same bytes look better, and the
// distance a quality gives, which the other formats' quality tables follow, stays close.
double tableQuality(int quality) {
    static constexpr std::array<std::array<double, 2>, 16> offsets = {{{0, 0},
                                                                       {20, -2.24},
                                                                       {30, -2.89},
                                                                       {40, -0.45},
                                                                       {45, 0.6},
                                                                       {50, -1.25},
                                                                       {55, -1.34},
                                                                       {60, -0.66},
                                                                       {65, 0.43},
                                                                       {70, 3.08},
                                                                       {75, 4.24},
                                                                       {80, 3.05},
                                                                       {85, 0.55},
                                                                       {90, 2.6},
                                                                       {95, 3.7},
                                                                       {100, 0}}};
    const double q = std::clamp(quality, 0, 100);
    return std::max(1.0, q - alongQualities(offsets, q));
}

// The settings of one quality at 4:2:0 or 4:4:4. Luma's table is the same either way, so that the
// choice between them (choosesFullChroma) moves only chroma. Chroma's tables start from luma's,
// its highest frequencies made finer (measured with butteraugli: the eye still sees chroma edges
// that the tuned table's coarsest steps smear), and at 4:4:4 finer again, 0.6 of it: there the
// trellis weighs chroma's bits three times as much as at 4:2:0 and already drops what does not
// pay, and what is left shows (from 0.6 to 2.6 times, 0.6 gave the fewest bytes at equal
// distance). Cb's AC steps are then 1.3 times as coarse as Cr's: the eye sees far less of
// blue–yellow detail than of red–green.
//
// Judged by SSIMULACRA 2 as well as butteraugli (bytes at mozjpeg's score on photographs, 50 to
// 95), the DC steps are what the tuned table gets most wrong: coarse DC shows as blocks and bands
// in smooth light and colour, which SSIMULACRA 2 weighs heavily. Luma's DC step is 0.7 of the
// table's and chroma's 0.6 (3–5 % fewer bytes at equal SSIMULACRA 2 score from 50 to 80, 2–4 % at
// 85 to 95; 0.8/0.7 gave about half of that, 0.5/0.4 no more), except up to 80, where chroma's DC
// step is 8 from 40 on and luma's from 60 on. With a step of 8 a block's mean falls on whole
// levels, so a flat block shows its mean rounded, where a step of 7 or 9 lands it up to 0.9 of a
// level off and a smooth sky shows bands: 8 scores 2–3 points of SSIMULACRA 2 above 9 for 1 % more
// bytes, and above 6 or 7 for fewer (16 is no better than its neighbours). mozjpeg's own table
// comes to a DC step of 8 at 74–76, which is where its files scored best against ours. Below 60
// luma keeps its coarser step (butteraugli 2 % better at 50, SSIMULACRA 2 4 % worse, still well
// ahead). Wherever the step is not 8, a flat block's DC is the value shown nearest its mean
// (jpeg::flatBlockDC), which gives most of the same at 75 to 95.
//
// At 4:2:0 chroma's AC steps are those of that table up to 70 and 0.85 of it from 80 on (0.85: 1–3 %
// at 90 and 95, 1.25 cost 2–7 %; the whole table up to 70 was 0.5–1 % better under butteraugli,
// whose worst spot is a small detail or an edge on smooth ground, for as much under SSIMULACRA 2).
// From 55 to 65 luma's steps lean towards its low frequencies, 10 % finer at the lowest and 10 %
// coarser at the highest at 60, fading to none at 70 (15 % was 1–3 % better under SSIMULACRA 2
// and as much worse under butteraugli, whose worst spot is ringing; none left smooth gradients
// rougher at 60, and cost 1.5 % under butteraugli at 60 and 65). At 50 they lean the other way by
// 10 % (2 % better under butteraugli at 50 and 55, 1.5 % worse under SSIMULACRA 2, which keeps a
// margin there), and at 45 and below towards the low frequencies again. From
// 85 on they lean the other way, by 20 % at 85 and 10 % from 90 (1–3 % under both metrics, and
// at 85 butteraugli 1 % better again for 20 % than for 10 %; 20 % at 90 and above left smooth
// gradients with bands at 92), and from 70 to 80 luma's first ring of AC steps is 0.9 as coarse
// (1 % under SSIMULACRA 2, 0.5 % cost under butteraugli). Tried and not kept: no luma dead zone
// (2 % worse), a luma trellis weight of 0.02 to 0.06 (0.06: 1 % better under SSIMULACRA 2, 1 %
// worse under butteraugli), chroma's weight as luma's (0.5 % worse), Cb as fine as Cr (worse from
// 50 to 85, better only at 95), chroma's AC 0.7 of the table at 4:2:0 (1–4 % worse under
// butteraugli), 4:4:4 for more pictures (0.7 of the threshold: worse under both), a luma trellis
// weight 3 to 8 times as large but shrinking with a block's AC energy so that edges keep theirs
// (3–7 % worse under butteraugli, 1 % better under SSIMULACRA 2), luma's dead zones rising to 0.5
// (1–2 % worse under butteraugli), and clipped white or black samples raised beyond the range a
// decoder shows, so that their blocks ring less (no change).
constexpr int wholeLevelLumaDCFrom = 60, wholeLevelChromaDCFrom = 40, wholeLevelDCTo = 80;
EncodeSettings encodeSettings(int quality, bool fullChroma) {
    EncodeSettings settings;
    const double scale = tableQuality(quality);
    const jpeg::QuantTable luma = jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, false), scale);
    const jpeg::QuantTable chroma = jpeg::scaledTable(jpeg::baseTable(jpeg::TableSet::robidoux, true), scale);
    static constexpr std::array<std::array<double, 2>, 7> leans = {
        {{45, 0.1}, {50, -0.1}, {60, 0.1}, {70, 0}, {80, 0}, {85, -0.2}, {90, -0.1}}};
    static constexpr std::array<std::array<double, 2>, 2> chromaACs = {{{70, 1.0}, {80, 0.85}}};
    const double chromaAC = alongQualities(chromaACs, quality);
    static constexpr std::array<std::array<double, 2>, 4> firstRing = {{{65, 1}, {70, 0.9}, {80, 0.9}, {85, 1}}};
    const double lean = alongQualities(leans, quality), ring = alongQualities(firstRing, quality);
    for (int i = 0; i < 64; ++i) {
        const int highest = std::max(i % 8, i / 8);
        const double factor = (i == 0 ? 0.7 : highest == 1 ? ring : 1.0) * (1 + lean * (highest - 3.5) / 3.5);
        settings.tables[0][size_t(i)] = std::uint16_t(std::clamp(std::round(luma[size_t(i)] * factor), 1.0, 255.0));
    }
    for (int c = 1; c < 3; ++c)
        for (int i = 0; i < 64; ++i) {
            const int highest = std::max(i % 8, i / 8);
            const double own = c == 1 && i > 0 ? 1.3 : 1.0;
            const double dc = i == 0 ? 0.6 : 1.0;
            const double factor = dc * (fullChroma ? 0.6 : chromaAC) * (1 - 0.15 * std::max(0, highest - 3)) * own;
            settings.tables[size_t(c)][size_t(i)] = std::uint16_t(std::clamp(std::round(chroma[size_t(i)] * factor), 1.0, 255.0));
        }
    if (quality >= wholeLevelLumaDCFrom && quality <= wholeLevelDCTo) settings.tables[0][0] = 8;
    if (quality >= wholeLevelChromaDCFrom && quality <= wholeLevelDCTo) settings.tables[1][0] = settings.tables[2][0] = 8;
    for (size_t c = 0; c < 3; ++c) settings.steps[c] = jpeg::trellisSteps(settings.tables[c]);
    settings.fullChroma = fullChroma;
    settings.lambda = 0.03f;
    settings.chromaLambda = settings.lambda * (settings.fullChroma ? 30 : 3);
    // Up to 0.3 of a step, fading out from 80 to 90: near the top of the scale the faintest detail
    // is what is left to see, and dropping it cost bytes at equal distance at 95.
    settings.deadZoneRise = 0.3f * float(std::clamp((90 - quality) / 10.0, 0.0, 1.0));
    return settings;
}

// Pictures too large to hold at full chroma resolution, and the streaming path, cannot measure
// their chroma before they are laid out: they take full chroma from this quality on.
constexpr int fixedFullChromaQuality = 90;

// A memory destination that grows by doubling with malloc/realloc, so an error jump leaks
// nothing: whatever is allocated is reachable from this struct and freed by its owner.
struct MemoryDestination {
    jpeg_destination_mgr base;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
};

constexpr size_t initialDestinationSize = 64 * 1024;

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    size_t newCapacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, newCapacity));
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    dest->buffer = grown;
    dest->base.next_output_byte = grown + dest->capacity;
    dest->base.free_in_buffer = newCapacity - dest->capacity;
    dest->capacity = newCapacity;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

// One compression: the library's state, its error manager and the destination.
struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    MemoryDestination dest;
    bool created = false;

    Compressor() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpOnError;
        errors.base.output_message = silentMessage;
    }
    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(dest.buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Creates the library's state and points it at the memory destination. The caller sets the
// picture up before compressing.
bool create(Compressor& c, std::int64_t width, std::int64_t height) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_compress(&c.cinfo);
    c.created = true;

    c.dest.buffer = static_cast<unsigned char*>(std::malloc(initialDestinationSize));
    if (!c.dest.buffer) ERREXIT1(&c.cinfo, JERR_OUT_OF_MEMORY, 10);
    c.dest.capacity = initialDestinationSize;
    c.dest.base.init_destination = initDestination;
    c.dest.base.empty_output_buffer = growDestination;
    c.dest.base.term_destination = termDestination;
    c.cinfo.dest = &c.dest.base;

    c.cinfo.image_width = JDIMENSION(width);
    c.cinfo.image_height = JDIMENSION(height);
    c.cinfo.input_components = 4;
    c.cinfo.in_color_space = JCS_EXT_RGBX;
    return true;
}

// The quantisation table component `c` is written with: its own, but Cr shares Cb's where they
// come out the same (at the ends of the scale).
int quantTableOf(const EncodeSettings& settings, int c) { return c == 2 && settings.tables[2] == settings.tables[1] ? 1 : c; }

// YCbCr with the settings' tables (quantTableOf; Huffman tables 0 for luma and 1 for chroma);
// luma at 2 × 2 unless full chroma.
void setPicture(Compressor& c, const EncodeSettings& settings) {
    jpeg_set_defaults(&c.cinfo);
    const int factor = settings.fullChroma ? 1 : 2;
    c.cinfo.comp_info[0].h_samp_factor = c.cinfo.comp_info[0].v_samp_factor = factor;
    unsigned int table[64];
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 64; ++i) table[i] = settings.tables[size_t(t)][size_t(i)];
        jpeg_add_quant_table(&c.cinfo, t, table, 100, TRUE);
        c.cinfo.comp_info[t].quant_tbl_no = quantTableOf(settings, t);
    }
}

// The picture set up, for its standard Huffman tables.
bool setPictureGuarded(Compressor& c, const EncodeSettings& settings) {
    if (setjmp(c.errors.jump)) return false;
    setPicture(c, settings);
    return true;
}

// The streaming path: one baseline scan with the library's standard Huffman tables.
bool startStreaming(Compressor& c, const EncodeSettings& settings) {
    if (setjmp(c.errors.jump)) return false;
    setPicture(c, settings);
    c.cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&c.cinfo, TRUE);
    return true;
}

// Runs on whichever thread delivers the band.
bool writeBand(Compressor& c, const RowBand& band) {
    constexpr int batch = 32;
    JSAMPROW rows[batch];
    if (setjmp(c.errors.jump)) return false;
    for (std::int64_t r = 0; r < band.rows;) {
        const int n = int(std::min<std::int64_t>(batch, band.rows - r));
        for (int i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(band.row(r + i));
        r += jpeg_write_scanlines(&c.cinfo, rows, JDIMENSION(n));
    }
    return true;
}

bool finish(Compressor& c) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_finish_compress(&c.cinfo);
    return true;
}

// ---- Whole-image path: our own transform and quantisation ----------------------------------

// One component's coefficient blocks, reached through row pointers that stay valid until the
// compression ends: held by the library when it writes them (so that it can without a copy), in
// our own pages when we do.
struct ComponentBlocks {
    jvirt_barray_ptr array = nullptr;
    PageBuffer memory;
    std::vector<JBLOCKROW> ownRows;
    JBLOCKARRAY rows = nullptr;
    JDIMENSION wide = 0, high = 0; // whole MCUs' worth
    int samplesPerBlock = 1;       // 2 for chroma at 4:2:0: a block covers 16 × 16 pixels
};

// Rows of bytes in a PageBuffer. A large picture's rows go back to the system as they are
// released, a group of at least a mebibyte at a time once every row of the group is released:
// each return costs every processor running the process a flush of its address cache, which a
// return per row made a large share of a batch's time. release() may be called from several
// threads.
class ReleasableRows {
public:
    ReleasableRows() = default;
    ReleasableRows(std::int64_t rows, std::int64_t bytes) : rows_(rows) {
        const auto page = std::int64_t(PageBuffer::pageSize());
        stride_ = (bytes + page - 1) / page * page;
        groupRows_ = std::max<std::int64_t>(1, ((std::int64_t(1) << 20) + stride_ - 1) / stride_);
        memory_ = PageBuffer(size_t(rows_ * stride_));
        released_ = std::make_unique<std::atomic<std::int64_t>[]>(size_t((rows_ + groupRows_ - 1) / groupRows_));
    }

    std::int64_t size() const { return memory_.data() ? rows_ : 0; }
    std::uint8_t* row(std::int64_t r) const { return memory_.data() + r * stride_; }
    // Row r is no longer read; once its whole group is, the group's pages may go (PageBuffer::
    // release). Each row is released at most once.
    void release(std::int64_t r) {
        const std::int64_t group = r / groupRows_, first = group * groupRows_;
        const std::int64_t count = std::min(groupRows_, rows_ - first);
        if (released_[size_t(group)].fetch_add(1) + 1 == count) memory_.release(size_t(first * stride_), size_t(count * stride_));
    }

private:
    PageBuffer memory_;
    std::int64_t rows_ = 0, stride_ = 0, groupRows_ = 1;
    std::unique_ptr<std::atomic<std::int64_t>[]> released_; // rows released, per group
};

struct WholeImage {
    ComponentBlocks components[3];
    bool libraryWrites = false; // the blocks are in the library's arrays, for its writer
    int mcuSize = 8; // pixels of an MCU's side
    std::int64_t width = 0, height = 0; // the picture's
    // Each luma block's jpeg::blockActivity, row by row, set as the block is transformed.
    std::vector<float> activity;
    // What luma's dead zones follow, set as the blocks are transformed (whole-image path only)
    // and given back once each block's dead zone is known.
    jpeg::LumaBlockField luma;
    std::vector<float> deadZones;
    // Chroma held at full resolution, until settleChroma makes it 4:2:0 or 4:4:4 blocks, in a byte
    // a sample: a buffer per 16-row MCU row with Cb's rows and then Cr's, each `heldWidth` samples
    // (whole MCUs). Each MCU of each component keeps its samples (level shifted, in 1/8 units) as
    // steps of 2^shift above its least: in 1/8 units where they span less than 256 of them (most
    // MCUs of a photograph), in whole units where they span all 256 levels. Chroma's components
    // have no blocks while it is held.
    bool chromaHeld = false;
    std::int64_t heldWidth = 0;
    ReleasableRows heldChroma;
    std::vector<JCOEF> heldBase;         // per MCU row, MCU and component
    std::vector<std::uint8_t> heldShift; // the same

    // Held row `y` (0 to 15) of component `c` (1 or 2) in MCU row `mcuRow`.
    std::uint8_t* heldRow(std::int64_t mcuRow, int c, int y) const {
        return heldChroma.row(mcuRow) + ((c - 1) * 16 + y) * heldWidth;
    }
    size_t heldMcu(std::int64_t mcuRow, std::int64_t mx, int c) const {
        return size_t((mcuRow * (heldWidth / 16) + mx) * 2 + (c - 1));
    }
};

// The blocks' layout: luma at 2 × 2 unless full chroma, every component padded to whole MCUs.
// `holdChroma` lays chroma out at full resolution in 16-pixel MCUs, which either choice can use.
WholeImage imageLayout(bool fullChroma, std::int64_t width, std::int64_t height, bool holdChroma = false) {
    WholeImage image;
    image.mcuSize = fullChroma && !holdChroma ? 8 : 16;
    image.chromaHeld = holdChroma;
    image.width = width;
    image.height = height;
    const std::int64_t mcusWide = (width + image.mcuSize - 1) / image.mcuSize;
    const std::int64_t mcusHigh = (height + image.mcuSize - 1) / image.mcuSize;
    for (int i = 0; i < 3; ++i) {
        auto& component = image.components[i];
        const int factor = i == 0 || holdChroma ? image.mcuSize / 8 : 1;
        component.samplesPerBlock = image.mcuSize / 8 / factor;
        component.wide = JDIMENSION(mcusWide * factor);
        component.high = JDIMENSION(mcusHigh * factor);
    }
    image.activity.assign(size_t(image.components[0].wide) * image.components[0].high, 0.0f);
    image.luma.wide = image.components[0].wide;
    image.luma.high = image.components[0].high;
    if (holdChroma) {
        image.heldWidth = mcusWide * 16;
        image.heldChroma = ReleasableRows(mcusHigh, 2 * 16 * image.heldWidth);
        image.heldBase.resize(size_t(mcusHigh * mcusWide * 2));
        image.heldShift.resize(image.heldBase.size());
    }
    return image;
}

// Makes a component's coefficient array, in memory, and its row pointers: the library's for its
// writer, else our own.
void allocateBlocks(Compressor& c, ComponentBlocks& component, bool forLibrary) {
    if (!forLibrary) {
        const size_t perRow = size_t(component.wide) * sizeof(JBLOCK);
        component.memory = PageBuffer(perRow * component.high);
        component.ownRows.resize(component.high);
        for (JDIMENSION r = 0; r < component.high; ++r)
            component.ownRows[r] = reinterpret_cast<JBLOCKROW>(component.memory.data() + r * perRow);
        component.rows = component.ownRows.data();
        return;
    }
    const auto common = reinterpret_cast<j_common_ptr>(&c.cinfo);
    component.array =
        c.cinfo.mem->request_virt_barray(common, JPOOL_IMAGE, FALSE, component.wide, component.high, component.high);
    c.cinfo.mem->realize_virt_arrays(common);
    component.rows = c.cinfo.mem->access_virt_barray(common, component.array, 0, component.high, TRUE);
}

// Sets the picture up and makes the coefficient arrays, already in memory.
bool startWholeImage(Compressor& c, const EncodeSettings& settings, WholeImage& image, bool holdChroma,
                     bool libraryWrites) {
    if (setjmp(c.errors.jump)) return false;
    setPicture(c, settings);
    image = imageLayout(settings.fullChroma, c.cinfo.image_width, c.cinfo.image_height, holdChroma);
    if (settings.deadZoneRise > 0) {
        const size_t lumaBlocks = image.activity.size();
        image.luma.cells.assign(4 * lumaBlocks, 0.0f);
        image.luma.error.assign(lumaBlocks, 0.0f);
        image.luma.level.assign(lumaBlocks, 0.0f);
    }
    image.libraryWrites = libraryWrites;
    for (int i = 0; i < (holdChroma ? 1 : 3); ++i) allocateBlocks(c, image.components[i], libraryWrites);
    return true;
}

#if defined(PLUFF_JPEG_AVX)

// One channel of eight RGBA pixels (two vectors of four) as floats.
__attribute__((target("avx"))) inline __m256 channelAVX(__m128i first, __m128i second, int shift) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(first, _mm_cvtsi32_si128(shift)), byte));
    const __m128 high = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(second, _mm_cvtsi32_si128(shift)), byte));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

__attribute__((target("avx"))) inline __m256 timesAVX(float k, __m256 v) { return _mm256_mul_ps(_mm256_set1_ps(k), v); }

// BlockFiller's RGB to YCbCr eight pixels at a time on AVX, with the scalar operations in their
// order; returns how many pixels it converted (whole eights of `width`).
__attribute__((target("avx"))) std::int64_t convertPixelsAVX(const std::uint8_t* rgba, std::int64_t width, float* y,
                                                              float* cb, float* cr) {
    std::int64_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + x * 4));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + x * 4 + 16));
        const __m256 red = channelAVX(first, second, 0), green = channelAVX(first, second, 8);
        const __m256 blue = channelAVX(first, second, 16);
        _mm256_storeu_ps(y + x, _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(timesAVX(0.299f, red), timesAVX(0.587f, green)),
                                                            timesAVX(0.114f, blue)),
                                              _mm256_set1_ps(128.0f)));
        _mm256_storeu_ps(cb + x, _mm256_add_ps(_mm256_sub_ps(timesAVX(-0.168735892f, red), timesAVX(0.331264108f, green)),
                                               timesAVX(0.5f, blue)));
        _mm256_storeu_ps(cr + x, _mm256_sub_ps(_mm256_sub_ps(timesAVX(0.5f, red), timesAVX(0.418687589f, green)),
                                               timesAVX(0.081312411f, blue)));
    }
    return x;
}

#endif

// Where a luma block row's measures go (each block's own entries, so any thread may fill them).
struct LumaMeasures {
    float* activity = nullptr;      // jpeg::blockActivity
    jpeg::LumaBlockField* field = nullptr; // its cells, error and level, from block `first` on
    size_t first = 0;
};

// Transforms a row of `wide` blocks of samples in place, and counts the symbols that plain rounding
// by `steps` would give into `counts` (unless null); with `luma`, each block's measures go there
// (activity and detail taken before the transform; rounding error only while counting).
void transformBlockRow(JBLOCKROW row, JDIMENSION wide, const jpeg::TrellisSteps& steps, jpeg::SymbolCounts* counts,
                       const LumaMeasures& luma = {}) {
    JCOEF quantised[64];
    int previousDC = 0;
    jpeg::LumaBlockField* field = luma.field;
    for (JDIMENSION bx = 0; bx < wide; ++bx) {
        if (luma.activity) {
            int quarter[4];
            jpeg::quarterLaplacians(row[bx], quarter);
            luma.activity[bx] = jpeg::blockActivity(quarter);
            if (field)
                for (int q = 0; q < 4; ++q)
                    field->cells[(luma.first + bx) * 4 + size_t(q)] = float(quarter[q]) / (9 * jpeg::coefficientScale);
        }
        jpeg::forwardDCT(row[bx]);
        if (field) field->level[luma.first + bx] = float(row[bx][0]) / (8 * jpeg::coefficientScale) + 128;
        if (!counts) continue;
        jpeg::quantizeRounded(row[bx], steps, quantised);
        if (field) field->error[luma.first + bx] = jpeg::roundingError(row[bx], steps, quantised);
        counts->countBlock(quantised, previousDC);
        previousDC = quantised[0];
    }
}

// Fills the blocks one MCU row at a time as rows arrive: RGB to YCbCr (JFIF), level shifted, edges
// repeated out to whole MCUs, chroma averaged over 2 × 2 pixels at 4:2:0; then, while the MCU row
// is still in the cache, transforms its blocks and counts the symbols that plain rounding would
// give (whose code lengths price the trellis, quantizeBlocks). The whole MCU rows of a band are
// shared among borrowed threads; a row that an MCU row began in an earlier band is converted as it
// comes. The counts are sums, so they are the same whichever thread counted what; without
// `countSymbols` (the streaming path prices by fixed tables) nothing is counted.
class BlockFiller {
public:
    BlockFiller(WholeImage& image, const EncodeSettings& settings, std::int64_t width, std::int64_t height,
                bool countSymbols = true)
        : image_(image), settings_(settings), width_(width), height_(height),
          paddedWidth_((width + image.mcuSize - 1) / image.mcuSize * image.mcuSize),
          subsampled_(image.components[1].samplesPerBlock == 2), countSymbols_(countSymbols), pending_(makeScratch()) {
        if (image.chromaHeld) chromaError_.assign(size_t(image.heldWidth / 16) * size_t(image.heldChroma.size()), unmeasured);
    }

    // Takes the next rows, in order.
    void add(const RowBand& band) {
        std::int64_t r = 0;
        for (; rowsHeld_ > 0 && r < band.rows; ++r) takeRow(band.row(r));
        const std::int64_t wholeRows = (band.rows - r) / image_.mcuSize;
        if (wholeRows > 0) {
            const std::int64_t first = mcuRow_;
            const std::uint8_t* top = band.row(r);
            std::optional<BorrowedThreads> borrowed;
            if (wholeRows > 1) borrowed.emplace();
            const int threads = borrowed ? int(std::min<std::int64_t>(borrowed->threads(), wholeRows)) : 1;
            while (scratch_.size() < size_t(threads)) scratch_.push_back(makeScratch());
            std::atomic<std::int64_t> next{0};
            runOnThreads(threads, [&](int worker) {
                for (std::int64_t m; (m = next.fetch_add(1)) < wholeRows;) {
                    for (int y = 0; y < image_.mcuSize; ++y)
                        convertRow(scratch_[size_t(worker)], top + (m * image_.mcuSize + y) * band.stride, y, first + m);
                    finishMcuRow(scratch_[size_t(worker)], first + m);
                }
            });
            mcuRow_ += wholeRows;
            r += wholeRows * image_.mcuSize;
        }
        for (; r < band.rows; ++r) takeRow(band.row(r));
        if (band.top + band.rows == height_ && rowsHeld_ > 0)
            while (rowsHeld_ > 0) takeRow(band.row(band.rows - 1));
    }

    // MCU rows finished so far (converted, transformed and counted).
    std::int64_t finishedMcuRows() const { return mcuRow_; }

    // With chroma held: each MCU's chroma averaging error (measureChroma), row by row; those not
    // measured are `unmeasured`.
    static constexpr float unmeasured = -1;
    const std::vector<float>& chromaError() const { return chromaError_; }

    // The symbol counts of all blocks so far, luma's and chroma's.
    std::array<jpeg::SymbolCounts, 2> counts() const {
        auto total = pending_.counts;
        for (const auto& scratch : scratch_)
            for (size_t k = 0; k < 2; ++k) total[k].add(scratch.counts[k]);
        return total;
    }

private:
    // One thread's rows in YCbCr, at 4:2:0 the chroma of an MCU row awaiting averaging, and the
    // symbols counted by that thread.
    struct Scratch {
        std::array<std::vector<float>, 2> chroma;
        std::array<std::vector<JCOEF>, 2> held; // held chroma in 1/8 units, before it is held
        std::array<std::vector<float>, 3> row;
        std::array<jpeg::SymbolCounts, 2> counts{};
    };

    Scratch makeScratch() const {
        Scratch scratch;
        if (subsampled_ || image_.chromaHeld)
            for (auto& plane : scratch.chroma) plane.resize(size_t(paddedWidth_ * image_.mcuSize));
        if (image_.chromaHeld)
            for (auto& plane : scratch.held) plane.resize(size_t(paddedWidth_ * image_.mcuSize));
        for (auto& row : scratch.row) row.resize(size_t(paddedWidth_));
        return scratch;
    }

    // The next row of the MCU row being put together one row at a time.
    void takeRow(const std::uint8_t* rgba) {
        convertRow(pending_, rgba, int(rowsHeld_), mcuRow_);
        if (++rowsHeld_ == image_.mcuSize) {
            finishMcuRow(pending_, mcuRow_++);
            rowsHeld_ = 0;
        }
    }

    // Row `r` of MCU row `mcuRow`.
    void convertRow(Scratch& scratch, const std::uint8_t* rgba, int r, std::int64_t mcuRow) const {
        // The row in YCbCr, its last pixel repeated out to the MCU edge.
        float* y = scratch.row[0].data();
        const bool inPlanes = subsampled_ || image_.chromaHeld;
        float* cb = inPlanes ? &scratch.chroma[0][size_t(r * paddedWidth_)] : scratch.row[1].data();
        float* cr = inPlanes ? &scratch.chroma[1][size_t(r * paddedWidth_)] : scratch.row[2].data();
        std::int64_t x = 0;
#if defined(PLUFF_JPEG_AVX)
        if (jpeg::processorHasAVX) x = convertPixelsAVX(rgba, width_, y, cb, cr);
#endif
#if defined(__SSE2__)
        // Four pixels at a time, with the scalar loop's operations in its order.
        const __m128i byte = _mm_set1_epi32(0xFF);
        for (; x + 4 <= width_; x += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + x * 4));
            const __m128 red = _mm_cvtepi32_ps(_mm_and_si128(pixels, byte));
            const __m128 green = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
            const __m128 blue = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));
            auto times = [](float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); };
            _mm_storeu_ps(y + x, _mm_sub_ps(_mm_add_ps(_mm_add_ps(times(0.299f, red), times(0.587f, green)), times(0.114f, blue)),
                                            _mm_set1_ps(128.0f)));
            _mm_storeu_ps(cb + x, _mm_add_ps(_mm_sub_ps(times(-0.168735892f, red), times(0.331264108f, green)), times(0.5f, blue)));
            _mm_storeu_ps(cr + x, _mm_sub_ps(_mm_sub_ps(times(0.5f, red), times(0.418687589f, green)), times(0.081312411f, blue)));
        }
#endif
        for (; x < width_; ++x) {
            const float red = rgba[x * 4], green = rgba[x * 4 + 1], blue = rgba[x * 4 + 2];
            y[x] = 0.299f * red + 0.587f * green + 0.114f * blue - 128.0f;
            cb[x] = -0.168735892f * red - 0.331264108f * green + 0.5f * blue;
            cr[x] = 0.5f * red - 0.418687589f * green - 0.081312411f * blue;
        }
        for (x = width_; x < paddedWidth_; ++x) {
            y[x] = y[width_ - 1];
            cb[x] = cb[width_ - 1];
            cr[x] = cr[width_ - 1];
        }
        // Full-resolution components have a block row per 8 rows; subsampled or held chroma
        // waits in its planes for the MCU row to end.
        const int within = (r % 8) * 8;
        for (int i = 0; i < (subsampled_ || image_.chromaHeld ? 1 : 3); ++i) {
            JBLOCKROW blocks = image_.components[i].rows[mcuRow * (image_.mcuSize / 8) + r / 8];
            const float* values = i == 0 ? y : i == 1 ? cb : cr;
            for (std::int64_t bx = 0; bx < paddedWidth_ / 8; ++bx) store(values + bx * 8, blocks[bx] + within);
        }
    }

    // Eight samples into a block row, in units of 1/8, rounded half away from zero.
    static void store(const float* values, JCOEF* out) {
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(float(jpeg::coefficientScale)), half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        __m128i rounded[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(values + 4 * h), scale);
            rounded[h] = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_or_ps(half, _mm_and_ps(scaled, sign))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(rounded[0], rounded[1]));
#else
        for (int i = 0; i < 8; ++i) {
            const float scaled = values[i] * jpeg::coefficientScale;
            out[i] = JCOEF(scaled + (scaled < 0 ? -0.5f : 0.5f));
        }
#endif
    }

    // Ends MCU row `mcuRow`: at 4:2:0 its chroma goes to the blocks; then its blocks are
    // transformed and counted.
    void finishMcuRow(Scratch& scratch, std::int64_t mcuRow) {
        if (subsampled_)
            for (int i = 0; i < 2; ++i) {
                const float* plane = scratch.chroma[size_t(i)].data();
                JBLOCKROW blocks = image_.components[i + 1].rows[mcuRow];
                std::vector<float>& averaged = scratch.row[1];
                for (int cy = 0; cy < 8; ++cy) {
                    const float* top = plane + 2 * cy * paddedWidth_;
                    const float* bottom = top + paddedWidth_;
                    std::int64_t cx = 0;
#if defined(__SSE2__)
                    for (; cx + 4 <= paddedWidth_ / 2; cx += 4) {
                        const __m128 t0 = _mm_loadu_ps(top + 2 * cx), t1 = _mm_loadu_ps(top + 2 * cx + 4);
                        const __m128 b0 = _mm_loadu_ps(bottom + 2 * cx), b1 = _mm_loadu_ps(bottom + 2 * cx + 4);
                        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)),
                                                                            _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1))),
                                                                 _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0))),
                                                      _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
                        _mm_storeu_ps(&averaged[size_t(cx)], _mm_mul_ps(_mm_set1_ps(0.25f), sum));
                    }
#endif
                    for (; cx < paddedWidth_ / 2; ++cx)
                        averaged[size_t(cx)] = 0.25f * (top[2 * cx] + top[2 * cx + 1] + bottom[2 * cx] + bottom[2 * cx + 1]);
                    for (std::int64_t bx = 0; bx < paddedWidth_ / 16; ++bx)
                        store(&averaged[size_t(bx * 8)], blocks[bx] + cy * 8);
                }
            }
        if (image_.chromaHeld) {
            for (int i = 0; i < 2; ++i)
                for (std::int64_t k = 0; k < paddedWidth_ * 16; k += 8)
                    store(&scratch.chroma[size_t(i)][size_t(k)], &scratch.held[size_t(i)][size_t(k)]);
            measureChroma(scratch, mcuRow);
            holdChroma(scratch, mcuRow);
        }
        for (int c = 0; c < (image_.chromaHeld ? 1 : 3); ++c) {
            const auto& component = image_.components[c];
            const int kind = c == 0 ? 0 : 1;
            const std::int64_t rowsPerMcu = image_.mcuSize / 8 / component.samplesPerBlock;
            for (std::int64_t r = mcuRow * rowsPerMcu; r < (mcuRow + 1) * rowsPerMcu; ++r)
                transformBlockRow(component.rows[r], component.wide, settings_.steps[size_t(c)],
                                  countSymbols_ ? &scratch.counts[size_t(kind)] : nullptr,
                                  c == 0 ? LumaMeasures{&image_.activity[size_t(r) * component.wide],
                                                        image_.luma.error.empty() ? nullptr : &image_.luma, size_t(r) * component.wide}
                                         : LumaMeasures{});
        }
    }

    // 4 × the sum of squared differences between an 8 × 8 block's samples and the mean of their
    // 2 × 2 group, exactly: per group 4 Σ s² − (Σ s)². `row(y)` gives row y's eight samples as
    // 16-bit integers of at most 1024 in magnitude, so every sum fits 32 bits.
    template <typename Row> static std::int32_t averagingError(Row row) {
#if defined(__SSE2__)
        // A row of eight at a time: squares in pairs (madd), each group's sum from two rows and a
        // pair of columns (within 4,096, so its square fits a madd too).
        const __m128i ones = _mm_set1_epi16(1);
        __m128i squares = _mm_setzero_si128(), groups = _mm_setzero_si128();
        for (int y = 0; y < 8; ++y) squares = _mm_add_epi32(squares, _mm_madd_epi16(row(y), row(y)));
        for (int y = 0; y < 8; y += 4) {
            const __m128i upper = _mm_madd_epi16(_mm_add_epi16(row(y), row(y + 1)), ones);
            const __m128i lower = _mm_madd_epi16(_mm_add_epi16(row(y + 2), row(y + 3)), ones);
            const __m128i sums = _mm_packs_epi32(upper, lower);
            groups = _mm_add_epi32(groups, _mm_madd_epi16(sums, sums));
        }
        alignas(16) std::int32_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), squares);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), groups);
        return 4 * (lanes[0] + lanes[1] + lanes[2] + lanes[3]) - (lanes[4] + lanes[5] + lanes[6] + lanes[7]);
#else
        std::int32_t squares = 0, groups = 0;
        for (int y = 0; y < 8; y += 2) {
            const auto upper = row(y), lower = row(y + 1);
            std::int32_t pairs[8];
            for (int x = 0; x < 8; ++x) {
                squares += upper[x] * upper[x] + lower[x] * lower[x];
                pairs[x] = upper[x] + lower[x];
            }
            for (int x = 0; x < 8; x += 2) groups += (pairs[x] + pairs[x + 1]) * (pairs[x] + pairs[x + 1]);
        }
        return 4 * squares - groups;
#endif
    }

    // Rows of eight samples `stride` apart, for averagingError.
#if defined(__SSE2__)
    static auto samplesAt(const JCOEF* samples, std::int64_t stride) {
        return [samples, stride](int y) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + y * stride)); };
    }
#else
    static auto samplesAt(const JCOEF* samples, std::int64_t stride) {
        return [samples, stride](int y) {
            std::array<std::int32_t, 8> values;
            for (int x = 0; x < 8; ++x) values[size_t(x)] = samples[y * stride + x];
            return values;
        };
    }
#endif

    // The error that 2 × 2 chroma averaging would make in each MCU of row `mcuRow`, as far as it
    // shows: the mean squared difference, per pixel and summed over Cb and Cr, between the chroma
    // samples and the mean of their 2 × 2 group, divided by 1 + the same of luma ÷ 20 (fine luma
    // detail hides chroma's). Sharp colour edges on smooth ground (coloured text, maps, sweets on
    // a table) score high; foliage, fur and skin low. Half the MCUs are measured, in a
    // chequerboard: enough to tell, at half the work.
    void measureChroma(const Scratch& scratch, std::int64_t mcuRow) {
        const std::int64_t mcusWide = paddedWidth_ / 16;
        for (std::int64_t mx = mcuRow % 2; mx < mcusWide; mx += 2) {
            std::int64_t sum = 0, lumaSum = 0;
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx) {
                    lumaSum += averagingError(samplesAt(image_.components[0].rows[mcuRow * 2 + by][mx * 2 + bx], 8));
                    for (const auto& plane : scratch.held)
                        sum += averagingError(samplesAt(&plane[size_t(8 * by * paddedWidth_ + 16 * mx + 8 * bx)], paddedWidth_));
                }
            // Samples are in 1/8 units and the sums hold 4 × the squares.
            const double unit = 4.0 * jpeg::coefficientScale * jpeg::coefficientScale * 256;
            chromaError_[size_t(mcuRow * mcusWide + mx)] = float(double(sum) / unit / (1 + double(lumaSum) / unit / 20));
        }
    }

    // Holds MCU row `mcuRow`'s chroma (WholeImage::heldChroma) from its samples in 1/8 units.
    void holdChroma(const Scratch& scratch, std::int64_t mcuRow) {
        for (int c = 1; c < 3; ++c) {
            const JCOEF* plane = scratch.held[size_t(c - 1)].data();
            for (std::int64_t mx = 0; mx < paddedWidth_ / 16; ++mx) {
                JCOEF least = std::numeric_limits<JCOEF>::max(), most = std::numeric_limits<JCOEF>::min();
#if defined(__SSE2__)
                auto load = [&](int y, int half) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + y * paddedWidth_ + mx * 16 + 8 * half));
                };
                __m128i low = _mm_set1_epi16(least), high = _mm_set1_epi16(most);
                for (int y = 0; y < 16; ++y)
                    for (int half = 0; half < 2; ++half) {
                        low = _mm_min_epi16(low, load(y, half));
                        high = _mm_max_epi16(high, load(y, half));
                    }
                alignas(16) JCOEF lanes[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), low);
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), high);
                least = *std::min_element(lanes, lanes + 8);
                most = *std::max_element(lanes + 8, lanes + 16);
#else
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const JCOEF v = plane[y * paddedWidth_ + mx * 16 + x];
                        least = std::min(least, v);
                        most = std::max(most, v);
                    }
#endif
                int shift = 0;
                while ((most - least + (1 << shift >> 1)) >> shift > 255) ++shift;
                const size_t index = image_.heldMcu(mcuRow, mx, c);
                image_.heldBase[index] = least;
                image_.heldShift[index] = std::uint8_t(shift);
                for (int y = 0; y < 16; ++y) {
                    std::uint8_t* out = image_.heldRow(mcuRow, c, y) + mx * 16;
#if defined(__SSE2__)
                    // Within 2,048 before the shift, so 16 bits hold it; packing saturates at 255.
                    const __m128i offset = _mm_set1_epi16(JCOEF((1 << shift >> 1) - least));
                    const __m128i count = _mm_cvtsi32_si128(shift);
                    const __m128i first = _mm_sra_epi16(_mm_add_epi16(load(y, 0), offset), count);
                    const __m128i second = _mm_sra_epi16(_mm_add_epi16(load(y, 1), offset), count);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
#else
                    const JCOEF* in = plane + y * paddedWidth_ + mx * 16;
                    for (int x = 0; x < 16; ++x)
                        out[x] = std::uint8_t(std::min((in[x] - least + (1 << shift >> 1)) >> shift, 255));
#endif
                }
            }
        }
    }

    WholeImage& image_;
    const EncodeSettings& settings_;
    std::int64_t width_, height_, paddedWidth_;
    bool subsampled_;
    bool countSymbols_;
    Scratch pending_;
    std::vector<Scratch> scratch_; // one for each thread that converts whole MCU rows
    std::vector<float> chromaError_; // per MCU, with chroma held; each written by the thread that finishes its row
    std::int64_t rowsHeld_ = 0; // rows of MCU row mcuRow_ in pending_
    std::int64_t mcuRow_ = 0;
};

// Whether a picture whose MCUs have these chroma averaging errors (BlockFiller::chromaError) looks
// better at 4:4:4 than at 4:2:0 for the same bytes, at `quality`.
bool choosesFullChroma(const std::vector<float>& measured, int quality) {
    std::vector<float> errors;
    for (float e : measured)
        if (e >= 0) errors.push_back(e);
    if (errors.empty()) return false;
    std::sort(errors.begin(), errors.end());
    // The error of the MCUs where it is largest (the 99th percentile), against a threshold that
    // halves every 22 qualities: maps, coloured text and sweets keep full chroma from the lowest
    // qualities, painted walls and busy pictures from the middle, most photographs from the
    // high 80s on, and the smoothest not even at 95. Each picture changes at its own quality, so
    // no quality sees them all change at once. (Every picture at 4:4:4 from 95 on took as few
    // bytes at equal distance but made bytes grow 1.5 times from 90 to 95.) From 60 to 70 the
    // threshold rises to 1.3 times that and stays so: 4:2:0 made for the decoder's upsampling
    // (ChromaSubsampler) keeps colour edges well enough that borderline pictures there took fewer
    // bytes at equal distance with it; below 60 the same rise cost. (SSIMULACRA 2 scores full
    // chroma lower for its bytes than butteraugli does: half the threshold cost 3–15 % at 70 to
    // 95. Twice it gained 1–3 % at 90, but moved the pictures that change to the top of the
    // scale, where the change is the largest step in bytes: 1.6 times from 90 to 95 on a
    // painted wall.)
    const double rise = 1 + 0.3 * std::clamp((quality - 60) / 10.0, 0.0, 1.0);
    const double threshold = 20 * rise * std::exp2(-(quality - 50) / 22.0);
    return errors[size_t(0.99 * double(errors.size() - 1))] > threshold;
}

// Makes the blocks of held chroma (WholeImage::chromaHeld) for 4:4:4 or 4:2:0, for settleChroma.
// Luma's blocks stay: their padding to 16 pixels covers what 4:4:4's 8-pixel MCUs need, and what
// lies beyond the picture is not written.
bool allocateHeldChroma(Compressor& c, WholeImage& image, bool fullChroma) {
    if (setjmp(c.errors.jump)) return false;
    if (fullChroma) image.mcuSize = 8;
    for (int i = 1; i < 3; ++i) {
        auto& component = image.components[i];
        if (!fullChroma) {
            component.wide /= 2;
            component.high /= 2;
            component.samplesPerBlock = 2;
        }
        allocateBlocks(c, component, image.libraryWrites);
    }
    return true;
}

// 4:2:0 chroma made for the upsampling that decoders apply (libjpeg-turbo's default, and so
// libvips' and most viewers'): each pixel takes 9/16 of its own group's chroma sample, 3/16 of each
// of the two beside it towards the pixel and 1/16 of the diagonal one, the picture's first and
// last samples repeated beyond its edges. Plain 2 × 2 means, so upsampled, blur every colour edge
// a second time. Instead, starting from the means, each of two rounds adds to every sample what
// the upsampled picture's mean over its group still misses, clamped to what the decoder can give.
// That mean is 3/4 of the group's own sample and 1/8 of each of its four neighbours (along each
// axis 1/8, 6/8, 1/8); at an odd last column or row, whose group has one pixel in the picture, it
// is that pixel, 3/4 of its sample and 1/4 of the one before. What a round misses by less than a
// level is left, and larger misses are taken a level short: that sharpens colour edges, not the
// grain of chroma (sharpening the grain as well cost more bytes than it saved distance).
class ChromaSubsampler {
public:
    static constexpr int rounds = 2;

    explicit ChromaSubsampler(const WholeImage& image)
        : image_(&image), realWide_((image.width + 1) / 2), realHigh_((image.height + 1) / 2) {}

    // The held MCU rows, first and last, that MCU row `m` reads.
    std::pair<std::int64_t, std::int64_t> reads(std::int64_t m) const {
        return {std::clamp<std::int64_t>(8 * m - rounds, 0, realHigh_ - 1) / 8,
                std::clamp<std::int64_t>(8 * m + 7 + rounds, 0, realHigh_ - 1) / 8};
    }

    // MCU row `m`'s blocks of component `c` as samples (not yet transformed); `read` is called
    // once the held rows are read.
    template <typename Read> void subsample(int c, std::int64_t m, JBLOCKROW row, Read&& read) {
        const std::int64_t top = 8 * m - rounds; // the window's first chroma row
        std::vector<JCOEF>& means = means_[size_t(c - 1)];
        for (auto* plane : {&means, &current_, &next_, &horizontal_}) plane->resize(size_t(stride() * windowRows));
        // After MCU row m − 1 of the same component, the window's first rows are the last one's
        // last, as they were left (edges repeated the same way).
        std::int64_t made = 0;
        if (meansTop_[size_t(c - 1)] == top - 8) {
            made = windowRows - 8;
            std::copy_n(at(means, 8) - rounds, size_t(made * stride()), at(means, 0) - rounds);
        }
        for (std::int64_t r = made; r < windowRows; ++r)
            if (top + r >= 0 && top + r < realHigh_) averagedHeldRow(c, top + r, at(means, r));
        read();
        repeatEdges(means, top);
        meansTop_[size_t(c - 1)] = top;
        // The first round starts from the means; the last writes its rows of the MCU row straight
        // into the blocks (the rows beyond the picture and the columns beyond it after).
        const std::int64_t lastReal = std::min<std::int64_t>(8, realHigh_ - 8 * m); // MCU rows in the picture
        for (int round = 0; round < rounds; ++round) {
            // Each round leaves a row at either end of the window without the rows it needs.
            const std::int64_t first = round + 1, end = windowRows - round - 1;
            const bool last = round + 1 == rounds;
            std::vector<JCOEF>& from = round == 0 ? means : current_;
            for (std::int64_t r = first - 1; r <= end; ++r) across(at(from, r), at(horizontal_, r));
            for (std::int64_t r = first; r < end; ++r) {
                if (last && (r - rounds < 0 || r - rounds >= lastReal)) continue;
                const bool oddLast = image_->height % 2 && realHigh_ > 1 && top + r == realHigh_ - 1;
                const JCOEF* below = oddLast ? at(horizontal_, r - 1) : at(horizontal_, r + 1);
                if (last) step(at(horizontal_, r - 1), at(horizontal_, r), below, at(means, r), at(from, r), row[0] + (r - rounds) * 8, 64);
                else step(at(horizontal_, r - 1), at(horizontal_, r), below, at(means, r), at(from, r), at(next_, r), 8);
            }
            if (!last) {
                std::swap(current_, next_);
                repeatEdges(current_, top);
            }
        }
        // Beyond the picture the blocks repeat its last samples.
        const JDIMENSION wide = image_->components[c].wide;
        for (std::int64_t y = 0; y < 8; ++y) {
            if (y >= lastReal)
                for (JDIMENSION bx = 0; bx < wide; ++bx) std::copy_n(row[bx] + (lastReal - 1) * 8, 8, row[bx] + y * 8);
            else
                for (std::int64_t x = realWide_; x < std::int64_t(wide) * 8; ++x)
                    row[x / 8][y * 8 + x % 8] = row[(realWide_ - 1) / 8][y * 8 + (realWide_ - 1) % 8];
        }
    }

private:
    static constexpr std::int64_t windowRows = 8 + 2 * rounds;
    // The decoder's range of samples, level shifted, in 1/8 units.
    static constexpr JCOEF lowest = -128 * 8, highest = 127 * 8;
    // A level, in 1/8 units.
    static constexpr JCOEF deadZone = 8;

    // Each row has `rounds` samples before and after the picture's, and room for whole eights.
    std::int64_t stride() const { return realWide_ + 2 * rounds + 8; }
    JCOEF* at(std::vector<JCOEF>& plane, std::int64_t r) const { return plane.data() + r * stride() + rounds; }

    // Held chroma of component `c` averaged over 2 × 2 pixels (in 1/8 units, rounded half up),
    // chroma row `y` of the picture, in whole eights of samples.
    void averagedHeldRow(int c, std::int64_t y, JCOEF* out) const {
        const std::int64_t m = y / 8;
        const std::uint8_t* upper = image_->heldRow(m, c, int(2 * (y % 8)));
        const size_t first = image_->heldMcu(m, 0, c);
        jpeg::heldChromaMeans(upper, upper + image_->heldWidth, &image_->heldBase[first], &image_->heldShift[first], realWide_, out);
    }

    // Along a row, 8 × the upsampled picture's means over the groups: 1, 6, 1 of the samples (at
    // an odd last column 2, 6).
    void across(const JCOEF* in, JCOEF* out) const {
        jpeg::upsampledAcross(in, out, realWide_);
        if (image_->width % 2 && realWide_ > 1) out[realWide_ - 1] = JCOEF(2 * in[realWide_ - 2] + 6 * in[realWide_ - 1]);
    }

    // One round for a row (jpeg::upsampledStep), from the rows `across` gave above, here and below
    // (the row above again at an odd last row).
    void step(const JCOEF* above, const JCOEF* here, const JCOEF* below, const JCOEF* mean, const JCOEF* value, JCOEF* out,
              std::int64_t groupStride) const {
        jpeg::upsampledStep(above, here, below, mean, value, out, groupStride, realWide_, {deadZone, lowest, highest});
    }

    // Rows of the window beyond the picture repeat its first or last row; columns likewise.
    void repeatEdges(std::vector<JCOEF>& plane, std::int64_t top) const {
        for (std::int64_t r = 0; r < windowRows; ++r) {
            const std::int64_t y = std::clamp<std::int64_t>(top + r, 0, realHigh_ - 1);
            JCOEF* line = at(plane, r);
            if (y != top + r) std::copy_n(at(plane, y - top), realWide_, line);
            for (std::int64_t x = 1; x <= rounds; ++x) {
                line[-x] = line[0];
                line[realWide_ - 1 + x] = line[realWide_ - 1];
            }
        }
    }

    const WholeImage* image_;
    std::int64_t realWide_, realHigh_; // the picture's chroma samples
    // Each component's means over its last window, and that window's first row.
    std::array<std::vector<JCOEF>, 2> means_;
    std::array<std::int64_t, 2> meansTop_{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    std::vector<JCOEF> current_, next_, horizontal_;
};

// Settles held chroma into the blocks allocateHeldChroma made, as they are or subsampled
// (ChromaSubsampler); transforms them and adds their symbols to `counts`. Each held MCU row's
// samples are freed once every MCU row that reads them has.
void settleChroma(WholeImage& image, const std::array<jpeg::TrellisSteps, 3>& steps, jpeg::SymbolCounts& counts, ThreadTeam& team) {
    const bool subsampled = image.components[1].samplesPerBlock == 2;
    std::vector<jpeg::SymbolCounts> perWorker(size_t(team.threads()));
    const std::int64_t mcuRows = image.heldChroma.size();
    std::vector<ChromaSubsampler> subsamplers;
    if (subsampled)
        for (int t = 0; t < team.threads(); ++t) subsamplers.emplace_back(image);
    // The held MCU rows, first and last, that each MCU row reads, and the readings of each still
    // to come (one per component of every MCU row that reads it).
    auto reads = [&](std::int64_t m) { return subsampled ? subsamplers[0].reads(m) : std::pair{m, m}; };
    std::vector<std::atomic<int>> readings(static_cast<size_t>(mcuRows));
    for (std::int64_t m = 0; m < mcuRows; ++m)
        for (std::int64_t q = reads(m).first; q <= reads(m).second; ++q) readings[size_t(q)] += 2;
    std::atomic<std::int64_t> next{0};
    team.run([&](int worker) {
        for (std::int64_t m; (m = next.fetch_add(1)) < mcuRows;) {
            for (int c = 1; c < 3; ++c) {
                const auto& component = image.components[c];
                auto read = [&] {
                    for (std::int64_t q = reads(m).first; q <= reads(m).second; ++q)
                        if (readings[size_t(q)].fetch_sub(1) == 1) image.heldChroma.release(q);
                };
                if (subsampled) {
                    const JBLOCKROW row = component.rows[m];
                    subsamplers[size_t(worker)].subsample(c, m, row, read);
                    transformBlockRow(row, component.wide, steps[size_t(c)], &perWorker[size_t(worker)]);
                    continue;
                }
                for (int by = 0; by < 2; ++by) {
                    const JBLOCKROW row = component.rows[2 * m + by];
                    for (JDIMENSION bx = 0; bx < component.wide; ++bx) {
                        JCOEF* block = row[bx];
                        const size_t mcu = image.heldMcu(m, bx / 2, c);
                        const int base = image.heldBase[mcu], shift = image.heldShift[mcu];
                        for (int y = 0; y < 8; ++y) {
                            const std::uint8_t* samples = image.heldRow(m, c, 8 * by + y) + 8 * bx;
#if defined(__SSE2__)
                            const __m128i values = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)), _mm_setzero_si128());
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + y * 8),
                                             _mm_add_epi16(_mm_sll_epi16(values, _mm_cvtsi32_si128(shift)), _mm_set1_epi16(JCOEF(base))));
#else
                            for (int x = 0; x < 8; ++x) block[y * 8 + x] = JCOEF(base + (samples[x] << shift));
#endif
                        }
                    }
                    transformBlockRow(row, component.wide, steps[size_t(c)], &perWorker[size_t(worker)]);
                }
                read();
            }
        }
    });
    for (const auto& c : perWorker) counts.add(c);
    image.heldChroma = ReleasableRows();
    image.chromaHeld = false;
}

// Each luma block's dead zone (jpeg::LumaBlockField::visibleErrors against the picture's worst,
// the error that only the worst 0.5 % of blocks reach, rising at most by `rise`); none without a
// rise. Each block's measure depends on the picture's samples alone, so the zones are the same
// whatever the thread count.
std::vector<float> lumaDeadZones(const jpeg::LumaBlockField& field, float rise) {
    if (rise <= 0 || field.error.empty()) return {};
    std::vector<float> visible = field.visibleErrors();
    if (visible.empty()) return visible;
    std::vector<float> sorted = visible;
    const auto worst = sorted.begin() + std::ptrdiff_t(0.995 * double(sorted.size() - 1));
    std::nth_element(sorted.begin(), worst, sorted.end());
    for (float& v : visible) v = jpeg::deadZoneFor(v, *worst, rise);
    return visible;
}

// Quantises the transformed blocks of MCU rows [first, end) in place by the trellis, priced by
// `costs` (luma's and chroma's), luma's blocks with image.deadZones where there are any. Block
// rows are shared among the team's threads; every result depends on its own block, its dead zone
// and the costs alone, so the bytes are the same whatever the thread count.
void quantizeBlocks(WholeImage& image, const EncodeSettings& settings, const std::array<jpeg::SymbolCosts, 2>& costs,
                    std::int64_t first, std::int64_t end, ThreadTeam& team) {
    std::int64_t total = 0, perMcu[3];
    for (int c = 0; c < 3; ++c) {
        perMcu[c] = image.mcuSize / 8 / image.components[c].samplesPerBlock;
        total += (end - first) * perMcu[c];
    }
    std::atomic<std::int64_t> next{0};
    team.run([&](int) {
        JCOEF quantised[64];
        for (std::int64_t index; (index = next.fetch_add(1)) < total;) {
            int component = 0;
            while (index >= (end - first) * perMcu[component]) index -= (end - first) * perMcu[component++];
            const std::int64_t by = first * perMcu[component] + index;
            const JBLOCKROW row = image.components[component].rows[by];
            const size_t kind = component == 0 ? 0 : 1;
            // A chroma block takes the least activity of the luma blocks it covers.
            const int span = image.components[component].samplesPerBlock;
            const JDIMENSION lumaWide = image.components[0].wide;
            for (JDIMENSION bx = 0; bx < image.components[component].wide; ++bx) {
                float lambda = settings.lambda, deadZone = 0.5f;
                if (kind == 0 && !image.deadZones.empty()) deadZone = image.deadZones[size_t(by) * lumaWide + bx];
                if (kind == 1) {
                    float activity = std::numeric_limits<float>::max();
                    for (int dy = 0; dy < span; ++dy)
                        for (int dx = 0; dx < span; ++dx)
                            activity = std::min(activity, image.activity[size_t(by * span + dy) * lumaWide + bx * JDIMENSION(span) + JDIMENSION(dx)]);
                    lambda = settings.chromaLambda * chromaMasking(activity);
                }
                jpeg::quantizeTrellis(row[bx], settings.steps[size_t(component)], costs[kind], lambda, quantised, deadZone);
                std::copy_n(quantised, 64, row[bx]);
            }
        }
    });
}

// The whole picture's blocks, priced by the code lengths of the symbols that plain rounding gave.
void quantizeBlocks(WholeImage& image, const EncodeSettings& settings, const std::array<jpeg::SymbolCounts, 2>& counts,
                    ThreadTeam& team) {
    const std::array<jpeg::SymbolCosts, 2> costs = {jpeg::symbolCostsFromCounts(counts[0]),
                                                    jpeg::symbolCostsFromCounts(counts[1])};
    image.deadZones = lumaDeadZones(image.luma, settings.deadZoneRise);
    image.luma = {};
    quantizeBlocks(image, settings, costs, 0, image.components[0].high * 8 / image.mcuSize, team);
}

// The progressive scans, each component's AC scans as the search chooses them.
std::vector<jpeg::ScanSpec> progressiveScript(const WholeImage& image, std::int64_t width, std::int64_t height,
                                              ThreadTeam& team) {
    std::vector<jpeg::BlockRow> rows[3];
    std::vector<jpeg::ScanSearch> searches;
    for (int c = 0; c < 3; ++c) {
        // A non-interleaved scan covers the component's own blocks, not whole MCUs.
        const auto& component = image.components[c];
        const std::int64_t span = 8 * component.samplesPerBlock;
        for (std::int64_t r = 0; r < (height + span - 1) / span; ++r) rows[c].push_back(component.rows[r]);
        searches.push_back({{rows[c], (width + span - 1) / span}, c == 0});
    }
    return jpeg::progressiveScript(jpeg::bestScans(searches, team));
}

// The frame our writer writes: the picture's size, tables and components, whose blocks are
// `rows` (each component's block rows from the top of what is written).
jpeg::Frame frameOf(const WholeImage& image, const EncodeSettings& settings, std::int64_t width, std::int64_t height,
                    const std::array<std::vector<jpeg::BlockRow>, 3>& rows) {
    jpeg::Frame frame;
    frame.width = width;
    frame.height = height;
    for (int c = 0; c < 3; ++c) {
        const int factor = image.mcuSize / 8 / image.components[c].samplesPerBlock;
        frame.components.push_back({rows[size_t(c)], factor, factor, c == 0 ? 0 : 1, quantTableOf(settings, c)});
    }
    frame.tables = settings.tables;
    return frame;
}

// Our own writer: the whole file from the blocks.
Bytes writeOwnFile(const WholeImage& image, const EncodeSettings& settings, std::int64_t width, std::int64_t height,
                   const std::vector<jpeg::ScanSpec>& script, bool progressive, ThreadTeam& team) {
    std::array<std::vector<jpeg::BlockRow>, 3> rows;
    for (int c = 0; c < 3; ++c)
        for (JDIMENSION r = 0; r < image.components[c].high; ++r) rows[size_t(c)].push_back(image.components[c].rows[r]);
    jpeg::Frame frame = frameOf(image, settings, width, height, rows);
    frame.progressive = progressive;
    frame.scans = script;
    return jpeg::writeJPEG(frame, team);
}

// The streaming path with our own writer: each band's rows become blocks (BlockFiller), and each
// finished row of MCUs is quantised by the trellis, priced by the code lengths of the standard
// Huffman tables it is written with, and written at once (one sequential scan); its blocks'
// memory then serves the rows to come, so only the rows of a band or two are held.
class StreamingEncoder {
public:
    StreamingEncoder(const EncodeSettings& settings, std::int64_t width, std::int64_t height,
                     const std::array<jpeg::HuffmanSpec, 4>& huffman)
        : settings_(settings), width_(width), height_(height), image_(imageLayout(settings.fullChroma, width, height)) {
        for (int c = 0; c < 3; ++c) {
            pointers_[size_t(c)].assign(image_.components[c].high, nullptr);
            rows_[size_t(c)].assign(image_.components[c].high, nullptr);
            image_.components[c].rows = pointers_[size_t(c)].data();
        }
        filler_.emplace(image_, settings_, width, height, false);
        for (size_t kind = 0; kind < 2; ++kind) {
            const auto dc = jpeg::codeLengths(huffman[kind]), ac = jpeg::codeLengths(huffman[2 + kind]);
            for (size_t s = 0; s < 16; ++s) costs_[kind].dc[s] = dc[s];
            for (size_t s = 0; s < 256; ++s) costs_[kind].ac[s] = ac[s];
        }
        writer_.emplace(frameOf(image_, settings_, width, height, rows_), std::array{huffman[0], huffman[1]},
                        std::array{huffman[2], huffman[3]});
    }

    // The next rows, in order.
    void add(const RowBand& band) {
        const std::int64_t mcuRows = (band.top + band.rows + image_.mcuSize - 1) / image_.mcuSize;
        for (; provided_ < mcuRows; ++provided_) provide(provided_);
        filler_->add(band);
        const std::int64_t first = written_, end = filler_->finishedMcuRows();
        if (end == first) return;
        BorrowedThreads borrowed;
        ThreadTeam team(borrowed.threads());
        quantizeBlocks(image_, settings_, costs_, first, end, team);
        std::array<std::vector<jpeg::BlockRow>, 3> rows;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t perMcu = blockRowsPerMcu(c);
            rows[size_t(c)].assign(rows_[size_t(c)].begin() + first * perMcu, rows_[size_t(c)].begin() + end * perMcu);
        }
        writer_->write(frameOf(image_, settings_, width_, std::min(height_, end * image_.mcuSize) - first * image_.mcuSize, rows),
                       team);
        for (std::int64_t m = first; m < end; ++m) release(m);
        written_ = end;
    }

    Bytes finish() { return writer_->finish(); }

private:
    std::int64_t blockRowsPerMcu(int c) const { return image_.mcuSize / 8 / image_.components[c].samplesPerBlock; }

    // Memory for MCU row m's blocks, from the rows already written where there are any.
    void provide(std::int64_t m) {
        for (int c = 0; c < 3; ++c)
            for (std::int64_t r = m * blockRowsPerMcu(c); r < (m + 1) * blockRowsPerMcu(c); ++r) {
                auto& spare = spare_[size_t(c)];
                std::unique_ptr<JBLOCK[]> blocks;
                if (spare.empty()) {
                    blocks.reset(new JBLOCK[image_.components[c].wide]);
                } else {
                    blocks = std::move(spare.back());
                    spare.pop_back();
                }
                pointers_[size_t(c)][size_t(r)] = blocks.get();
                rows_[size_t(c)][size_t(r)] = blocks.get();
                held_[size_t(c)].push_back(std::move(blocks));
            }
    }

    void release(std::int64_t m) {
        for (int c = 0; c < 3; ++c)
            for (std::int64_t r = m * blockRowsPerMcu(c); r < (m + 1) * blockRowsPerMcu(c); ++r) {
                // Rows are released in the order they were provided.
                spare_[size_t(c)].push_back(std::move(held_[size_t(c)].front()));
                held_[size_t(c)].pop_front();
                pointers_[size_t(c)][size_t(r)] = nullptr;
                rows_[size_t(c)][size_t(r)] = nullptr;
            }
    }

    const EncodeSettings& settings_;
    std::int64_t width_, height_;
    WholeImage image_;
    std::array<std::vector<JBLOCKROW>, 3> pointers_;     // every block row; set while it is held
    std::array<std::vector<jpeg::BlockRow>, 3> rows_;    // the same, for the writer
    std::array<std::deque<std::unique_ptr<JBLOCK[]>>, 3> held_; // oldest first
    std::array<std::vector<std::unique_ptr<JBLOCK[]>>, 3> spare_;
    std::array<jpeg::SymbolCosts, 2> costs_;
    std::optional<BlockFiller> filler_;
    std::optional<jpeg::SequentialWriter> writer_;
    std::int64_t provided_ = 0; // MCU rows given memory
    std::int64_t written_ = 0;  // MCU rows written
};

// libjpeg's writer, into the compressor's destination.
bool writeCoefficients(Compressor& c, WholeImage& image, const std::vector<jpeg::ScanSpec>& scans) {
    const std::vector<jpeg_scan_info> script = jpeg::libjpegScript(scans);
    if (setjmp(c.errors.jump)) return false;
    c.cinfo.optimize_coding = TRUE;
    if (!script.empty()) {
        c.cinfo.scan_info = script.data();
        c.cinfo.num_scans = int(script.size());
    }
    jvirt_barray_ptr arrays[3] = {image.components[0].array, image.components[1].array, image.components[2].array};
    jpeg_write_coefficients(&c.cinfo, arrays);
    jpeg_finish_compress(&c.cinfo);
    return true;
}

} // namespace

std::optional<Bytes> JPEGEncoder::encode(RowSource& rows, double quality, bool progressive,
                                         std::int64_t wholeImageLimit, ScanWriter writer) {
    const std::int64_t width = rows.width(), height = rows.height();
    if (rows.bitsPerSample() != 8 || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION)
        return std::nullopt;

    // Full chroma doubles the coefficients a pixel needs. A picture that fits in memory so is laid
    // out with chroma held at full resolution and chooses by its chroma (choosesFullChroma);
    // others follow the quality, whole at 4:2:0 or streamed at 4:4:4.
    const int percent = percentQuality(quality);
    const bool holdChroma = width * height * 2 <= wholeImageLimit;
    EncodeSettings settings = encodeSettings(percent, !holdChroma && percent >= fixedFullChromaQuality);
    const bool wholeImage = width * height * (settings.fullChroma ? 2 : 1) <= wholeImageLimit;
    Compressor c;
    if (!create(c, width, height)) return std::nullopt;
    std::int64_t expected = 0;
    auto inOrder = [&](const RowBand& band) {
        if (band.top != expected || band.rows <= 0 || band.top + band.rows > height) return false;
        expected += band.rows;
        return true;
    };
    if (wholeImage) {
        WholeImage image;
        if (!startWholeImage(c, settings, image, holdChroma, writer != ScanWriter::own)) return std::nullopt;
        BlockFiller blocks(image, settings, width, height);
        const bool read = rows.readRows([&](const RowBand& band) {
            if (!inOrder(band)) return false;
            blocks.add(band);
            return true;
        });
        if (!read || expected != height) return std::nullopt;
        std::vector<jpeg::ScanSpec> script;
        {
            BorrowedThreads borrowed;
            ThreadTeam team(borrowed.threads());
            auto counts = blocks.counts();
            if (holdChroma) {
                settings = encodeSettings(percent, choosesFullChroma(blocks.chromaError(), percent));
                if (!setPictureGuarded(c, settings) || !allocateHeldChroma(c, image, settings.fullChroma))
                    return std::nullopt;
                settleChroma(image, settings.steps, counts[1], team);
            }
            quantizeBlocks(image, settings, counts, team);
            if (progressive) script = progressiveScript(image, width, height, team);
            if (writer == ScanWriter::own) {
                try {
                    return writeOwnFile(image, settings, width, height, script, progressive, team);
                } catch (...) {
                    return std::nullopt;
                }
            }
        }
        if (!writeCoefficients(c, image, script)) return std::nullopt;
    } else if (writer == ScanWriter::own) {
        if (!setPictureGuarded(c, settings)) return std::nullopt;
        try {
            StreamingEncoder streaming(settings, width, height, jpeg::huffmanTablesOf(c.cinfo));
            const bool read = rows.readRows([&](const RowBand& band) {
                if (!inOrder(band)) return false;
                try {
                    streaming.add(band);
                } catch (...) {
                    return false;
                }
                return true;
            });
            if (!read || expected != height) return std::nullopt;
            return streaming.finish();
        } catch (...) {
            return std::nullopt;
        }
    } else {
        if (!startStreaming(c, settings)) return std::nullopt;
        const bool read = rows.readRows([&](const RowBand& band) { return inOrder(band) && writeBand(c, band); });
        if (!read || expected != height || !finish(c)) return std::nullopt;
    }

    const size_t written = c.dest.capacity - c.dest.base.free_in_buffer;
    if (written == 0) return std::nullopt;
    try {
        return Bytes(c.dest.buffer, c.dest.buffer + written);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Bytes> JPEGEncoder::encodeRGBA8Data(std::span<const std::uint8_t> data, Size imageSize,
                                                  std::int64_t bytesPerRow, double quality, bool progressive) {
    auto layout = validatedRGBA8Layout(data, imageSize.width, imageSize.height, bytesPerRow);
    if (!layout) return std::nullopt;
    BufferRows rows(data, *layout);
    return encode(rows, quality, progressive);
}

} // namespace pluff
