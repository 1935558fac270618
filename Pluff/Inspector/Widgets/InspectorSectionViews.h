#pragma once
// The view of each inspector section, made by id for the side panel; an id that names no section
// gives none. Main thread.

#include "Pluff/Inspector/Widgets/EffectBrowserViews.h"

#include <QString>

namespace pluff {

class EnabledActionItem;
class Model;
class PluffState;
class UserDefaults;
class Watermarks;

// `effects`: the services of the Effects and Borders sections (its item controller also serves the
// Watermark section); `model`: the images of the Location section (none: the shared model's);
// `watermarks`: the watermark image store (none: the shared one).
EnabledActionItem* makeInspectorSectionView(const QString& id, UserDefaults& defaults, PluffState& state,
                                            EffectSectionParts effects = {}, Model* model = nullptr,
                                            Watermarks* watermarks = nullptr);

} // namespace pluff
