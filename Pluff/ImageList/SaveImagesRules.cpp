/*
 * Answers from the settings, the items and their estimates whether the export button is enabled
 * and whether a press saves one item.
 */
#include "Pluff/ImageList/SaveImagesRules.h"

#include "Pluff/ImageList/ImageListEstimates.h"

namespace pluff {

bool saveImagesButtonEnabled(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                             bool autoEstimateCompressedSize, const ImageListEstimates& estimates) {
    if (items.empty()) return false;
    if (!autoEstimateCompressedSize) return true;
    std::size_t current = 0;
    // A null item never counts as current, so a list holding one goes on to the second loop, where
    // only an estimate in progress disables the button.
    for (const auto& item : items)
        if (item && estimates.hasCurrentEstimate(*item, settings)) ++current;
    if (current >= items.size()) return true;
    for (const auto& item : items)
        if (item && estimates.isEstimating(*item)) return false;
    return true;
}

bool savesSingleItem(const ProcessParams& settings, std::size_t itemCount) {
    return !settings.exportParams.saveToOriginalFolder && !settings.hasExportFolder() && itemCount == 1;
}

} // namespace pluff
