#include "Pluff/Inspector/Widgets/InspectorSectionViews.h"

#include "Pluff/Inspector/SectionLayout.h"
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

namespace pluff {

namespace {

QString symbolOf(const QString& id, const PluffTheme& theme) {
    std::string name;
    if (id == QLatin1String("compress")) name = theme.sidebarIconCompress;
    else if (id == QLatin1String("location")) name = theme.sidebarIconExport;
    else if (id == QLatin1String("rename")) name = theme.sidebarIconRename;
    else if (id == QLatin1String("resize")) name = theme.sidebarIconResize;
    else if (id == QLatin1String("crop")) name = "crop";
    else if (id == QLatin1String("effects")) name = theme.sidebarIconCameraFilters;
    else if (id == QLatin1String("borders")) name = "square.grid.2x2";
    else if (id == QLatin1String("redact")) name = "text.viewfinder";
    else if (id == QLatin1String("watermark")) name = theme.sidebarIconWatermark;
    else if (id == QLatin1String("privacy")) name = theme.sidebarIconMetadata;
    return QString::fromStdString(name);
}

} // namespace

EnabledActionItem* makeInspectorSectionView(const QString& id, UserDefaults& defaults, PluffState& state,
                                            EffectSectionParts effects, Model* model, Watermarks* watermarks) {
    effects.defaults = &defaults;
    if (id == QLatin1String("effects")) return new SidebarEffects(effects);
    if (id == QLatin1String("borders")) return new SidebarBorders(effects);
    if (id == QLatin1String("rotate")) return new SidebarRotate(&defaults);
    if (id == QLatin1String("rename")) return new SidebarRename(&defaults, &state);
    if (id == QLatin1String("location")) {
        ImageListExportOptions::Parts parts;
        parts.defaults = &defaults;
        return new SidebarLocation(model, &state, std::move(parts));
    }
    if (id == QLatin1String("crop")) return new SidebarCrop(&defaults);
    if (id == QLatin1String("redact")) return new SidebarRedact(&defaults);
    if (id == QLatin1String("adjustments")) return new SidebarAdjustments(&defaults, &state);
    if (id == QLatin1String("compress")) return new SidebarCompress(&defaults, &state);
    if (id == QLatin1String("resize")) return new SidebarResize(&defaults, &state);
    if (id == QLatin1String("watermark")) return new SidebarWatermark(&defaults, &state, effects.items, watermarks);
    if (id == QLatin1String("privacy")) return new SidebarPrivacy(&defaults);
    const QString title = SectionLayout::title(id);
    if (title.isEmpty()) return nullptr;
    return new EnabledActionItem(title, QString(), symbolOf(id, state.theme()), nullptr, nullptr, &defaults);
}

} // namespace pluff
