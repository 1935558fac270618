#pragma once
// Crop subjects and the horizon tilt of a picture.
//
// Crop subjects are looked for on the picture as it will be cropped (turned by the item's
// rotation and straightened by its angle), at most 1024 pixels along its longer side. They are
// the faces, then the people, then the salient objects, each group in the detector's order, with
// their rectangles normalised to that picture (origin upper left) and clipped to it. The objects
// come from the attention saliency; only when it finds none is the objectness saliency asked.
// No confidence threshold is applied and the number is not limited: weighing them is the
// business of CropAnalysis.
//
// Horizon tilt: the dominant nearly level line of the turned, not straightened picture, in
// degrees, with the sign stated in TurnAnalysis.h.
//
// A file that cannot be loaded, or an empty picture, gives the empty value (a crop analysis with
// no subjects; no tilt). Nothing here throws except the default detectors' construction when
// opencv-data or the analysis module is missing. Any thread; the default detectors are made once
// per thread.

#include "PluffCore/Crop/CropAnalysis.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Analysis/Detectors.h"
#include "PluffCore/Analysis/AnalysisImage.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pluff::analysis {

struct SubjectDetectors {
    const FaceDetector* faces = nullptr;            // absent detectors find nothing
    const PersonDetector* people = nullptr;
    const SaliencyDetector* attention = nullptr;
    const SaliencyDetector* objectness = nullptr;
};

// The OpenCV detectors of the calling thread, made on its first call.
const SubjectDetectors& defaultSubjectDetectors();
const HorizonDetector& defaultHorizonDetector();

// The subjects found in an analysis plane.
std::vector<CropSubject> cropSubjects(const GreyPixels& plane, const SubjectDetectors& detectors);

// The crop analysis of a picture already turned and straightened.
CropAnalysis analyzeCropSubjects(const Image& image, const SubjectDetectors& detectors);
CropAnalysis analyzeCropSubjects(const Image& image);
// The crop analysis of a working copy, turned by `rotation` (whole degrees) and straightened by
// `straighten` (degrees) first.
CropAnalysis analyzeCropSubjects(const std::filesystem::path& path, int rotation, double straighten);

// The horizon tilt of an analysis plane (see the sign above).
std::optional<double> visionHorizonTilt(const GreyPixels& plane, const HorizonDetector& detector);

} // namespace pluff::analysis
