#pragma once
// Support for the window tests (pluff_add_window_test): one QApplication set up as the window
// program sets up its own (Fusion style, names), on Qt's offscreen platform, and screenshots
// written to the test's output folder.
//
// Every window test executable runs in a scratch home: XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR point into a folder made for the run (settings, presets,
// session folders and the single-instance socket stay there), no session bus is reachable unless
// a test starts its own, and the test-run variable (AppInfo.h) is set.

#include <QApplication>

#include <filesystem>
#include <string>

namespace pluff::test {

QApplication& widgetsApp();

// Lays out and draws the widget (its window when it is one) and writes it as PNG into
// outputDir() / (name + ".png"); answers the path.
std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name);

// The scratch home of this run.
const std::filesystem::path& scratchHome();

} // namespace pluff::test
