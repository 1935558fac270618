#pragma once
// Paste: files on the clipboard are imported as they are; otherwise the clipboard's image data
// (PNG, JPEG, HEIC, HEIF, GIF, WebP or TIFF, the first of these it offers) is written to a file
// and imported, the file's folder going again once the import has taken it. A paste never clears
// the list, and it ends a pack preview that is showing. Nothing to paste: the system beep.
//
// Pasted data lands in "Pasted Images" of the session temporary folder (private to the user),
// one folder of its own (0700) per paste named by a new UUID, as "Pasted Image" with the type's
// extension; TIFF is converted to PNG. Main thread.

#include "Pluff/Model/ImportController.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace pluff {

class EffectPacks;

struct PasteEnvironment {
    Model* model = nullptr;      // none: the shared model
    EffectPacks* effectPacks = nullptr; // none: the application's
    std::function<void()> beep;  // none: QApplication::beep
    ImportEnvironment import;    // how the import runs (tests hand their own)
};

// Pastes `data`, or the system clipboard's contents when none is given.
void pasteImages(const QMimeData* data = nullptr, PasteEnvironment environment = {});
// Whether the data (none: the clipboard's) offers files or one of the pasted image types; stock
// photos don't count.
bool canPaste(const QMimeData* data = nullptr);

// The image types tried, in order.
const std::vector<const char*>& pastedImageTypes();
// "Pasted Images" in the session folder.
std::filesystem::path pastedImagesFolder();
// Writes the data's image to a new pasted-image folder: its file, or none when no listed type is
// offered, the data of the first one is empty or does not convert, or nothing could be written.
std::optional<std::filesystem::path> writePastedImage(const QMimeData& data);
// Removes the folders of pasted files in the background.
void removePastedImageFolders(const std::vector<std::filesystem::path>& files);

} // namespace pluff
