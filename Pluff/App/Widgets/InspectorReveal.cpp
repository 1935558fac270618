#include "Pluff/App/Widgets/InspectorReveal.h"

namespace pluff {

InspectorReveal& InspectorReveal::shared() {
    static auto* reveal = new InspectorReveal;
    return *reveal;
}

} // namespace pluff
