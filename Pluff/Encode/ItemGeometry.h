#pragma once
// An item's geometry and analyses under a whole set of processing settings: the one place where
// the render-and-encode step hands settings to an item.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

namespace pluff {

// The sections an item reads, taken from the effective copy of the settings.
ItemSettings itemSettings(const ProcessParams& settings);

inline ImageGeometry geometry(const Item& item, const ProcessParams& settings) {
    return item.geometry(itemSettings(settings));
}

} // namespace pluff
