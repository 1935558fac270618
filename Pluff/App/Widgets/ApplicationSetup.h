#pragma once
// What every window program of Pluff sets on its QApplication before the first window: the
// names the settings and the desktop know it by, its version, the Fusion style (our palettes are
// made for it) and the program icon. The window tests set up their application the same way.

class QApplication;

namespace pluff {

// The desktop entry's name (com.orvanesoftware.Pluff.desktop), which the desktop matches windows by.
inline constexpr const char* desktopEntryName = "com.orvanesoftware.Pluff";

void configureApplication(QApplication& app);

} // namespace pluff
