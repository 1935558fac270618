#pragma once
// An item's geometry under a whole set of processing settings: the one place where the
// render-and-encode step asks an item for it.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"

namespace pluff {

inline ImageGeometry geometry(const Item& item, const ProcessParams& settings) {
    return item.geometry(settings);
}

} // namespace pluff
