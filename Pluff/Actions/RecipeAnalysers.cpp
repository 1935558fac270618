// The shipped analysers of recipe rendering: the core's detectors, any failure read as "found
// nothing".

#include "Pluff/Actions/RecipeRendering.h"
#include "PluffCore/Analysis/RedactionDetection.h"
#include "PluffCore/Vision/SubjectAnalysis.h"
#include "PluffCore/Vision/TurnAnalysis.h"

namespace pluff {

namespace {

// Catches std::exception in each method, so a failed detector doesn't stop its caller. Exceptions
// of other types still pass through.
class DefaultAnalysers : public RecipeAnalysers {
public:
    std::optional<int> analyzeRotation(const Image& image) override {
        try {
            return analysis::analyzeRotation(image).degrees;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::optional<double> analyzeHorizon(const Image& image) override {
        try {
            auto horizon = analysis::analyzeStraighten(image);
            // An angle is handed on only when the analysis itself says it straightens. Otherwise
            // control falls through to the same empty result as a failure, so callers can't tell
            // the two apart.
            if (horizon.straightens()) return horizon.degrees;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    CropAnalysis analyzeCropSubjects(const Image& image) override {
        try {
            return analysis::analyzeCropSubjects(image);
        } catch (const std::exception&) {
            return {};
        }
    }
    RedactAnalysis analyzeRedactionTargets(const Image& image, bool fullSizeBarcodeSearch) override {
        try {
            return analysis::detectRedactions(image, fullSizeBarcodeSearch);
        } catch (const std::exception&) {
            // A default-built result stands for a failed search.
            return {};
        }
    }
};

} // namespace

std::shared_ptr<RecipeAnalysers> defaultRecipeAnalysers() {
    // Built on the first call, which C++ makes thread-safe, and shared by all callers. The class
    // has no fields, so sharing it adds no state between them.
    static auto shared = std::make_shared<DefaultAnalysers>();
    return shared;
}

} // namespace pluff
