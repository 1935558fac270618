#pragma once
// The view of each inspector section, made by id for the side panel. Sections that are not built
// yet show their header alone, with their title and symbol. An unknown id gives none.
// Main thread.

#include "Pluff/Inspector/Widgets/EffectBrowserViews.h"

#include <QString>

namespace pluff {

class EnabledActionItem;
class Model;
class PluffState;
class UserDefaults;

// `effects`: the services of the Effects and Borders sections; `model`: the images of the Location
// section (none: the shared model's).
EnabledActionItem* makeInspectorSectionView(const QString& id, UserDefaults& defaults, PluffState& state,
                                            EffectSectionParts effects = {}, Model* model = nullptr);

} // namespace pluff
