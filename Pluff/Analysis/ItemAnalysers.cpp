/*
 * Passes each analysis on to the core library's analysis functions through one shared instance.
 * Three of the calls hand over the image path as it is, while redaction detection loads and
 * transforms the picture here first, because its core function works on an image.
 */
#include "Pluff/Analysis/ItemAnalysers.h"

#include "PluffCore/Analysis/RedactionDetection.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Rotate/RotateImage.h"
#include "PluffCore/Vision/SubjectAnalysis.h"
#include "PluffCore/Vision/TurnAnalysis.h"

namespace pluff {

const std::shared_ptr<ItemAnalysers>& coreItemAnalysers()
{
    static const std::shared_ptr<ItemAnalysers> shared = std::make_shared<CoreItemAnalysers>();
    return shared;
}

RotationAnalysis CoreItemAnalysers::analyzeRotation(const std::filesystem::path& image)
{
    return analysis::analyzeRotation(image);
}

StraightenAnalysis CoreItemAnalysers::analyzeStraighten(const std::filesystem::path& image, int rotation)
{
    return analysis::analyzeStraighten(image, rotation);
}

CropAnalysis CoreItemAnalysers::analyzeCropSubjects(const std::filesystem::path& image, int rotation,
                                                    double straighten)
{
    return analysis::analyzeCropSubjects(image, rotation, straighten);
}

RedactAnalysis CoreItemAnalysers::detectRedactions(const std::filesystem::path& image, int rotation,
                                                   double straighten, bool fullSizeBarcodeSearch)
{
    Image picture;
    try {
        // Full resolution: the barcode search may look at every pixel.
        picture = Image::load(image);
    } catch (const Error&) {
        return RedactAnalysis{};
    }
    // The turn comes first, so the straightening angle applies to the already turned picture, and
    // detections refer to the picture after both steps.
    return analysis::detectRedactions(applyStraighten(applyRotation(picture, rotation), straighten),
                                      fullSizeBarcodeSearch);
}

} // namespace pluff
