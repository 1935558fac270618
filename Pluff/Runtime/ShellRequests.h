#pragma once
// What code below the shell asks of the window program: the main window, the settings window on
// one of its tabs, the end of a showing effect pack preview, and whether closing the last window
// ends the program. The window program installs the
// handlers at start-up; without one (pluff-cli, engine tests) a request does nothing, except that
// the settings tab is still stored for the window's next opening. Main thread.

#include <QString>

#include <functional>
#include <optional>

namespace pluff {

// Whatever brings images into the list (opened files, pasted images, downloaded photos, the File
// menu) asks for the main window this way: the running application shows one, bringing a visible
// main window forward or making a new one, once the launch has finished. Several requests in one
// turn of the event loop give one window.
void requestMainWindow();
void setMainWindowRequestHandler(std::function<void()> handler);

// Ends the preview of a downloadable effect pack if one is showing (images brought in replace it).
void closeEffectPackPreview();
void setEffectPackPreviewCloser(std::function<void()> closer);

// Whether the program ends when its last window closes (it stays for an enabled watched folder);
// false without a check installed.
bool lastWindowEndsProgram();
void setLastWindowEndsProgramCheck(std::function<bool()> check);

// The settings window's tabs, stored by their raw values under `preferencesTabKey`.
enum class SettingsTab { general, watchedFolders, variables, effects, presets };
inline constexpr const char* preferencesTabKey = "preferencesTab";
QString settingsTabRawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTabFromRaw(const QString& text);

// Stores the tab and opens (or raises and activates) the settings window through the opener the
// window program installs; without one the tab waits for the window's next opening.
void openSettings(SettingsTab tab);
void setSettingsOpener(std::function<void()> opener);

} // namespace pluff
