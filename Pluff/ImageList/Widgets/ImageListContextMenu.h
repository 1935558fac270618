#pragma once
// The context menu of an image in the list, built each time it is about to show from the row as it
// is then:
//
//   Pluff All · Pluff <name> / Pluff N Images · [Retry Describe…] · Copy Original · Copy Pluffed ·
//   Show Original in File Manager · Show Pluffed in File Manager · Export Image To… ·
//   Export Image Using Preset… ▸ · Remove / Remove N Images
//
// Copying and exporting belong to other parts of the window; until they hand in their operations
// (ImageListActions) those entries are shown disabled. The file-manager entries hand only files
// that exist to the FileManager.
//
// Main thread.

#include "Pluff/Export/FileManager.h"
#include "Pluff/Items/Item.h"

#include <QMenu>

#include <functional>
#include <memory>

namespace pluff {

class EditHistory;

class ImageListEstimates;
class Model;

// What the menu asks other parts of the window to do.
struct ImageListActions {
    std::function<void(const std::shared_ptr<Item>&)> copyOriginal;
    std::function<void(const std::shared_ptr<Item>&, const ProcessParams&)> copyProcessed;
    // "Export Image To…": one image with the settings in use.
    std::function<void(const std::shared_ptr<Item>&, const ProcessParams&)> exportItem;
    // One image with a preset's settings; the settings in use and the chosen preset stay.
    std::function<void(const std::shared_ptr<Item>&, const ProcessParams&)> exportItemWithPreset;
    // A tile of the grid dragged 8 points: the image (and its selection) dragged out as files.
    std::function<void(const std::shared_ptr<Item>&, const ProcessParams&)> dragOut;
    // Whether clicks on the list are ignored now (during a drag-out and just after it).
    std::function<bool()> ignoresClicks;
    // The window's undo history: a removal from the menu can be undone there.
    std::weak_ptr<EditHistory> undoManager;
};

struct ImageListMenuContext {
    Model* model = nullptr;
    ImageListEstimates* estimates = nullptr;
    std::shared_ptr<FileManager> fileManager;
    ImageListActions actions;
};

// The row's menu: `selected` and `selectionCount` as the row shows them, `name` the image's own
// name, `index` its position. Entries are made when the menu is about to show.
QMenu* makeImageListContextMenu(const ImageListMenuContext& context, const std::shared_ptr<Item>& item, bool selected,
                                int selectionCount, const ProcessParams& settings, int index, QWidget* parent);

} // namespace pluff
