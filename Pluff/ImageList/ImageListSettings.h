#pragma once
// The image list's own settings (its layout, "imageListStyleKey", is an interface preference:
// InterfacePreferences.h).

#include "Pluff/Runtime/SettingKey.h"

namespace pluff {

// Whether the list's thumbnails show the settings' effect.
inline constexpr SettingKey<bool> showEffectOnThumbnailsKey{"showEffectOnThumbnailsKey", true};
// Whether a finished export throws confetti over the save button.
inline constexpr SettingKey<bool> confettiEnabledKey{"confettiEnabledKey", true};

} // namespace pluff
