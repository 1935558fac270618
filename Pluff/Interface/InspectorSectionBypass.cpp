/*
 * Hands out the single bypass state, created on first use.
 */
#include "Pluff/Interface/InspectorSectionBypass.h"

namespace pluff {

InspectorSectionBypass& InspectorSectionBypass::shared() {
    static InspectorSectionBypass instance;
    return instance;
}

} // namespace pluff
