#pragma once
// An effect's icon from a reference photo: the effect at full intensity on the photo's largest
// centred square, 256 × 256 pixels, as PNG bytes (8-bit RGBA, sRGB) for `Effect::setIcon`.
//
// Only the square is scaled and rendered; photos whose shorter side is below 256 are enlarged.
// None when the photo is empty or the icon cannot be rendered or encoded; the caller then leaves
// the effect's icon as it was. Any thread (the effect is read through its snapshot).

#include "Pluff/LookAssistant/LookAssistantPhoto.h"

#include "PluffCore/Pixels/PixelBuffer.h"

#include <optional>

namespace pluff {

class Effect;

inline constexpr int effectIconSide = 256;

std::optional<Bytes> makeEffectIcon(const Effect& effect, const LookAssistantPhoto& photo);

} // namespace pluff
