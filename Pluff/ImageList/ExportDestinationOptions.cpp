/*
 * Builds the destination menu, its title and the path preview from the settings, and carries out
 * the menu's actions. destinationEntries gives each entry the FolderAction that perform later
 * receives. A recent folder and a newly chosen one both end in useFolder, which updates the
 * history before the settings. Changes to the stored settings go through write, one field at a
 * time.
 */
#include "Pluff/ImageList/ExportDestinationOptions.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Model/ExportStart.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <QCoreApplication>
#include <QStringList>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// Looks texts up under one fixed context, which has to match the translation catalogue; otherwise
// Qt returns the English text unchanged.
QString tr(const char* text) { return QCoreApplication::translate("ImageListExportOptions", text); }

} // namespace

QString ExportDestinationOptions::sameFolderTitle() {
    // The static keeps the language of the first call, so a translator installed later does not
    // change this title.
    static const QString title = tr("Same Folder as Original");
    return title;
}

std::optional<ExportDestinationOptions::Folder> ExportDestinationOptions::currentFolder(const ProcessParams& settings) {
    const QByteArray& bookmark = settings.exportParams.exportFolderBookmark;
    // Resolved again on each call. When it fails there is no current folder, and destinationTitle
    // falls back to "Choose Folder".
    auto resolved = resolveBookmark(bookmark);
    if (!resolved) return std::nullopt;
    return Folder{bookmark, resolved->url};
}

QString ExportDestinationOptions::destinationTitle(const ProcessParams& settings) {
    if (settings.exportParams.saveToOriginalFolder) return sameFolderTitle();
    if (auto folder = currentFolder(settings)) return QString::fromStdString(folder->displayName());
    return tr("Choose Folder");
}

std::vector<ExportDestinationOptions::DestinationEntry>
ExportDestinationOptions::destinationEntries(const ProcessParams& settings, const std::vector<Folder>& recents) {
    const bool besideOriginals = settings.exportParams.saveToOriginalFolder;
    std::vector<DestinationEntry> entries;
    entries.push_back({DestinationEntry::Kind::sameFolder, {}, sameFolderTitle(), besideOriginals,
                       {FolderAction::Kind::sameFolder, std::nullopt}});
    const auto current = currentFolder(settings);
    const std::string currentPath = current ? current->id() : std::string();
    for (const Folder& folder : ExportFolderHistory::menuFolders(current, recents, menuFolderLimit)) {
        // Compared by id rather than by bookmark bytes, so a different bookmark that leads to the
        // same id still counts as the current folder.
        const bool isCurrent = current && folder.id() == currentPath;
        // The current folder is ticked only when exports really go there, so it and the first
        // entry are never ticked together.
        DestinationEntry entry{DestinationEntry::Kind::folder, folder.id(), QString::fromStdString(folder.displayName()),
                               isCurrent && !besideOriginals, {}};
        // The current entry carries no folder because perform only has to switch the mode back. A
        // recent entry needs its folder, since perform takes the bookmark from it.
        entry.action = isCurrent ? FolderAction{FolderAction::Kind::current, std::nullopt}
                                 : FolderAction{FolderAction::Kind::recent, folder};
        entries.push_back(std::move(entry));
    }
    return entries;
}

int ExportDestinationOptions::replaceCount(const std::vector<std::shared_ptr<Item>>& items,
                                           const ProcessParams& settings) {
    return ExportStart::replacedOriginalCount(items, std::nullopt, settings);
}

std::optional<QString> ExportDestinationOptions::pathPreview(const std::vector<std::shared_ptr<Item>>& items,
                                                             const ProcessParams& settings, const Variables& variables,
                                                             std::chrono::system_clock::time_point now) {
    const ExportParams& options = settings.exportParams;
    const std::string folderTemplate =
        options.saveToOriginalFolder ? options.originalFolderTemplate() : options.subfolderTemplate;
    if (folderTemplate.empty()) return std::nullopt;

    std::vector<std::string> components;
    QString base;
    if (!items.empty() && items.front()) {
        const Item& first = *items.front();
        components = first.relativeFolder(settings, 0);
        if (!options.saveToOriginalFolder) {
            base = destinationTitle(settings);
        } else if (auto original = first.volatileURL()->persistentOriginalURL()) {
            // The bookmark is left empty because only the display name of the original's parent
            // folder is needed.
            base = QString::fromStdString(Folder{{}, original->parent_path()}.displayName());
        } else {
            base = sameFolderTitle();
        }
    } else {
        // Without a first item only the date, time zone and variables are filled in; the other
        // fields of the context keep their defaults.
        NameTemplateContext context;
        context.exportDate = now;
        context.timeZone = TimeZone::current();
        context.variables = variables;
        components = NameTemplate::relativeFolder(folderTemplate, context);
        base = options.saveToOriginalFolder ? sameFolderTitle() : destinationTitle(settings);
    }
    // The base comes first, then each folder level: base "Trip" with components "2024" and "Web"
    // reads "Saves to Trip > 2024 > Web".
    QStringList parts{base};
    for (const std::string& component : components) parts.append(QString::fromStdString(component));
    return tr("Saves to %1").arg(parts.join(QStringLiteral(" > ")));
}

ExportDestinationOptions::ExportDestinationOptions(UserDefaults& defaults, ExportFolderHistory& history,
                                                   FilePanels& panels, std::shared_ptr<FileManager> fileManager)
    : m_defaults(defaults), m_history(history), m_panels(panels), m_fileManager(std::move(fileManager)) {}

ProcessParams ExportDestinationOptions::settings() const { return loadStoredSettings(m_defaults); }

void ExportDestinationOptions::write(const std::function<void(ExportParams&)>& change) {
    // Loaded afresh for each change, so successive writes build on each other and a copy held
    // elsewhere cannot overwrite a newer value.
    ProcessParams settings = loadStoredSettings(m_defaults);
    change(settings.exportParams);
    storeSettings(m_defaults, settings);
}

void ExportDestinationOptions::perform(const FolderAction& action) {
    switch (action.kind) {
    case FolderAction::Kind::current: {
        const ProcessParams current = settings();
        // Nothing is written when exports already go to the folder, or when no folder is set that
        // could be switched to.
        if (!current.exportParams.saveToOriginalFolder || !current.hasExportFolder()) return;
        write([](ExportParams& options) { options.saveToOriginalFolder = false; });
        write([](ExportParams& options) { options.enabled = true; });
        return;
    }
    case FolderAction::Kind::sameFolder:
        // Enabling comes last, so a reader that sees export being switched on already finds the
        // destination in place.
        write([](ExportParams& options) { options.saveToOriginalFolder = true; });
        write([](ExportParams& options) { options.originalSubfolder.clear(); });
        write([](ExportParams& options) { options.enabled = true; });
        return;
    case FolderAction::Kind::recent:
        if (action.folder) useFolder(action.folder->bookmark);
        return;
    case FolderAction::Kind::choose:
        // The callback holds a plain this, so this object must still exist when the panel answers.
        // If no bookmark results, settings and history stay as they are.
        m_panels.presentExportFolderPanel([this](std::optional<fs::path> chosen) {
            if (auto bookmark = bookmarkForChosenFolder(chosen)) useFolder(*bookmark);
        });
        return;
    case FolderAction::Kind::reveal:
        if (m_fileManager) openExportFolder(*m_fileManager, settings());
        return;
    case FolderAction::Kind::clearRecents:
        // Only the history is emptied. The export folder in the settings remains, so the menu can
        // still list it as the current one.
        m_history.folders.clear();
        m_history.save();
        return;
    }
}

void ExportDestinationOptions::useFolder(const QByteArray& bookmark) {
    // Read before the writes below, which replace the stored bookmark; afterwards the folder being
    // left could no longer be recorded. An empty bookmark means there was none. The new folder is
    // recorded second, as the later of the two.
    const QByteArray left = settings().exportParams.exportFolderBookmark;
    if (!left.isEmpty()) m_history.record(left);
    m_history.record(bookmark);
    // The bookmark is stored before the mode changes. In the reverse order, a reader between the
    // two steps would see exports going to the folder being left.
    write([&](ExportParams& options) { options.exportFolderBookmark = bookmark; });
    write([](ExportParams& options) { options.saveToOriginalFolder = false; });
    write([](ExportParams& options) { options.enabled = true; });
}

} // namespace pluff
