#pragma once
// The detectors the analyses ask, each behind an interface so the decisions can be tested with
// made-up findings, and the OpenCV implementations the application uses.
//
// Every detector takes a grey plane (AnalysisImage.h) and reports rectangles normalised to it,
// origin upper left, y down, not yet clipped, with a confidence from 0 to 1. Detectors hold no
// state between calls, but the OpenCV ones are not safe to share: use one instance per thread. They
// never throw; a failure reports nothing. The OpenCV ones live in the analysis module
// (DetectorLibrary.h): every factory below throws pluff::Error ("analysisModelMissing") when it
// cannot be loaded.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Analysis/AnalysisImage.h"

#include <memory>
#include <optional>
#include <vector>

namespace pluff::analysis {

struct Finding {
    Rect rect;
    double confidence = 0;
    bool operator==(const Finding&) const = default;
};

// Faces standing upright in the plane as given (turned by at most about 15°: Haar cascades for
// frontal faces see no other).
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    virtual std::vector<Finding> faces(const GreyPixels& plane) const = 0;
};

// Whole people standing upright in the plane as given (HOG boxes; a person lying down or upside
// down is not found).
class PersonDetector {
public:
    virtual ~PersonDetector() = default;
    virtual std::vector<Finding> people(const GreyPixels& plane) const = 0;
};

// Salient objects: regions that stand out from their surroundings.
class SaliencyDetector {
public:
    virtual ~SaliencyDetector() = default;
    virtual std::vector<Finding> objects(const GreyPixels& plane) const = 0;
};

// The dominant straight, nearly horizontal line (within 15° of level) of the plane.
class HorizonDetector {
public:
    virtual ~HorizonDetector() = default;
    // The line's tilt in degrees, positive when its row index grows with its column index
    // (it falls to the right on screen); nothing when no line stands out.
    virtual std::optional<double> tilt(const GreyPixels& plane) const = 0;
};

// Frontal faces by the Haar cascade opencv-data ships; confidence from the cascade's stage weight.
// Throws pluff::Error ("analysisModelMissing") when the cascade file cannot be read.
std::unique_ptr<FaceDetector> makeHaarFaceDetector();
// OpenCV's default HOG people detector; confidence 1 − e^(−weight).
std::unique_ptr<PersonDetector> makeHogPersonDetector();
// Spectral-residual saliency, thresholded into blobs (attention-like): the larger blobs, each
// with its mean saliency as confidence.
std::unique_ptr<SaliencyDetector> makeAttentionSaliencyDetector();
// Fine-grained saliency, thresholded the same way: the fallback when the first finds nothing.
std::unique_ptr<SaliencyDetector> makeObjectnessSaliencyDetector();
// Canny edges and a Hough line transform over angles within 15° of level.
std::unique_ptr<HorizonDetector> makeHoughHorizonDetector();

} // namespace pluff::analysis
