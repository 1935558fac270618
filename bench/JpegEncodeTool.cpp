// Encodes one binary PPM (P6, 8-bit) with our JPEG encoder, for the JPEG quality script
// (jpeg-quality.sh): jpeg_encode_tool IN.ppm OUT.jpg QUALITY(0-100) [--baseline] [--libjpeg] [--libjpeg-writer] [--stream] [--repeat N] [--threads N].
// Prints the encode's wall-clock and processor time (all threads) in milliseconds, pixels in
// memory to bytes in memory, on standard output. --libjpeg encodes with libjpeg-turbo's own
// pipeline instead (standard tables, optimised Huffman tables, its standard progression: the
// same bytes as cjpeg -optimize [-progressive]), to time our encoder against it in one process.
// --libjpeg-writer runs our encoder but has libjpeg-turbo write its scans (the same bytes; when
// streaming, libjpeg-turbo's own transform and quantisation too). --stream takes the streaming path
// whatever the size.
// --repeat N encodes N times and prints the medians. --threads N lets the process run on N of its
// processors only, which is what sets how many threads an encode borrows (PFJXLProcessorCount):
// --threads 1 times the single-thread encode that a batch of one image per core pays.

#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <sched.h>

using namespace pluff;

namespace {

// The next header field of a PPM, skipping comment lines.
std::string field(std::ifstream& in) {
    std::string text;
    while (in >> text && text[0] == '#') in.ignore(1 << 20, '\n');
    return text;
}

bool readPPM(const char* path, Bytes& rgba, std::int64_t& width, std::int64_t& height) {
    std::ifstream in(path, std::ios::binary);
    if (field(in) != "P6") return false;
    try {
        width = std::stoll(field(in));
        height = std::stoll(field(in));
        if (std::stoi(field(in)) != 255 || width <= 0 || height <= 0) return false;
    } catch (...) {
        return false;
    }
    in.get();
    std::string rgb(size_t(width * height * 3), '\0');
    if (!in.read(rgb.data(), std::streamsize(rgb.size()))) return false;
    rgba.resize(size_t(width * height * 4));
    for (std::int64_t i = 0; i < width * height; ++i) {
        std::memcpy(&rgba[size_t(i * 4)], &rgb[size_t(i * 3)], 3);
        rgba[size_t(i * 4 + 3)] = 255;
    }
    return true;
}

// libjpeg-turbo on its own, into memory.
Bytes encodeWithLibjpeg(const Bytes& rgba, std::int64_t width, std::int64_t height, int quality, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgba[size_t(std::int64_t(cinfo.next_scanline) * width * 4)]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Keeps the process on `threads` of the processors it may run on, from the one it runs on now
// (so that runs side by side do not all queue on the first processor).
bool limitProcessors(int threads) {
    cpu_set_t allowed, kept;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
    CPU_ZERO(&kept);
    const int first = std::max(0, sched_getcpu());
    for (int i = 0, taken = 0; i < CPU_SETSIZE && taken < threads; ++i) {
        const int cpu = (first + i) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &kept);
            ++taken;
        }
    }
    return sched_setaffinity(0, sizeof(kept), &kept) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: jpeg_encode_tool IN.ppm OUT.jpg QUALITY [--baseline] [--libjpeg] [--libjpeg-writer] [--stream] [--repeat N] [--threads N]\n";
        return 2;
    }
    Bytes rgba;
    std::int64_t width = 0, height = 0;
    if (!readPPM(argv[1], rgba, width, height)) {
        std::cerr << "cannot read " << argv[1] << " as an 8-bit binary PPM\n";
        return 1;
    }
    bool progressive = true, libjpeg = false;
    auto writer = JPEGEncoder::ScanWriter::own;
    std::int64_t wholeImageLimit = JPEGEncoder::wholeImagePixelLimit;
    int repeat = 1;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baseline") == 0) progressive = false;
        else if (std::strcmp(argv[i], "--libjpeg") == 0) libjpeg = true;
        else if (std::strcmp(argv[i], "--libjpeg-writer") == 0) writer = JPEGEncoder::ScanWriter::libjpeg;
        else if (std::strcmp(argv[i], "--stream") == 0) wholeImageLimit = 0;
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc && !limitProcessors(std::max(1, std::atoi(argv[++i])))) {
            std::cerr << "cannot limit the processors\n";
            return 1;
        }
    }
    auto processorMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    const double quality = std::stod(argv[3]);
    std::optional<Bytes> jpeg;
    std::vector<double> walls, processors;
    for (int i = 0; i < repeat; ++i) {
        BufferRows rows(rgba, RGBA8Layout{width, height, width * 4});
        const double processorStart = processorMs();
        const auto start = std::chrono::steady_clock::now();
        jpeg = libjpeg ? std::optional<Bytes>(encodeWithLibjpeg(rgba, width, height, int(quality + 0.5), progressive))
                       : JPEGEncoder::encode(rows, quality / 100, progressive, wholeImageLimit, writer);
        walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        processors.push_back(processorMs() - processorStart);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double ms = median(walls), processor = median(processors);
    if (!jpeg) {
        std::cerr << "encode failed\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    std::cout << ms << " " << processor << "\n";
    return 0;
}
