#pragma once
// Pieces the benchmarks share: a generated photo-like picture and the process's peak memory.

#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/Vips.h"

#include <sys/resource.h>

#include <filesystem>
#include <string>

namespace pluff::bench {

// Noise over gradients, so the picture compresses like a photograph. `shift` varies the red
// gradient between pictures of one batch.
inline void writePhotoJpeg(const std::filesystem::path& path, int width, int height, double shift = 0) {
    initImageLayer();
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage noise =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
    vips::VImage r = xy.extract_band(0).linear(200.0 / width, 20.0 + shift) + noise;
    vips::VImage g = xy.extract_band(1).linear(200.0 / height, 30.0) + noise;
    vips::VImage b = (xy.extract_band(0) + xy.extract_band(1)).linear(0.02, 60.0) + noise;
    vips::VImage rgb = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    rgb.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 90));
}

// Such a picture written as JPEG and decoded into memory, as a benchmark's input.
inline Image photoInMemory(int width, int height) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("pluff-bench-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    writePhotoJpeg(path, width, height);
    Image loaded(Image::load(path).vips().copy_memory());
    std::filesystem::remove(path);
    return loaded;
}

// The process's peak resident memory in megabytes.
inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

} // namespace pluff::bench
