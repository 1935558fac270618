#pragma once
// The run-time side of the blur-and-pixelate switch of RedactAppearance.h: off unless something
// turns it on (nothing in the program does; tests and screenshots do). While on, blur and pixelate
// are offered as if `showsBlurAndPixelate` were true. Any thread.

namespace pluff {

bool blurAndPixelateSwitchedOn();
void setShowsBlurAndPixelate(bool shows);

} // namespace pluff
