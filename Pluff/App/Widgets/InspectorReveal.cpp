/*
 * Clears the section's hidden flag in the defaults before emitting the signal, so a listener that
 * reads the layout finds the section shown.
 */
#include "Pluff/App/Widgets/InspectorReveal.h"

#include "Pluff/App/UserDefaults.h"
#include "Pluff/Inspector/SectionLayout.h"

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
