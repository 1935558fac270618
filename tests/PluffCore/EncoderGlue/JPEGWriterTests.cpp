/*
 * Compares the JPEG writer with libjpeg byte for byte. makeCoefficients builds repeatable
 * quantised blocks, Coefficients::frame presents them as the writer's input, and libjpegFile has
 * libjpeg encode the same blocks, tables and scans for reference. expectLibjpegBytes then runs
 * each script through writeJPEG on one thread and cut into stripes on three. The last test instead
 * feeds SequentialWriter a few MCU rows at a time with fixed Huffman tables. A Frame holds views
 * of rows owned by its Coefficients, which must therefore outlive it.
 */
#include "PluffCore/EncoderGlue/JPEGLibjpegTypes.h"
#include "PluffCore/EncoderGlue/JPEGWriter.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace pluff;
using namespace pluff::jpeg;

namespace {

// A picture's quantised blocks, stored as libjpeg lays them out: each component's blocks padded
// to whole MCUs (the padding holds values no writer may read).
struct Coefficients {
    std::int64_t width = 0, height = 0;
    bool colour = true, subsampled = false;
    bool crTable = false; // Cr quantised by a table of its own, not Cb's
    std::vector<std::vector<std::array<std::int16_t, 64>>> storage; // per component
    std::vector<std::int64_t> wide, high;                           // padded blocks
    std::vector<std::vector<BlockRow>> rows;

    // Serves as both the horizontal and the vertical sampling factor: 2 for luma against 1 for
    // chroma is 4:2:0.
    int factor(int c) const { return c == 0 && subsampled ? 2 : 1; }
    int components() const { return colour ? 3 : 1; }

    Frame frame(bool progressive, std::vector<ScanSpec> scans) const {
        Frame f;
        f.width = width;
        f.height = height;
        // Luma takes table 0 and chroma table 1. The last value names table 2 for Cr when crTable
        // is set and is -1 otherwise; libjpegFile makes the same choice through quant_tbl_no.
        for (int c = 0; c < components(); ++c)
            f.components.push_back({rows[size_t(c)], factor(c), factor(c), c == 0 ? 0 : 1, c == 2 && crTable ? 2 : -1});
        // Values lie between 1 and 97, so none is zero and each fits the 8 bits of a baseline
        // table. For example t = 1, i = 2 gives 1 + (14 + 3) % 97 = 18. The offset by t makes the
        // three tables differ, so using the wrong one changes the file.
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 64; ++i) f.tables[size_t(t)][size_t(i)] = std::uint16_t(1 + (i * 7 + t * 3) % 97);
        f.progressive = progressive;
        f.scans = std::move(scans);
        return f;
    }
};

// What the blocks hold.
enum class Content {
    typical,     // values falling with frequency, some blocks empty
    extremes,    // DC at both ends of its range, AC up to ±1023 between long runs of zeros
    sparse,      // mostly empty blocks, a lone small value now and then
    corrections, // dense values of 2 to 7, in runs of 64 blocks without ±1 (refinement scans pile
                 // up correction bits) and runs with a few
    flat,        // no AC but in the last block: end-of-band runs as long as the picture
};

Coefficients makeCoefficients(std::int64_t width, std::int64_t height, bool colour, bool subsampled, Content content,
                              unsigned seed) {
    // One generator is drawn from in a fixed order over components, blocks and coefficients, so
    // equal arguments give equal blocks. An extra draw anywhere changes all the values that follow
    // it.
    Coefficients k;
    k.width = width;
    k.height = height;
    k.colour = colour;
    // Grey pictures drop the flag, as factor() would otherwise give their single component a
    // factor of 2.
    k.subsampled = colour && subsampled;
    // Callers that count the seed up alternate between a shared chroma table and a separate one
    // for Cr.
    k.crTable = colour && seed % 2 == 1;
    const int mcu = k.subsampled ? 16 : 8;
    std::mt19937 random(seed);
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int c = 0; c < k.components(); ++c) {
        // Rounds up to whole MCUs, then counts blocks. A subsampled 17 x 33 picture has 2 x 3 MCUs
        // of 16 pixels: 4 x 6 luma blocks, though the picture covers only 3 x 5, and 2 x 3 blocks
        // for each chroma component.
        const std::int64_t wide = (width + mcu - 1) / mcu * k.factor(c), high = (height + mcu - 1) / mcu * k.factor(c);
        k.wide.push_back(wide);
        k.high.push_back(high);
        auto& blocks = k.storage.emplace_back(size_t(wide * high));
        for (size_t b = 0; b < blocks.size(); ++b) {
            auto& block = blocks[b];
            block.fill(0);
            switch (content) {
            case Content::typical:
                block[0] = std::int16_t(uniform(-300, 300));
                // Leaves the switch, so about one block in five keeps its DC value and has no AC
                // at all.
                if (uniform(0, 4) == 0) break;
                for (int i = 1; i < 64; ++i) {
                    // The standard deviation falls from 15 at i = 1 to 2 at i = 63, so many of the
                    // later values round to zero.
                    const double v = std::normal_distribution<double>(0, 30.0 / (1 + i % 8 + i / 8))(random);
                    block[size_t(i)] = std::int16_t(std::lround(v));
                }
                break;
            case Content::extremes:
                // About a third of the blocks get -1024, a third 1023 and the rest something in
                // between. Neighbours at opposite ends differ by 2047, which takes 11 bits, the
                // largest DC category of 8-bit JPEG.
                block[0] = std::int16_t(uniform(0, 2) == 0 ? -1024 : uniform(0, 1) ? 1023 : uniform(-1024, 1023));
                // About 81 in 100 coefficients stay zero, so some runs pass 15 zeros and need the
                // special code for sixteen zeros in a row.
                for (int i = 1; i < 64; ++i)
                    if (uniform(0, 9) == 0) block[size_t(i)] = std::int16_t(uniform(0, 1) ? 1023 : -1023);
                    else if (uniform(0, 9) == 0) block[size_t(i)] = std::int16_t(uniform(-1023, 1023));
                break;
            case Content::sparse:
                block[0] = std::int16_t(uniform(-3, 3));
                // One block in 31 gets a value, and that value may itself be 0.
                if (uniform(0, 30) == 0) block[size_t(uniform(1, 63))] = std::int16_t(uniform(-3, 3));
                break;
            case Content::corrections:
                block[0] = std::int16_t(uniform(-50, 50));
                for (int i = 1; i < 64; ++i) {
                    // Blocks 0 to 63 get no ±1, blocks 64 to 127 get one for about every 41st
                    // coefficient, and so on in turn. Otherwise two in three are 2 to 7 and the
                    // rest 0. With one low bit held back, 2 to 7 are already nonzero (2 >> 1 = 1)
                    // and add just a correction bit to the refinement scan, while ±1 becomes
                    // nonzero there and interrupts the pile-up.
                    const int v = b / 64 % 2 && uniform(0, 40) == 0 ? 1 : uniform(0, 2) ? uniform(2, 7) : 0;
                    block[size_t(i)] = std::int16_t(uniform(0, 1) ? v : -v);
                }
                break;
            case Content::flat:
                block[0] = std::int16_t(uniform(-3, 3));
                // Coefficient 63 is the last in zigzag order too, so the long run before this
                // block has to be written out ahead of the value.
                if (b + 1 == blocks.size()) block[63] = 1;
                break;
            }
        }
        // The pointers lead into the inner vector's heap buffer. That buffer stays put when
        // storage grows or the whole Coefficients is moved, but a copy would still point into the
        // original.
        auto& rows = k.rows.emplace_back();
        for (std::int64_t r = 0; r < high; ++r) rows.push_back(reinterpret_cast<BlockRow>(blocks[size_t(r * wide)].data()));
    }
    return k;
}

// As error_exit casts the base pointer back to Errors, base has to come first.
struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own file for the same coefficients, tables and scans, with optimised Huffman tables
// or its standard ones.
std::optional<Bytes> libjpegFile(const Coefficients& k, const Frame& frame, bool optimize = true) {
    jpeg_compress_struct cinfo;
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // cinfo.scan_info will point into this vector, so it has to live until the file is finished.
    std::vector<jpeg_scan_info> script = libjpegScript(frame.scans);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return std::nullopt;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(k.width);
    cinfo.image_height = JDIMENSION(k.height);
    cinfo.input_components = k.components();
    cinfo.in_color_space = k.colour ? JCS_YCbCr : JCS_GRAYSCALE;
    // Needs the component count and colour space set above, and overwrites sampling factors,
    // quantisation tables and scan script, so these have to be set after it.
    jpeg_set_defaults(&cinfo);
    // Set even when the factors are 1, because libjpeg's default for YCbCr is 4:2:0.
    for (int c = 0; c < k.components(); ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = k.factor(c);
    for (int t = 0; t < 3; ++t) {
        unsigned int table[64];
        for (int i = 0; i < 64; ++i) table[i] = frame.tables[size_t(t)][size_t(i)];
        // A scale of 100 percent keeps the values as they are, and forcing baseline limits them to
        // 255, which values up to 97 never reach.
        jpeg_add_quant_table(&cinfo, t, table, 100, TRUE);
    }
    if (k.colour) cinfo.comp_info[2].quant_tbl_no = k.crTable ? 2 : 1;
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    // Without a script libjpeg writes a sequential file, which is what an empty scan list stands
    // for here.
    if (frame.progressive) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jvirt_barray_ptr arrays[3] = {};
    // libjpeg wants the virtual arrays requested first, then realised together, and only then
    // accessed. The last argument allows the full height to be accessed at once, so a single call
    // below returns all rows of a component.
    for (int c = 0; c < k.components(); ++c)
        arrays[c] = cinfo.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, FALSE,
                                                   JDIMENSION(k.wide[size_t(c)]), JDIMENSION(k.high[size_t(c)]),
                                                   JDIMENSION(k.high[size_t(c)]));
    cinfo.mem->realize_virt_arrays(reinterpret_cast<j_common_ptr>(&cinfo));
    for (int c = 0; c < k.components(); ++c) {
        JBLOCKARRAY rows = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], 0,
                                                          JDIMENSION(k.high[size_t(c)]), TRUE);
        for (std::int64_t r = 0; r < k.high[size_t(c)]; ++r)
            std::memcpy(rows[r], k.rows[size_t(c)][size_t(r)], size_t(k.wide[size_t(c)]) * sizeof(JBLOCK));
    }
    // Takes the blocks as they are, with no DCT or quantisation, so the comparison covers only the
    // coding and the headers.
    jpeg_write_coefficients(&cinfo, arrays);
    jpeg_finish_compress(&cinfo);
    Bytes result(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

// libjpeg's standard Huffman tables: DC 0 and 1, AC 0 and 1.
std::array<HuffmanSpec, 4> standardHuffmanTables() {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_YCbCr;
    // Installs the standard Huffman tables without compressing anything. They live in cinfo's
    // memory pool, so they are read out before it is destroyed.
    jpeg_set_defaults(&cinfo);
    const auto tables = huffmanTablesOf(cinfo);
    jpeg_destroy_compress(&cinfo);
    return tables;
}

// libjpeg's standard progression for this many components.
std::vector<ScanSpec> standardScript(int components) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Picks the script by component count and colour space, 10 scans for YCbCr and 6 for grey,
    // which is why both are set first. The script belongs to cinfo's pool and is converted before
    // the destroy call.
    jpeg_simple_progression(&cinfo);
    std::vector<ScanSpec> scans;
    for (int i = 0; i < cinfo.num_scans; ++i) {
        const auto& info = cinfo.scan_info[i];
        ScanSpec scan;
        scan.count = info.comps_in_scan;
        for (int c = 0; c < scan.count; ++c) scan.components[size_t(c)] = info.component_index[c];
        scan.ss = info.Ss;
        scan.se = info.Se;
        scan.ah = info.Ah;
        scan.al = info.Al;
        scans.push_back(scan);
    }
    jpeg_destroy_compress(&cinfo);
    return scans;
}

// Sequential (empty), the standard progression, and the encoder's scripts such that every
// candidate of the scan search comes up for luma and for chroma.
std::vector<std::pair<std::string, std::vector<ScanSpec>>> scripts(int components) {
    std::vector<std::pair<std::string, std::vector<ScanSpec>>> all{{"sequential", {}}, {"standard", standardScript(components)}};
    const auto luma = candidateScans(true), chroma = candidateScans(false);
    // One script per luma candidate. Cb and Cr take neighbouring chroma candidates, wrapping at
    // the end: with three of them, i = 2 gives Cb number 2 and Cr number 0, so the two components
    // usually get different scans.
    for (size_t i = 0; i < luma.size(); ++i) {
        std::vector<ACScans> chosen{luma[i]};
        if (components == 3) {
            chosen.push_back(chroma[i % chroma.size()]);
            chosen.push_back(chroma[(i + 1) % chroma.size()]);
        }
        all.emplace_back("split " + std::to_string(luma[i].split) + " low bits " + std::to_string(luma[i].lowBits),
                         progressiveScript(chosen));
    }
    return all;
}

std::string firstDifference(const Bytes& a, const Bytes& b) {
    // If one file is the beginning of the other, the reported position is the size of the shorter
    // one.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

// Our file equals libjpeg's, on one thread and cut into stripes of these many blocks on several.
void expectLibjpegBytes(const Coefficients& k, std::initializer_list<std::int64_t> stripes = {1, 5}) {
    ThreadTeam one(1), three(3);
    for (const auto& [name, script] : scripts(k.components())) {
        SCOPED_TRACE(name);
        const Frame frame = k.frame(!script.empty(), script);
        const auto expected = libjpegFile(k, frame);
        ASSERT_TRUE(expected);
        const Bytes ours = writeJPEG(frame, one);
        // The one-thread file has to be right before it serves as the reference for the striped
        // ones. A failure here returns from this function, so the remaining scripts of the case
        // are skipped.
        ASSERT_EQ(ours, *expected) << firstDifference(ours, *expected);
        for (std::int64_t stripeBlocks : stripes) EXPECT_EQ(writeJPEG(frame, three, {stripeBlocks}), ours) << stripeBlocks;
    }
}

TEST(JPEGWriter, WritesLibjpegsBytesForEveryScanKind) {
    struct Size {
        std::int64_t width, height;
    };
    unsigned seed = 1;
    // The sizes cover a single block, a picture one pixel taller than a block, one that spills
    // over an MCU in both directions, and one long row: 4097 pixels need 513 blocks, and 514 luma
    // blocks once padded for 4:2:0.
    for (const Size size : {Size{1, 1}, Size{7, 9}, Size{17, 33}, Size{4097, 3}})
        for (const auto& [colour, subsampled] : {std::pair{false, false}, {true, true}, {true, false}})
            for (const Content content : {Content::typical, Content::extremes, Content::sparse, Content::corrections, Content::flat}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (colour ? " colour" : " grey") +
                             (subsampled ? " 4:2:0" : "") + " content " + std::to_string(int(content)));
                expectLibjpegBytes(makeCoefficients(size.width, size.height, colour, subsampled, content, seed++));
            }
}

// More than 32,767 blocks in a row with nothing in a band: the end-of-band run is split.
TEST(JPEGWriter, SplitsEndOfBandRunsLongerThanTheLimit) {
    // 1456 / 8 = 182, so luma has 182 x 182 = 33,124 blocks and no padding. In the flat picture
    // 33,123 of them are empty before the last one, so a band that includes coefficient 63 needs a
    // run of 32,767 and another of 356. The stripes of 97 and 5000 blocks make such runs cross
    // stripe borders.
    for (const Content content : {Content::flat, Content::sparse}) {
        SCOPED_TRACE("content " + std::to_string(int(content)));
        expectLibjpegBytes(makeCoefficients(1456, 1456, true, true, content, 77), {97, 5000});
    }
}

} // namespace

namespace {

// The sequential writer with fixed tables, fed a few rows of MCUs at a time, writes what libjpeg
// writes with its standard tables.
TEST(JPEGWriter, WritesRowsAsTheyComeWithFixedTablesAsLibjpegDoes) {
    const auto huffman = standardHuffmanTables();
    ThreadTeam team(3);
    unsigned seed = 40;
    // Two kinds of content are left out: they aim at refinement scans and end-of-band runs, which
    // a sequential file doesn't have.
    for (const auto& [width, height] : {std::pair<std::int64_t, std::int64_t>{1, 1}, {17, 33}, {4097, 3}, {300, 200}})
        for (const auto& [colour, subsampled] : {std::pair{false, false}, {true, true}, {true, false}})
            for (const Content content : {Content::typical, Content::extremes, Content::sparse}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (colour ? " colour" : " grey") +
                             (subsampled ? " 4:2:0" : "") + " content " + std::to_string(int(content)));
                const auto k = makeCoefficients(width, height, colour, subsampled, content, seed++);
                const Frame frame = k.frame(false, {});
                // Without optimisation libjpeg codes with its standard tables, the same ones given
                // to the writer below.
                const auto expected = libjpegFile(k, frame, false);
                ASSERT_TRUE(expected);
                // One MCU row per call, three with a shorter last call where the count doesn't
                // divide (25 rows make eight calls of 3 and one of 1), and 1000, which is more
                // than any of these pictures has and so passes everything at once.
                for (std::int64_t rowsAtOnce : {1, 3, 1000}) {
                    SequentialWriter writer(frame, {huffman[0], huffman[1]}, {huffman[2], huffman[3]});
                    const int mcu = k.subsampled ? 16 : 8;
                    const std::int64_t mcuRows = (height + mcu - 1) / mcu;
                    for (std::int64_t first = 0; first < mcuRows; first += rowsAtOnce) {
                        Frame chunk = frame;
                        // The last chunk keeps the picture's true height instead of whole MCUs:
                        // for height 33, MCUs of 16 and one row per call, the third chunk is
                        // min(33, 48) - 32 = 1 pixel high.
                        chunk.height = std::min(height, (first + rowsAtOnce) * mcu) - first * mcu;
                        for (size_t c = 0; c < chunk.components.size(); ++c) {
                            // An MCU row holds as many block rows as the component's factor, so
                            // chunk row 3 starts at luma block row 6 in 4:2:0. The span runs on to
                            // the end of the picture, so chunk.height is what marks the end of the
                            // chunk.
                            const auto factor = size_t(k.factor(int(c)));
                            chunk.components[c].rows = frame.components[c].rows.subspan(size_t(first) * factor);
                        }
                        writer.write(chunk, team, {rowsAtOnce == 3 ? 7 : 0});
                    }
                    // Called once after the last rows; the bytes of all the chunks must together
                    // make up the same file as libjpeg's.
                    const Bytes ours = writer.finish();
                    EXPECT_EQ(ours, *expected) << rowsAtOnce << ": " << firstDifference(ours, *expected);
                }
            }
}

} // namespace
