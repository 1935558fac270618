#include "PluffCore/EncoderGlue/QualityCalibration.h"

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
// the row holds its best setting. `quality_calibration --check` measures the result.
constexpr Table kWebP{0, 0, 0.04, 0.099, 0.205, 0.288, 0.326, 0.378, 0.455, 0.469, 0.501, 0.502, 0.581, 0.702, 0.767, 0.809, 0.822, 0.859, 0.911, 1, 1};
constexpr Table kAVIF{0, 0.068, 0.2, 0.271, 0.345, 0.398, 0.416, 0.437, 0.463, 0.469, 0.485, 0.486, 0.517, 0.55, 0.607, 0.643, 0.685, 0.755, 0.8, 0.87, 1};
constexpr Table kHEIC{0, 0.092, 0.189, 0.243, 0.305, 0.328, 0.339, 0.353, 0.374, 0.379, 0.389, 0.389, 0.41, 0.431, 0.458, 0.503, 0.517, 0.543, 0.603, 0.692, 1};
constexpr Table kJPEGXL{0, 0, 0.092, 0.179, 0.273, 0.355, 0.393, 0.465, 0.508, 0.524, 0.557, 0.558, 0.605, 0.662, 0.727, 0.771, 0.802, 0.835, 0.877, 0.917, 1};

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
