#include "Pluff/Inspector/InspectorReveal.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Runtime/UserDefaults.h"

namespace pluff {

InspectorReveal& InspectorReveal::shared() {
    static auto* reveal = new InspectorReveal;
    return *reveal;
}

void InspectorReveal::request(const InspectorRevealRequest& request) {
    SectionLayout::setHidden(m_defaults ? *m_defaults : UserDefaults::shared(), request.section, false);
    emit requested(request);
}

} // namespace pluff
