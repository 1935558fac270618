#pragma once
// Barcode reading as the analyses see it: an interface that finds the codes in an image (QR,
// Data Matrix, Aztec, PDF417 and the linear symbologies), and what it reports of each. The
// shipped reader is ZXingBarcodeReader; tests give the analyses observations of their own.
//
// Coordinates follow AnalysisImage.h: corners normalised to the image read, origin top-left.

#include "PluffCore/Analysis/AnalysisImage.h"

#include <optional>
#include <string>
#include <vector>

namespace pluff::analysis {

struct BarcodeObservation {
    std::optional<std::string> payload;   // the decoded text, when there is one
    Quad quad;
    bool operator==(const BarcodeObservation&) const = default;
};

class BarcodeReader {
public:
    virtual ~BarcodeReader() = default;
    // Every code found in the image. Never throws: a failure gives no codes.
    virtual std::vector<BarcodeObservation> read(const Image& image) const = 0;
};

} // namespace pluff::analysis
