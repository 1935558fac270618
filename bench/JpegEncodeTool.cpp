// Encodes one binary PPM (P6, 8-bit) with our JPEG encoder, for the JPEG quality script
// (jpeg-quality.sh): jpeg_encode_tool IN.ppm OUT.jpg QUALITY(0-100) [--baseline]. Prints the
// encode's wall-clock and processor time (all threads) in milliseconds, pixels in memory to
// bytes in memory, on standard output.

#include "PluffCore/EncoderGlue/JPEGEncoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: jpeg_encode_tool IN.ppm OUT.jpg QUALITY [--baseline]\n";
        return 2;
    }
    Bytes rgba;
    std::int64_t width = 0, height = 0;
    if (!readPPM(argv[1], rgba, width, height)) {
        std::cerr << "cannot read " << argv[1] << " as an 8-bit binary PPM\n";
        return 1;
    }
    const bool progressive = !(argc > 4 && std::strcmp(argv[4], "--baseline") == 0);
    auto processorMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    const double processorStart = processorMs();
    const auto start = std::chrono::steady_clock::now();
    auto jpeg = JPEGEncoder::encodeRGBA8Data(rgba, Size{double(width), double(height)}, 0, std::stod(argv[3]) / 100,
                                             progressive);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double processor = processorMs() - processorStart;
    if (!jpeg) {
        std::cerr << "encode failed\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    std::cout << ms << " " << processor << "\n";
    return 0;
}
