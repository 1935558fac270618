#pragma once
// The import panel and what its callers do with the result: the add-images button, the File
// menu's import commands and the preview hand `importChosenImages` the panel's answer. Main thread.

#include "Pluff/Model/ImportController.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace pluff {

// The chosen files, in the panel's order; none when the panel was cancelled.
using ImportPanelResult = std::optional<std::vector<std::filesystem::path>>;

// "Import images…" with the button "Import": several image files. Window-modal over `window`, or
// the visible main window, or on its own when there is none. The completion runs once.
void presentImportImagesPanel(std::function<void(ImportPanelResult)> completion, QWidget* window = nullptr);

// Imports what the panel chose: with the given disposition, or else following the replace
// preference, appending when Alt was held at the command or is held now; then asks for the main
// window. A cancelled panel does nothing.
void importChosenImages(const ImportPanelResult& result, std::optional<ImportDisposition> disposition,
                        bool optionKeyWasDown, ImportEnvironment environment = {});

// Whether Alt is held at this moment (the keyboard's state, not an event's).
bool altKeyHeld();

} // namespace pluff
