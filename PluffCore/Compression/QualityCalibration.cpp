#include "PluffCore/Compression/QualityCalibration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pluff {

namespace {

// Encoder qualities at stored qualities 0, 0.05, 0.10 … 1.
using Table = std::array<double, 21>;

// Made with `quality_calibration --derive` (bench/QualityCalibration.cpp), which prints these
// rows: 12 of opencv-doc's sample photographs (at most 768 pixels on the longer side), each
// encoded at every encoder quality 0, 0.05 … 1 of every format (steps of 0.025 above 0.7 for all
// but JPEG); distance is libjxl's butteraugli
// (max-norm) between decoded file and original, averaged over the photographs; AVIF at the
// default compression strength 0.75 (speed 6). For each stored quality the row holds the encoder
// quality whose mean distance equals JPEG's at that stored quality (curves made monotonic,
// linear between measured points). Where a format cannot come as close as JPEG (WebP above 0.9)
// the row holds its best setting. `quality_calibration --check` measures the result. WebP's row
// was measured before WebP's top settings (0.9 and up) took the sharp colour conversion, which
// lowers their distance (at "Best" from 1.62 to 1.40, JPEG's being 1.39). The entries for 0.90 and
// 0.95 were measured again after JPEG's 90 and 95 became coarser and JPEG chose 4:4:4 by the
// picture (JPEG's distance at "Best" from 1.42 to 1.93).
constexpr Table kWebP{0, 0, 0.032, 0.092, 0.18, 0.232, 0.333, 0.389, 0.457, 0.49, 0.531, 0.583, 0.615, 0.653, 0.713, 0.72, 0.794, 0.826, 0.857, 0.913, 1};
constexpr Table kAVIF{0, 0.069, 0.176, 0.263, 0.324, 0.363, 0.42, 0.441, 0.466, 0.483, 0.504, 0.519, 0.527, 0.534, 0.557, 0.565, 0.625, 0.705, 0.75, 0.813, 1};
constexpr Table kHEIC{0, 0.088, 0.17, 0.239, 0.288, 0.314, 0.341, 0.356, 0.375, 0.385, 0.398, 0.41, 0.415, 0.421, 0.435, 0.438, 0.485, 0.52, 0.541, 0.619, 1};
constexpr Table kJPEGXL{0, 0, 0.069, 0.173, 0.241, 0.293, 0.404, 0.471, 0.51, 0.549, 0.578, 0.606, 0.62, 0.634, 0.676, 0.686, 0.757, 0.806, 0.833, 0.886, 1};

const Table& tableOf(CalibratedFormat format) {
    switch (format) {
    case CalibratedFormat::webp: return kWebP;
    case CalibratedFormat::avif: return kAVIF;
    case CalibratedFormat::heic: return kHEIC;
    case CalibratedFormat::jpegXL: break;
    }
    return kJPEGXL;
}

} // namespace

double encoderQuality(CalibratedFormat format, double quality) {
    const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    if (q >= 1) return 1;
    const Table& table = tableOf(format);
    const double at = q * double(table.size() - 1);
    const std::size_t i = std::min(std::size_t(at), table.size() - 2);
    const double t = at - double(i);
    return std::clamp(table[i] + (table[i + 1] - table[i]) * t, 0.0, 1.0);
}

} // namespace pluff
