/*
 * Runs face, person and saliency detectors over a grey plane and collects their findings as crop
 * subjects, and asks a horizon detector for the tilt. The image and file overloads prepare the
 * plane and end in the same collecting function. Callers may pass their own detectors or use the
 * calling thread's default set.
 */
#include "PluffCore/Vision/SubjectAnalysis.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Rotate/RotateImage.h"

namespace pluff::analysis {
namespace {

struct ThreadDetectors {
    std::unique_ptr<FaceDetector> faces = makeHaarFaceDetector();
    std::unique_ptr<PersonDetector> people = makeHogPersonDetector();
    std::unique_ptr<SaliencyDetector> attention = makeAttentionSaliencyDetector();
    std::unique_ptr<SaliencyDetector> objectness = makeObjectnessSaliencyDetector();
    std::unique_ptr<HorizonDetector> horizon = makeHoughHorizonDetector();
    // Holds plain pointers into the members above, so it must stay declared after them: members
    // are initialised in declaration order.
    SubjectDetectors subjects{faces.get(), people.get(), attention.get(), objectness.get()};
};

const ThreadDetectors& threadDetectors()
{
    // Built on the thread's first call and destroyed when the thread ends, so a reference to it
    // must not outlive the thread. If construction throws, the next call tries again.
    thread_local const ThreadDetectors detectors;
    return detectors;
}

void append(std::vector<CropSubject>& subjects, CropSubject::Kind kind, const std::vector<Finding>& findings)
{
    for (const Finding& f : findings)
        subjects.push_back({kind, clippedToImage(f.rect), f.confidence});
}

} // namespace

const SubjectDetectors& defaultSubjectDetectors() { return threadDetectors().subjects; }
const HorizonDetector& defaultHorizonDetector() { return *threadDetectors().horizon; }

std::vector<CropSubject> cropSubjects(const GreyPixels& plane, const SubjectDetectors& detectors)
{
    std::vector<CropSubject> subjects;
    if (plane.isEmpty())
        return subjects;
    if (detectors.faces)
        append(subjects, CropSubject::Kind::face, detectors.faces->faces(plane));
    if (detectors.people)
        append(subjects, CropSubject::Kind::person, detectors.people->people(plane));
    std::vector<Finding> objects;
    if (detectors.attention)
        objects = detectors.attention->objects(plane);
    // Reached with an empty list both when attention found nothing and when that detector is
    // absent.
    if (objects.empty() && detectors.objectness)
        objects = detectors.objectness->objects(plane);
    append(subjects, CropSubject::Kind::object, objects);
    return subjects;
}

CropAnalysis analyzeCropSubjects(const Image& image, const SubjectDetectors& detectors)
{
    return CropAnalysis(cropSubjects(greyPixels(image, cropBound), detectors));
}

CropAnalysis analyzeCropSubjects(const Image& image) { return analyzeCropSubjects(image, defaultSubjectDetectors()); }

CropAnalysis analyzeCropSubjects(const std::filesystem::path& path, int rotation, double straighten)
{
    Image image;
    try {
        image = loadForAnalysis(path, cropBound);
    } catch (const Error&) {
        // Only the library's own Error becomes an empty analysis; other exceptions pass through.
        return CropAnalysis(std::vector<CropSubject>{});
    }
    // Turning and straightening come before detection, so the rectangles refer to the picture as
    // it will be cropped.
    return analyzeCropSubjects(applyStraighten(applyRotation(image, rotation), straighten));
}

std::optional<double> visionHorizonTilt(const GreyPixels& plane, const HorizonDetector& detector)
{
    if (plane.isEmpty())
        return std::nullopt;
    return detector.tilt(plane);
}

} // namespace pluff::analysis
