#pragma once
// The framed list of watched folders in the Watched Folders pane: 280 high and as wide as the
// pane, on the control background inside a rounded border (6 radius; 1 wide in the secondary
// colour, 2 wide in the accent colour while a drag hovers). With no folders it shows its empty
// state; otherwise a column header ("Folder", "Preset", "Save To") over the rows, in the store's
// order, with a divider between rows, scrolling when they do not fit.
//
// Folders dragged from the file manager onto any part of it, also the empty state, are added with
// the first preset (none without presets); files and other things in the drop are ignored, and the
// store leaves out folders it watches already. Main thread.

#include "Pluff/Params/Presets.h"
#include "PluffCore/Base/Uuid.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace pluff {

class FileManager;
class WatchedFolderPanelHost;
class WatchedFolderRow;
class WatchedFoldersStore;

class WatchedFolderList : public QWidget {
    Q_OBJECT
public:
    static constexpr int listHeight = 280;

    // The preset a newly added folder takes: the first of `presets`, none without presets.
    static std::optional<std::string> newFolderPresetID(const std::vector<Preset>& presets);

    WatchedFolderList(std::vector<Preset> presets, WatchedFoldersStore& store,
                      std::shared_ptr<WatchedFolderPanelHost> panels = {}, std::shared_ptr<FileManager> fileManager = {},
                      QWidget* parent = nullptr);

    void setPresets(std::vector<Preset> presets);
    bool isDropTargeted() const { return m_dropTargeted; }
    bool showsEmptyState() const;
    // The rows in list order, and the dividers between them.
    std::vector<WatchedFolderRow*> rows() const;
    int dividerCount() const { return int(m_dividers.size()); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    // The secondary texts and the empty state's symbol follow the palette.
    void applyColors();
    void setDropTargeted(bool targeted);

    std::vector<Preset> m_presets;
    WatchedFoldersStore& m_store;
    std::shared_ptr<WatchedFolderPanelHost> m_panels;
    std::shared_ptr<FileManager> m_fileManager;
    bool m_dropTargeted = false;
    QWidget* m_empty;
    QLabel* m_symbol;
    std::vector<QLabel*> m_secondary;
    QWidget* m_table;
    QVBoxLayout* m_rowsLayout;
    std::map<Uuid, WatchedFolderRow*> m_rows;
    std::vector<Uuid> m_order;
    std::vector<QWidget*> m_dividers;
};

} // namespace pluff
