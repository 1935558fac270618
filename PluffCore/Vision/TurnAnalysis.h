#pragma once
// Evidence for the automatic quarter turn and the automatic straightening, and the analyses
// that hand it to SmartRotate and SmartStraighten.
//
// Rotation looks at the picture as the file shows it (orientation applied, not turned), at most
// 1024 pixels along its longer side, in each quarter turn q = 0, 90, 180, 270 (the grey pixels
// turned clockwise by q; the picture is made small once, only the turns are repeated):
// - faces: the sum of the confidences of the faces found upright in that turn. The Haar cascade
//   finds only faces within about 15° of upright, well inside the 0.6 radian roll allowed, so
//   every face it finds counts.
// - people: HOG gives whole-person boxes, not joints. The HOG model knows only upright people, so
//   a box found in a turn is a person standing upright in it; it adds its confidence
//   (1 − e^(−weight)) where a joint model would add the smaller of the head and root joint
//   confidences. A person lying down is not found in that turn and adds nothing there.
// - text, only when no turn reaches SmartRotate::peoplePresentScore: the recogniser reads the
//   picture in each quarter turn; every line's top edge is taken back to the picture as given
//   and gives its reading direction (dx = Δx × W, dy = Δy × H with y up): 0 or 180 when
//   |dx| ≥ 2|dy| (by the sign of dx), else 90 or 270 when |dy| ≥ 2|dx| (by the sign of dy), else
//   none; the candidate of that direction adds the line's letters and digits times its
//   confidence. Text running bottom to top therefore scores in candidate 90, the clockwise turn
//   that sets it upright.
//
// Straightening looks at the turned, not straightened picture at 1024 pixels: the Hough horizon
// tilt (none: no straightening, and the luma line is not measured), then HorizonLine::find on
// the same grey pixels scaled to 384 pixels, then SmartStraighten::decide.
//
// Horizon tilt sign: the grey pixels have the picture's top row first, and both the Hough tilt
// and HorizonLine's tilt are measured in that index space — positive when a line's row index
// grows with its column index, so it falls to the right on screen and the picture needs a
// counter-clockwise turn of that size to level it. A positive tilt from either therefore means
// the same turn, which is what SmartStraighten::decide compares; its correction is the opposite
// of their mean, a negative (counter-clockwise) straightening angle for a positive tilt.
//
// A file that cannot be loaded, an empty picture or pixels that cannot be made give
// RotationAnalysis::none() or StraightenAnalysis::none(). Nothing here throws except the first
// use of the default detectors on a thread when a model or the analysis module is not installed.
// Any thread; the default detectors are made once per thread.

#include "PluffCore/Analysis/AnalysisImage.h"
#include "PluffCore/Analysis/TextRecognizer.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Rotate/SmartRotate.h"
#include "PluffCore/Straighten/SmartStraighten.h"
#include "PluffCore/Analysis/Detectors.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pluff::analysis {

struct RotationDetectors {
    const FaceDetector* faces = nullptr; // absent detectors find nothing
    const PersonDetector* people = nullptr;
    const TextRecognizer* text = nullptr;
};
// The OpenCV detectors and the Tesseract recogniser of the calling thread, made on first use.
const RotationDetectors& defaultRotationDetectors();

// The lines read in every quarter turn of the grey pixels, their corners taken back to the
// pixels as given.
std::vector<TextObservation> textLinesInEveryTurn(const GreyPixels& grey, const TextRecognizer& recognizer);
// The direction a line reads in (0, 90, 180 or 270) in pixels of `size`; none for a slanted or
// empty line.
std::optional<int> readingDirection(const Quad& line, const PixelSize& size);
// Letters and digits of the best reading times its confidence; 0 without a reading.
double textLineScore(const TextObservation& line);

// The four candidates of the grey pixels, in the order 0, 90, 180, 270.
std::vector<RotationCandidate> rotationCandidates(const GreyPixels& grey, const RotationDetectors& detectors);

RotationAnalysis analyzeRotation(const GreyPixels& grey, const RotationDetectors& detectors);
RotationAnalysis analyzeRotation(const Image& image);
RotationAnalysis analyzeRotation(const std::filesystem::path& path);

// HorizonLine::find on the grey pixels scaled down to 384 pixels; none for pixels too small.
std::optional<HorizonLine> lumaHorizonLine(const GreyPixels& grey);

StraightenAnalysis analyzeStraighten(const GreyPixels& grey, const HorizonDetector& horizon);
StraightenAnalysis analyzeStraighten(const Image& image);
// The working copy turned by `rotation` (whole degrees) first.
StraightenAnalysis analyzeStraighten(const std::filesystem::path& path, int rotation);

} // namespace pluff::analysis
