/*
 * Turns a section id into a newly built view for the side panel. The id is looked up in the
 * section table, and the section of the row found picks the class to construct. Nothing here keeps
 * the returned pointer, so the caller has to place the view or delete it.
 */
#include "Pluff/Inspector/Widgets/InspectorSectionViews.h"

#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/SidebarCompress.h"
#include "Pluff/Inspector/Widgets/SidebarCrop.h"
#include "Pluff/Inspector/Widgets/SidebarLocation.h"
#include "Pluff/Inspector/Widgets/SidebarMetadata.h"
#include "Pluff/Inspector/Widgets/SidebarRedact.h"
#include "Pluff/Inspector/Widgets/SidebarRename.h"
#include "Pluff/Inspector/Widgets/SidebarResize.h"
#include "Pluff/Inspector/Widgets/SidebarRotate.h"
#include "Pluff/Inspector/Widgets/SidebarWatermark.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Params/Sections.h"

namespace pluff {

EnabledActionItem* makeInspectorSectionView(const QString& id, UserDefaults& defaults, PluffState& state,
                                            EffectSectionParts effects, Model* model, Watermarks* watermarks) {
    const SectionRow* row = findSection(id.toStdString());
    if (!row) return nullptr;
    // The struct came in by value, so this replaces any defaults set in it without changing the
    // caller's own; the Effects and Borders views then work on the same defaults as the other
    // sections.
    effects.defaults = &defaults;
    switch (row->section) {
    case Section::compress: return new SidebarCompress(&defaults, &state);
    case Section::location: {
        // Only the defaults are filled in; the other parts keep their initial values.
        ImageListExportOptions::Parts parts;
        parts.defaults = &defaults;
        return new SidebarLocation(model, &state, std::move(parts));
    }
    case Section::rotate: return new SidebarRotate(&defaults);
    case Section::crop: return new SidebarCrop(&defaults);
    case Section::resize: return new SidebarResize(&defaults, &state);
    case Section::adjustments: return new SidebarAdjustments(&defaults, &state);
    case Section::effects: return new SidebarEffects(effects);
    case Section::borders: return new SidebarBorders(effects);
    case Section::watermark: return new SidebarWatermark(&defaults, &state, effects.items, watermarks);
    case Section::redact: return new SidebarRedact(&defaults);
    case Section::privacy: return new SidebarPrivacy(&defaults);
    case Section::rename: return new SidebarRename(&defaults, &state);
    }
    // Reached when the table knows the id but its section has no case above, so callers must
    // expect null for a known id too.
    return nullptr;
}

} // namespace pluff
