// The one symbol libPluffDetectors.so exports for PluffCore's loader (DetectorLibrary.cpp).

#include "PluffCore/Analysis/DetectorBackend.h"

// C linkage keeps the name unmangled; it has to stay equal to `detectorEntryPointsSymbol`, which
// the loader looks up.
extern "C" const pluff::analysis::DetectorEntryPoints* pluffDetectorEntryPoints() {
    using namespace pluff::analysis::backend;
    // Filled by position, so the order must follow the struct: the two saliency factories share a
    // type and could be swapped without a compile error.
    static const pluff::analysis::DetectorEntryPoints table{
        sizeof(pluff::analysis::DetectorEntryPoints),
        haarFaceDetector,
        hogPersonDetector,
        attentionSaliencyDetector,
        objectnessSaliencyDetector,
        houghHorizonDetector,
        recognizeText,
        readBarcodes,
        areaScaledGrey,
        quarterTurnedGrey,
    };
    return &table;
}
