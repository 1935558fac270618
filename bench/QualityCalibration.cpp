// Measures how each lossy format looks at each quality and derives the tables of
// PluffCore/Compression/QualityCalibration.cpp, which make one stored quality give about the same
// visual distance from the original in every format, JPEG's being the anchor.
//
//   quality_calibration --derive [PHOTO…]   every format at encoder qualities 0 … 1 (JPEG in
//                                           steps of 0.05, the others finer above 0.7): mean
//                                           distance and bytes, then the tables as C++
//   quality_calibration --check [PHOTO…]    the stored qualities of the four labels (0.2 "Low",
//                                           0.5 "Medium", 0.75 "High", 0.95 "Best") through the
//                                           tables in the library: mean distance and bytes per
//                                           format, and each format's distance against JPEG's
//
// Distance is butteraugli's (libjxl's implementation, max-norm), between the decoded file and
// the original pixels, averaged over the photographs. Without PHOTO arguments the photographs
// opencv-doc ships are used (Debian's opencv-doc, which scripts/setup installs), each at most
// 768 pixels on the longer side. Encodes run in parallel, one photograph and setting per task.
// A run takes a few minutes on 8 cores.

#include "PluffCore/EncoderGlue/AVIFEncoder.h"
#include "PluffCore/EncoderGlue/HEIFEncoder.h"
#include "PluffCore/EncoderGlue/JPEGEncoder.h"
#include "PluffCore/EncoderGlue/JXLEncoder.h"
#include "PluffCore/Compression/QualityCalibration.h"
#include "PluffCore/EncoderGlue/WebPEncoder.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Image/Vips.h"

#include <jxl/butteraugli.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pluff;

namespace {

constexpr double kEffort = 0.75; // CompressionParams' default compression strength

struct Photo {
    std::string name;
    PixelBuffer pixels;
};

enum class Format { jpeg, webp, avif, heic, jpegXL };
constexpr std::array<Format, 5> kFormats{Format::jpeg, Format::webp, Format::avif, Format::heic, Format::jpegXL};
const char* nameOf(Format f) {
    switch (f) {
    case Format::jpeg: return "JPEG";
    case Format::webp: return "WebP";
    case Format::avif: return "AVIF";
    case Format::heic: return "HEIC";
    case Format::jpegXL: return "JPEG XL";
    }
    return "";
}

std::vector<fs::path> defaultPhotos() {
    const fs::path folder = "/usr/share/doc/opencv-doc/examples/data";
    std::vector<fs::path> paths;
    for (const char* name : {"baboon", "fruits", "building", "starry_night", "leuvenA", "aloeL", "board", "messi5",
                             "squirrel_cls", "ela_original", "butterfly", "home"})
        if (fs::exists(folder / (std::string(name) + ".jpg"))) paths.push_back(folder / (std::string(name) + ".jpg"));
    return paths;
}

Photo loadPhoto(const fs::path& path) {
    PixelBuffer px = Image::load(path).rgba8();
    const double side = std::max(px.size.width, px.size.height);
    if (side > 768) {
        vips::VImage v = vips::VImage::new_from_memory(px.bytes.data(), px.bytes.size(), int(px.size.width),
                                                       int(px.size.height), 4, VIPS_FORMAT_UCHAR);
        v = v.resize(768.0 / side, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        size_t length = 0;
        auto* data = static_cast<std::uint8_t*>(v.write_to_memory(&length));
        px.size = {std::int64_t(v.width()), std::int64_t(v.height())};
        px.bytes.assign(data, data + length);
        px.stride = std::int64_t(v.width()) * 4;
        g_free(data);
    }
    return {path.stem().string(), std::move(px)};
}

std::optional<Bytes> encode(Format f, const PixelBuffer& px, double quality) {
    const Size size = px.size.size();
    switch (f) {
    case Format::jpeg: return JPEGEncoder::encodeRGBA8Data(px.bytes, size, px.stride, quality, true);
    case Format::webp: return WebPEncoder::encodeRGBA8Data(px.bytes, size, px.stride, quality, false).data;
    case Format::avif: return AVIFEncoder::encodeRGBA8Data(px.bytes, size, px.stride, quality, kEffort).data;
    case Format::heic: return HEIFEncoder::encodeRGBA8Data(px.bytes, size, px.stride, quality).data;
    case Format::jpegXL: return JXLEncoder::encodeRGBA8Data(px.bytes, size, px.stride, quality);
    }
    return std::nullopt;
}

Bytes rgbOf(const PixelBuffer& px) {
    Bytes rgb;
    rgb.reserve(std::size_t(px.size.width * px.size.height * 3));
    for (std::int64_t y = 0; y < px.size.height; ++y)
        for (std::int64_t x = 0; x < px.size.width; ++x) {
            const std::uint8_t* p = px.bytes.data() + y * px.stride + x * 4;
            rgb.insert(rgb.end(), p, p + 3);
        }
    return rgb;
}

// Butteraugli distance of `file` (decoded) from the photograph; negative when it cannot be measured.
double distance(const Photo& photo, const Bytes& file) {
    PixelBuffer decoded = Image::load(file).rgba8();
    if (decoded.size.width != photo.pixels.size.width || decoded.size.height != photo.pixels.size.height) return -1;
    const Bytes a = rgbOf(photo.pixels), b = rgbOf(decoded);
    JxlButteraugliApi* api = JxlButteraugliApiCreate(nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlButteraugliResult* result = JxlButteraugliCompute(api, std::uint32_t(decoded.size.width),
                                                         std::uint32_t(decoded.size.height), &format, a.data(),
                                                         a.size(), &format, b.data(), b.size());
    const double d = result ? JxlButteraugliResultGetMaxDistance(result) : -1;
    if (result) JxlButteraugliResultDestroy(result);
    JxlButteraugliApiDestroy(api);
    return d;
}

struct Measure {
    double distance = 0, bytes = 0;
    int count = 0;
};

// Mean distance and bytes of `format` over the photographs at each of `qualities`.
std::vector<Measure> measure(const std::vector<Photo>& photos, Format format, const std::vector<double>& qualities,
                             const std::function<double(double)>& toEncoder) {
    std::vector<Measure> out(qualities.size());
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const std::size_t tasks = qualities.size() * photos.size();
    auto work = [&] {
        for (std::size_t t; (t = next++) < tasks;) {
            const std::size_t qi = t / photos.size(), pi = t % photos.size();
            auto file = encode(format, photos[pi].pixels, toEncoder(qualities[qi]));
            if (!file) continue;
            const double d = distance(photos[pi], *file);
            if (d < 0) continue;
            std::lock_guard guard(lock);
            out[qi].distance += d, out[qi].bytes += double(file->size()), ++out[qi].count;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    for (Measure& m : out)
        if (m.count) m.distance /= m.count, m.bytes /= m.count;
    return out;
}

// The stored qualities of the tables: 0, 0.05 … 1.
std::vector<double> grid() {
    std::vector<double> g;
    for (int i = 0; i <= 20; ++i) g.push_back(i / 20.0);
    return g;
}

// Encoder qualities measured for the other formats: the same steps up to 0.7, then steps of
// 0.025, where the curves bend and AVIF and HEIC switch to full-resolution chroma.
std::vector<double> settingGrid() {
    std::vector<double> g;
    for (int i = 0; i < 14; ++i) g.push_back(i / 20.0);
    for (int i = 28; i <= 40; ++i) g.push_back(i / 40.0);
    return g;
}

// The encoder quality whose mean distance is `target`, on a curve measured at `qualities`:
// distances are first made non-increasing (noise aside, a higher setting never looks worse),
// then interpolated linearly; clamped to the measured range.
double settingFor(double target, const std::vector<double>& qualities, std::vector<Measure> curve) {
    for (std::size_t i = 1; i < curve.size(); ++i) curve[i].distance = std::min(curve[i].distance, curve[i - 1].distance);
    if (target >= curve.front().distance) return qualities.front();
    for (std::size_t i = 1; i < curve.size(); ++i)
        if (curve[i].distance <= target) {
            const double d0 = curve[i - 1].distance, d1 = curve[i].distance;
            const double t = d0 > d1 ? (d0 - target) / (d0 - d1) : 1.0;
            return qualities[i - 1] + (qualities[i] - qualities[i - 1]) * t;
        }
    return qualities.back();
}

CalibratedFormat calibrated(Format f) {
    switch (f) {
    case Format::webp: return CalibratedFormat::webp;
    case Format::avif: return CalibratedFormat::avif;
    case Format::heic: return CalibratedFormat::heic;
    default: return CalibratedFormat::jpegXL;
    }
}

int derive(const std::vector<Photo>& photos) {
    const auto qualities = grid(), settings = settingGrid();
    std::vector<std::vector<Measure>> curves;
    for (Format f : kFormats) {
        const auto& points = f == Format::jpeg ? qualities : settings;
        curves.push_back(measure(photos, f, points, [](double q) { return q; }));
        std::printf("%s\n  quality  distance     bytes\n", nameOf(f));
        for (std::size_t i = 0; i < points.size(); ++i)
            std::printf("  %7.3f  %8.3f  %8.0f\n", points[i], curves.back()[i].distance, curves.back()[i].bytes);
        std::fflush(stdout);
    }
    // JPEG's own curve made non-increasing too, and each table non-decreasing, so that a higher
    // stored quality never asks for a lower setting.
    for (std::size_t i = 1; i < curves[0].size(); ++i)
        curves[0][i].distance = std::min(curves[0][i].distance, curves[0][i - 1].distance);
    std::printf("\n// Encoder qualities at stored qualities 0, 0.05 … 1 (JPEG's distance at each, matched).\n");
    for (std::size_t f = 1; f < kFormats.size(); ++f) {
        std::printf("%s:", nameOf(kFormats[f]));
        double previous = 0;
        for (std::size_t i = 0; i < qualities.size(); ++i) {
            double s = i + 1 == qualities.size() ? 1.0 : settingFor(curves[0][i].distance, settings, curves[f]);
            s = previous = std::max(previous, s);
            std::printf("%s%.3f", i ? ", " : " {", std::round(s * 1000) / 1000);
        }
        std::printf("}\n");
    }
    return 0;
}

int check(const std::vector<Photo>& photos) {
    const std::vector<double> labels{0.2, 0.5, 0.75, 0.95};
    const char* names[] = {"Low 0.2", "Medium 0.5", "High 0.75", "Best 0.95"};
    std::vector<std::vector<Measure>> results;
    for (Format f : kFormats)
        results.push_back(measure(photos, f, labels, [f](double q) {
            return f == Format::jpeg ? q : encoderQuality(calibrated(f), q);
        }));
    std::printf("| label | format | encoder quality | mean bytes | mean distance | distance ÷ JPEG's |\n|---|---|---|---|---|---|\n");
    for (std::size_t l = 0; l < labels.size(); ++l)
        for (std::size_t f = 0; f < kFormats.size(); ++f) {
            const double q = kFormats[f] == Format::jpeg ? labels[l] : encoderQuality(calibrated(kFormats[f]), labels[l]);
            std::printf("| %s | %s | %.3f | %.0f | %.3f | %.3f |\n", names[l], nameOf(kFormats[f]), q, results[f][l].bytes,
                        results[f][l].distance, results[f][l].distance / results[0][l].distance);
        }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "--derive" && args[0] != "--check")) {
        std::fprintf(stderr, "usage: quality_calibration --derive|--check [PHOTO…]\n");
        return 2;
    }
    initImageLayer();
    std::vector<fs::path> paths(args.begin() + 1, args.end());
    if (paths.empty()) paths = defaultPhotos();
    if (paths.empty()) {
        std::fprintf(stderr, "no photographs: name some, or install opencv-doc\n");
        return 1;
    }
    std::vector<Photo> photos;
    for (const auto& p : paths) photos.push_back(loadPhoto(p));
    std::fprintf(stderr, "%zu photographs\n", photos.size());
    return args[0] == "--derive" ? derive(photos) : check(photos);
}
