#pragma once
// The Location section: where exported images go. Its content is the destination options of the
// image list (ImageListExportOptions) over all the model's images, so the same destination,
// subfolder template and replace switch can be set from the side panel. Collapsed until expanded
// once ("inspectorSectionExpanded.Location"). Main thread.

#include "Pluff/Inspector/Widgets/ImageListExportOptions.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"

namespace pluff {

class Model;
class PluffState;

class SidebarLocation : public EnabledActionItem {
    Q_OBJECT
public:
    // `model`: none means the shared one; `state` gives the icon (none: the light theme's).
    // `parts.defaults` is the section's store as well.
    SidebarLocation(Model* model, PluffState* state, ImageListExportOptions::Parts parts,
                    QWidget* parent = nullptr);

    ImageListExportOptions* options() const { return m_options; }

private:
    ImageListExportOptions* m_options;
};

} // namespace pluff
