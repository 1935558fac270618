#pragma once
// Our JPEG writer's descriptions (JPEGWriter.h) in libjpeg-turbo's terms and back: for the
// encoder's fallback to libjpeg's writer and for the tests that hold the two to the same bytes.

#include "PluffCore/EncoderGlue/JPEGWriter.h"

#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>

namespace pluff::jpeg {

// A script as libjpeg takes it in scan_info.
inline std::vector<jpeg_scan_info> libjpegScript(std::span<const ScanSpec> scans) {
    std::vector<jpeg_scan_info> script;
    for (const auto& scan : scans) {
        jpeg_scan_info info{};
        info.comps_in_scan = scan.count;
        for (int i = 0; i < scan.count; ++i) info.component_index[i] = scan.components[size_t(i)];
        info.Ss = scan.ss;
        info.Se = scan.se;
        info.Ah = scan.ah;
        info.Al = scan.al;
        script.push_back(info);
    }
    return script;
}

// The Huffman tables libjpeg holds (after jpeg_set_defaults, its standard ones): DC 0 and 1, then
// AC 0 and 1.
inline std::array<HuffmanSpec, 4> huffmanTablesOf(const jpeg_compress_struct& cinfo) {
    std::array<HuffmanSpec, 4> tables;
    const JHUFF_TBL* from[4] = {cinfo.dc_huff_tbl_ptrs[0], cinfo.dc_huff_tbl_ptrs[1], cinfo.ac_huff_tbl_ptrs[0],
                                cinfo.ac_huff_tbl_ptrs[1]};
    for (size_t t = 0; t < 4; ++t) {
        int count = 0;
        for (size_t n = 1; n <= 16; ++n) count += tables[t].bits[n] = from[t]->bits[n];
        tables[t].values.assign(from[t]->huffval, from[t]->huffval + count);
    }
    return tables;
}

} // namespace pluff::jpeg
