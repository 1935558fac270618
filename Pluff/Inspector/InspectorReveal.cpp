/*
 * Builds the request that reveals a section, and unhides that section in the stored settings
 * before announcing the request.
 */
#include "Pluff/Inspector/InspectorReveal.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Runtime/UserDefaults.h"

namespace pluff {

InspectorRevealRequest InspectorRevealRequest::of(Section section) {
    return {QString::fromLatin1(sectionID(section)), inspectorSectionExpandedKey(SectionLayout::title(section))};
}

InspectorReveal& InspectorReveal::shared() {
    static auto* reveal = new InspectorReveal;
    return *reveal;
}

void InspectorReveal::request(const InspectorRevealRequest& request) {
    // Unhiding comes first, so a directly connected slot already finds the section visible.
    SectionLayout::setHidden(m_defaults ? *m_defaults : UserDefaults::shared(), request.section, false);
    emit requested(request);
}

} // namespace pluff
