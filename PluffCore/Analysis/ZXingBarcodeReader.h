#pragma once
// The shipped barcode reader, on ZXing-cpp: every symbology it knows, looked for hard (rotated
// and downscaled tries included). A linear code is reported by ZXing along the rows it was read
// on, which can be a thin strip of the bars; its box is widened across the bars so that a mark
// over it hides them.
//
// Each call makes its own reader state, so calls on several threads never share any.

#include "PluffCore/Analysis/BarcodeReader.h"

namespace pluff::analysis {

class ZXingBarcodeReader final : public BarcodeReader {
public:
    std::vector<BarcodeObservation> read(const Image& image) const override;

    // Linear codes are reported at least this tall, as a fraction of their length.
    static constexpr double minimumLinearHeight = 0.3;
};

} // namespace pluff::analysis
