#pragma once
// The open panels that import files: "Import images…" for image files and "Import sound
// tracks…" for sound files, both with the button "Import" and several files at once, and
// "Import a folder…" for one folder. Each is
// window-modal over the given window, brought forward first; without one the images panel goes
// over the visible main window and the sounds panel over the active window, or stands on its own
// when there is none. The completion runs once, on the main thread. Main thread.

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace pluff {

// The chosen files, in the panel's order; none when the panel was cancelled.
using ImportPanelResult = std::optional<std::vector<std::filesystem::path>>;

void presentImportImagesPanel(std::function<void(ImportPanelResult)> completion, QWidget* window = nullptr);
void presentImportSoundTracksPanel(std::function<void(ImportPanelResult)> completion, QWidget* window = nullptr);
// "Import a folder…": one folder (its files are imported, every level down), with the button
// "Import"; over `window` or the active window.
void presentImportFolderPanel(std::function<void(ImportPanelResult)> completion, QWidget* window = nullptr);

// The panels' name filters: "Images (*.jpg …)" and "Sounds (*.wav …)".
QString importImagesNameFilter();
QString importSoundTracksNameFilter();

} // namespace pluff
