#pragma once
// The analysers items use: PluffCore's analyses on the working copy (OpenCV detectors, the
// Tesseract recogniser and the ZXing reader). Stateless and safe on any thread; each thread makes
// its own detectors on first use. An unloadable working copy gives the empty value of each
// analysis, which the item stores like any other result.

#include "Pluff/Items/Item.h"

#include <memory>

namespace pluff {

// The process-wide core analysers that every render path and the analysis queue use unless told
// otherwise (tests hand fakes).
const std::shared_ptr<ItemAnalysers>& coreItemAnalysers();

class CoreItemAnalysers final : public ItemAnalysers {
public:
    RotationAnalysis analyzeRotation(const std::filesystem::path& image) override;
    StraightenAnalysis analyzeStraighten(const std::filesystem::path& image, int rotation) override;
    CropAnalysis analyzeCropSubjects(const std::filesystem::path& image, int rotation, double straighten) override;
    // Loads, turns and straightens the working copy itself; an unloadable one gives no detections
    // with aspect 1.
    RedactAnalysis detectRedactions(const std::filesystem::path& image, int rotation, double straighten,
                                    bool fullSizeBarcodeSearch) override;
};

} // namespace pluff
