#pragma once
// The shell's own settings: what the start-up, the menus and the About and Welcome windows keep.

#include "Pluff/Runtime/SettingKey.h"

namespace pluff {

// Whether the menu bar has its Debug menu (switched in About Pluff's internal options).
inline constexpr SettingKey<bool> debugMenuEnabledKey{"debugMenuEnabled", false};
// Set once the Welcome window was offered, so that it is offered only once.
inline constexpr SettingKey<bool> welcomeWindowShownKey{"welcomeWindowShown", false};
// How many times a main window appeared, counted once per start.
inline constexpr SettingKey<long long> launchCountKey{"launchCountKey", 0};

} // namespace pluff
