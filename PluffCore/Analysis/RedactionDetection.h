#pragma once
// Automatic redaction's one pass over a picture: barcodes and everything found in its text (whole
// lines, e-mail addresses, written codes, names), as a RedactAnalysis. Every kind is always looked
// for; which are covered is the settings' choice later (RedactParams::activeDetections). Faces are
// not looked for while RedactParams::supportsFaces is off.
//
// The picture is the item's image turned and straightened, as the redactions are applied to it.
// Text and first-pass barcodes are read on a copy of at most 2048 pixels along the longer side;
// one more barcode pass looks closer: full-resolution tiles when the caller asks for the full-size
// search and the picture is larger than 2048 pixels, otherwise a copy enlarged up to 2 times
// (never past 4096 pixels, and skipped below 1.2 times).
//
// Tiles are rectangles of whole pixels of the picture, origin top-left like the picture itself.
// Observations and stored rectangles follow AnalysisImage.h. Nothing here throws or logs: a
// failing detector contributes nothing. Safe on any thread; detectors are only read.

#include "PluffCore/Analysis/BarcodeReader.h"
#include "PluffCore/Analysis/TextRecognizer.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pluff::analysis {

struct RedactionDetectors {
    const TextRecognizer& text;
    const BarcodeReader& barcodes;
};

// Barcode search tiles: at most this size, stepped by this much.
inline constexpr std::int64_t barcodeTileSize = 2048;
inline constexpr std::int64_t barcodeTileStep = 768;
// The enlarged barcode pass: its longer side at most this, enlarged at most this much, skipped
// unless enlarged more than this.
inline constexpr double upscaledBarcodeSide = 4096;
inline constexpr double maximumBarcodeUpscale = 2;
inline constexpr double minimumBarcodeUpscale = 1.2;
// How far a code's own angle may be from the angle of the text around it to take that angle.
inline constexpr double nearbyTextAngleTolerance = 0.13962634015954636;   // 8 degrees

// With the shipped detectors (Tesseract and ZXing).
RedactAnalysis detectRedactions(const Image& picture, bool fullSizeBarcodeSearch);
// Codes first, then the text detections in their own order; empty detections dropped; the aspect
// is the analysed width ÷ height (1 for an empty picture, which gives no detections).
RedactAnalysis detectRedactions(const Image& picture, bool fullSizeBarcodeSearch, const RedactionDetectors& detectors);

// Row by row, top to bottom, then left to right within a row. Along each side longer than 2048,
// tiles start at every multiple of 768 below length − 2048 and at length − 2048 itself, so
// neighbours overlap by 1280 pixels or more and the last one ends at the edge.
std::vector<Rect> barcodeSearchTiles(std::int64_t width, std::int64_t height);

// Codes found on full-resolution tiles, normalised to the whole picture, in the order found. A
// code that overlaps one of `excluding`, or one already found here with the same payload, is
// dropped.
std::vector<BarcodeObservation> searchBarcodesInTiles(const Image& picture, const std::vector<BarcodeObservation>& excluding,
                                                      const BarcodeReader& reader);

// The factor the enlarged barcode pass uses for a picture of this size: min(4096 ÷ longer side,
// 2); none when that is 1.2 or less.
std::optional<double> barcodeUpscale(const PixelSize& size);
// Codes found on the enlarged copy that overlap none of `excluding`; none when no enlargement
// applies.
std::vector<BarcodeObservation> searchBarcodesUpscaled(const Image& picture, const std::vector<BarcodeObservation>& excluding,
                                                       const BarcodeReader& reader);

// The angle a code takes from the text lines around it: the median angle of the lines whose
// centre lies within the code's reach (its longer side, in pixels, from its centre), when that is
// within 8 degrees of the code's own angle; none otherwise. `texts` are text detections of an
// analysed image of `imageSize`.
std::optional<double> codeAngleFromNearbyText(const Quad& code, const std::vector<RedactDetection>& texts,
                                              const Size& imageSize);

} // namespace pluff::analysis
