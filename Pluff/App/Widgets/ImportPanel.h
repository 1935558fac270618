#pragma once
// The import panel and what its callers do with the result: the add-images button, the File
// menu's import commands and the preview hand `importChosenImages` the panel's answer. Main thread.

#include "Pluff/Interface/Widgets/ImportPanels.h"
#include "Pluff/Model/ImportController.h"

#include <optional>

namespace pluff {

// Imports what the panel chose: with the given disposition, or else following the replace
// preference, appending when Alt was held at the command or is held now; then asks for the main
// window. A cancelled panel does nothing.
void importChosenImages(const ImportPanelResult& result, std::optional<ImportDisposition> disposition,
                        bool optionKeyWasDown, ImportEnvironment environment = {});

// Whether Alt is held at this moment (the keyboard's state, not an event's).
bool altKeyHeld();

} // namespace pluff
