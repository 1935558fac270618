#pragma once
// The model's side of an export: decides where the files go, asks the user only what cannot be
// decided alone, and hands one operation per destination to the export controller. Nothing is
// rendered or written here apart from a fixed subfolder made beside the originals.
//
// Destinations: the folder the settings name (asked for when it does not resolve), one file named
// in the save panel, or beside the originals (one destination per folder of originals, each
// granted once, with a confirmation first when originals would be replaced). Every flow works on
// one copy of the given settings, so the changes made on the way reach the operations. Cancelled
// panels stop a flow silently. Main thread only.

#include "Pluff/Export/ExportController.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/Model/Model.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pluff {

// The items of a beside-originals export grouped by the folder of their originals.
struct OriginalFolderGroups {
    struct Group {
        std::filesystem::path folder; // "/" for the orphans
        std::vector<ItemPtr> items;
        std::vector<int> indices;
    };

    // Positions missing or of another count than the items: 0, 1, 2, … instead.
    OriginalFolderGroups(const std::vector<ItemPtr>& items, const std::optional<std::vector<int>>& indices);

    std::vector<Group> groups;    // in the order the folders first occur
    std::optional<Group> orphans; // items without a usable original
};

// The file names (with their extensions) an export of `items`, in list order, beside their
// originals writes now: each folder of originals planned as its export plans it and named as its
// writer names the files, around those already there; the items without a usable original
// planned as a batch of their own. The image list shows them.
std::vector<std::string> namesBesideOriginals(const std::vector<ItemPtr>& items, const ProcessParams& settings,
                                              const ExportBatch& batch);

class ExportStart {
public:
    struct Services {
        // Where requests go; default: the model's export controller.
        std::function<void(ExportController::Request)> submit;
        // The render-and-encode step for the settings; default: ProcessedExportEncoder.
        std::function<std::shared_ptr<ExportEncoder>(const ProcessParams&)> makeEncoder;
        ExportFolderHistory* history = nullptr; // default: the shared history
        // Runs work on a later turn of the main loop; default: a queued call.
        std::function<void(std::function<void()>)> later;
    };

    ExportStart(Model& model, FilePanels& panels);
    ExportStart(Model& model, FilePanels& panels, Services services);

    // One item (the current one when none is given) saved under a chosen name.
    void exportItem(ItemPtr item, const ProcessParams& settings);
    // Every item of the list.
    void exportAllItems(const ProcessParams& settings);
    // One item with a preset's settings.
    void exportItemUsingPreset(const ItemPtr& item, const ProcessParams& settings);

    // Steps (public for the interface and tests).
    void saveItemAs(const ItemPtr& item, const ProcessParams& settings);
    void exportToFolder(const std::vector<ItemPtr>& items, const std::optional<std::vector<int>>& indices,
                        const ProcessParams& settings);
    void exportBesideOriginals(const std::vector<ItemPtr>& items, const std::optional<std::vector<int>>& indices,
                               const ProcessParams& settings);
    void rememberExportFolder(const QByteArray& bookmark, const ProcessParams& previous, bool updatesCurrentSettings);
    // How many items would replace their original file.
    // Items without a usable original (none, or pasted) and items going into a subfolder never count.
    static int replacedOriginalCount(const std::vector<ItemPtr>& items, const std::optional<std::vector<int>>& indices,
                                     const ProcessParams& settings);
    // The destination beside one folder of originals, with the fixed subfolder made once; the
    // error when it could not be made (the export still goes ahead and fails those items).
    std::pair<std::filesystem::path, std::optional<Error>>
    prepareDestination(const std::filesystem::path& folder, const ProcessParams& settings, const ExportBatch& batch);

private:
    void submit(std::vector<ItemPtr> items, const ProcessParams& settings, std::filesystem::path destination,
                ExportDestinationKind kind, std::optional<std::vector<int>> indices,
                std::optional<Error> destinationError, std::string folderTemplate, std::optional<ExportBatch> batch);
    void exportGroups(std::vector<OriginalFolderGroups::Group> groups, const ProcessParams& settings,
                      const ExportBatch& batch, std::function<void()> completion);
    void exportGroup(const OriginalFolderGroups::Group& group, const std::filesystem::path& folder,
                     const ProcessParams& settings, const ExportBatch& batch);
    void exportOrphans(const std::optional<OriginalFolderGroups::Group>& orphans, const ProcessParams& settings);
    bool followsCurrentSettings(const ProcessParams& settings) const;
    int positionOf(const ItemPtr& item) const;

    Model& model_;
    FilePanels& panels_;
    Services services_;
};

} // namespace pluff
