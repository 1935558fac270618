#pragma once
// The rules of the main export button: when it may be pressed and which export a press starts.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

#include <memory>
#include <vector>

namespace pluff {

class ImageListEstimates;

// Disabled only while some estimates of the batch are missing or stale and at least one of its
// items is being estimated now; always disabled without items, always enabled with automatic
// estimates off.
bool saveImagesButtonEnabled(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                             bool autoEstimateCompressedSize, const ImageListEstimates& estimates);

// One item, no folder that resolves and not beside the originals: the item is saved under a
// chosen name; otherwise the whole list is exported.
bool savesSingleItem(const ProcessParams& settings, std::size_t itemCount);

} // namespace pluff
