#pragma once
// What the export destination options show and do: the destination menu's entries and title, the
// "Saves to …" preview of where the first image lands, how many originals an export beside them
// would replace, and the menu's actions, which write the stored settings and the recent folders.
//
// Everything is computed afresh from the stored settings (UserDefaults "settingsKey"), the items
// and the recent-folder history; nothing is cached. Each write reads the stored settings, changes
// one field and stores them again, so every reader of the settings sees each step. Main thread.

#include "Pluff/Items/Item.h"
#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Naming/NameTemplateContext.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class FileManager;
class FilePanels;
class UserDefaults;

class ExportDestinationOptions {
public:
    using Folder = ExportFolderHistory::Folder;
    static constexpr int menuFolderLimit = 5;

    // What choosing a menu item does.
    struct FolderAction {
        enum class Kind { current, sameFolder, recent, choose, reveal, clearRecents };
        Kind kind = Kind::current;
        std::optional<Folder> folder; // `recent` only
        bool operator==(const FolderAction&) const = default;
    };

    // One checkable item of the destination menu.
    struct DestinationEntry {
        enum class Kind { sameFolder, folder };
        Kind kind = Kind::sameFolder;
        std::string path; // `folder`: the standardized path
        QString title;    // shown as it is
        bool isSelected = false;
        FolderAction action;
        bool sameKind(const DestinationEntry& other) const { return kind == other.kind && path == other.path; }
    };

    // The folder the settings name, when its bookmark resolves.
    static std::optional<Folder> currentFolder(const ProcessParams& settings);
    // "Same Folder as Original", the current folder's display name, or "Choose Folder".
    static QString destinationTitle(const ProcessParams& settings);
    // "Same Folder as Original", looked up once per run.
    static QString sameFolderTitle();
    // "Same Folder as Original" first, then up to five folders, the current one always among them.
    static std::vector<DestinationEntry> destinationEntries(const ProcessParams& settings,
                                                            const std::vector<Folder>& recents);
    // How many items would replace their own original (never those without one or pasted ones).
    static int replaceCount(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings);
    // "Saves to Base > Folder > …" for the first item (or, without items, for empty values at `now`
    // with `variables`); none when the folder template in use is empty.
    static std::optional<QString> pathPreview(const std::vector<std::shared_ptr<Item>>& items,
                                              const ProcessParams& settings, const Variables& variables,
                                              std::chrono::system_clock::time_point now);

    // `panels` answers "Choose New Folder…"; `fileManager` opens the folder for "Show in File Manager".
    ExportDestinationOptions(UserDefaults& defaults, ExportFolderHistory& history, FilePanels& panels,
                             std::shared_ptr<FileManager> fileManager);

    ProcessParams settings() const;
    void perform(const FolderAction& action);
    // Makes the folder of `bookmark` the export folder; the folder left stays in the history.
    void useFolder(const QByteArray& bookmark);

private:
    void write(const std::function<void(ExportParams&)>& change);

    UserDefaults& m_defaults;
    ExportFolderHistory& m_history;
    FilePanels& m_panels;
    std::shared_ptr<FileManager> m_fileManager;
};

} // namespace pluff
