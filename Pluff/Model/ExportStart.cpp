/*
 * Routes an export to its destination and turns it into requests for the export controller. The
 * entry points choose between the save panel, the settings' folder and the originals' folders, and
 * each route ends in `submit`, which builds the request from one set of settings. Beside the
 * originals, `OriginalFolderGroups` splits the items by folder, the groups go out one after
 * another, and items without an original follow last. Panel answers arrive in callbacks, which
 * carry their own copies of items and settings. `namesBesideOriginals` repeats the grouping and
 * planning without submitting anything, so its destination and template rules must stay in step
 * with `exportGroup`.
 */
#include "Pluff/Model/ExportStart.h"

#include "Pluff/Export/ProcessedExport.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/StoredValues.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// The folder an export beside the originals of `folder` writes into: below it, the components of
// the original-subfolder template when no per-image tag makes them differ from image to image.
fs::path besideOriginalsDestination(const fs::path& folder, const ProcessParams& settings, const ExportBatch& batch) {
    const std::string folderTemplate = settings.exportParams.originalFolderTemplate();
    // With per-image tags the subfolder differs between items, so it cannot be part of one shared
    // destination. The folder itself is returned and the callers pass the template on to be worked
    // out per item.
    if (NameTemplate::usesPerImageTags(folderTemplate)) return folder;
    NameTemplateContext context;
    context.exportDate = batch.date;
    context.timeZone = TimeZone::current();
    context.presetName = batch.presetName;
    context.formatExtension = std::string(fileExtension(settings.effective().compression.format));
    context.variables = batch.variables;
    fs::path destination = folder;
    // Components "web" and "small" under /photos give /photos/web/small. With no components the
    // result equals `folder`, which `prepareDestination` takes as nothing to create.
    for (const auto& component : NameTemplate::relativeFolder(folderTemplate, context)) destination /= component;
    return destination;
}

} // namespace

// Plans each folder group separately, as the real export submits it, then writes the names back
// through the group's indices, so the result lines up with `items` whatever order the groups come
// in.
std::vector<std::string> namesBesideOriginals(const std::vector<ItemPtr>& items, const ProcessParams& given,
                                              const ExportBatch& batch) {
    ProcessParams settings = given; // as exportBesideOriginals hands them on
    settings.exportParams.enabled = true;
    const ExportSettings exported = exportSettings(settings);
    const std::string extension = exported.fileExtension();
    const std::string folderTemplate = settings.exportParams.originalFolderTemplate();
    // Non-empty only for a per-image template. A fixed subfolder is already in the destination,
    // the same split that `exportGroup` makes.
    const std::string perImage = NameTemplate::usesPerImageTags(folderTemplate) ? folderTemplate : std::string();
    const CaptureDateReader noDates;
    // Without given indices the positions are 0 to n-1, so each one is also a valid slot in
    // `names`.
    const OriginalFolderGroups grouped(items, std::nullopt);
    std::vector<std::string> names(items.size());
    // One group as one export plans it, into `destination` when it is a folder beside originals.
    const auto name = [&](const OriginalFolderGroups::Group& group, const std::string& subfolders,
                          const std::optional<fs::path>& destination) {
        const std::optional<std::vector<int>> indices = group.indices;
        const auto plan = planExport(ExportPlanRequest{group.items, exported, indices, subfolders, batch, noDates});
        std::optional<ExportWriter> writer;
        // One writer serves the whole group and is told the plan's size, so names are chosen in
        // plan order against a single destination.
        if (destination) writer.emplace(*destination, ExportDestinationKind::folder, plan.size());
        for (std::size_t k = 0; k < plan.size(); ++k) {
            // The plan is read in parallel with the group: entry k belongs to the item at
            // `group.indices[k]`. Without a writer, as for orphans, there is no folder to check
            // against and the planned name is used as it is.
            names[std::size_t(group.indices[k])] =
                writer ? writer->chooseName(plan[k].relativeFolder, plan[k].filename, extension, exported.overwrite)
                       : plan[k].filename + "." + extension;
        }
    };
    for (const auto& group : grouped.groups) name(group, perImage, besideOriginalsDestination(group.folder, settings, batch));
    // Orphans get neither subfolder nor destination, because their folder is only chosen in a
    // panel when the export runs.
    if (grouped.orphans) name(*grouped.orphans, {}, std::nullopt);
    return names;
}

OriginalFolderGroups::OriginalFolderGroups(const std::vector<ItemPtr>& items,
                                           const std::optional<std::vector<int>>& indices) {
    std::vector<int> positions;
    // Indices are used only when there is one per item. Three items with two indices get 0, 1, 2.
    if (indices && indices->size() == items.size()) {
        positions = *indices;
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) positions.push_back(static_cast<int>(i));
    }
    // Maps a folder to its place in `groups`. A place stays valid when the vector grows, where a
    // pointer or reference to a group might not.
    std::map<std::string, std::size_t> groupByFolder;
    Group lost{fs::path("/"), {}, {}};
    const auto temporaryFolders = VolatileFileURL::temporaryFolders();
    for (std::size_t i = 0; i < items.size() && i < positions.size(); ++i) {
        const auto& item = items[i];
        auto original = item ? item->volatileURL()->persistentOriginalURL(temporaryFolders) : std::nullopt;
        // A null item lands here too, so code that reads the orphans can meet null pointers.
        if (!original) {
            lost.items.push_back(item);
            lost.indices.push_back(positions[i]);
            continue;
        }
        // Standardizing first lets different spellings of one folder share a group, and so one
        // access request and one destination.
        const fs::path folder = standardizedPath(original->parent_path());
        // `groups.size()` is the place a new group is about to take. For folders A, B, A the map
        // gets A at 0 and B at 1, and the third item finds 0, so group A holds positions 0 and 2.
        auto [found, inserted] = groupByFolder.try_emplace(folder.string(), groups.size());
        if (inserted) groups.push_back(Group{folder, {}, {}});
        groups[found->second].items.push_back(item);
        groups[found->second].indices.push_back(positions[i]);
    }
    if (!lost.items.empty()) orphans = std::move(lost);
}

ExportStart::ExportStart(Model& model, FilePanels& panels) : ExportStart(model, panels, Services{}) {}

// Fills in only the services the caller left unset, so the other methods can call them without
// checking.
ExportStart::ExportStart(Model& model, FilePanels& panels, Services services)
    : model_(model), panels_(panels), services_(std::move(services)) {
    if (!services_.submit)
        services_.submit = [&model](ExportController::Request request) {
            model.exportController().exportBatch(std::move(request));
        };
    if (!services_.makeEncoder)
        services_.makeEncoder = [](const ProcessParams& settings) -> std::shared_ptr<ExportEncoder> {
            return std::make_shared<ProcessedExportEncoder>(settings);
        };
    if (!services_.history) services_.history = &ExportFolderHistory::shared();
    if (!services_.later)
        services_.later = [this](std::function<void()> work) {
            // Qt runs the work from the event loop of the model's thread, after the current call
            // has returned, and drops it if the model is destroyed first.
            QMetaObject::invokeMethod(&model_, std::move(work), Qt::QueuedConnection);
        };
}

int ExportStart::positionOf(const ItemPtr& item) const {
    auto position = model_.position(item);
    // An item that is not in the list counts as position 0.
    return position ? static_cast<int>(*position) : 0;
}

// The request's export settings and its encoder come from the same `settings`, so callers must
// finish changing their copy before they call this.
void ExportStart::submit(std::vector<ItemPtr> items, const ProcessParams& settings, fs::path destination,
                         ExportDestinationKind kind, std::optional<std::vector<int>> indices,
                         std::optional<Error> destinationError, std::string folderTemplate,
                         std::optional<ExportBatch> batch) {
    ExportController::Request request;
    request.items = std::move(items);
    request.settings = exportSettings(settings);
    request.encoder = services_.makeEncoder(settings);
    request.destination = std::move(destination);
    request.destinationKind = kind;
    request.itemIndices = std::move(indices);
    request.destinationError = std::move(destinationError);
    request.folderTemplate = std::move(folderTemplate);
    request.batch = std::move(batch);
    services_.submit(std::move(request));
}

// MARK: Entry points

void ExportStart::exportItem(ItemPtr item, const ProcessParams& settings) {
    if (!item) item = model_.item();
    if (!item) return;
    saveItemAs(item, settings);
}

// Hands over the list positions explicitly. Saving beside the originals takes precedence over a
// folder named in the settings.
void ExportStart::exportAllItems(const ProcessParams& settings) {
    std::vector<int> indices;
    for (std::size_t i = 0; i < model_.items().size(); ++i) indices.push_back(static_cast<int>(i));
    if (settings.exportParams.saveToOriginalFolder) {
        exportBesideOriginals(model_.items(), indices, settings);
    } else {
        exportToFolder(model_.items(), indices, settings);
    }
}

void ExportStart::exportItemUsingPreset(const ItemPtr& item, const ProcessParams& settings) {
    if (!item) return;
    if (settings.exportParams.saveToOriginalFolder) {
        // The real list position is passed because a lone item would otherwise be numbered 0 by
        // `OriginalFolderGroups`.
        exportBesideOriginals({item}, std::vector<int>{positionOf(item)}, settings);
    } else if (settings.hasExportFolder()) {
        exportToFolder({item}, std::nullopt, settings);
    } else {
        // With no folder set, a single item gets the save panel rather than the folder panel that
        // `exportToFolder` would show.
        saveItemAs(item, settings);
    }
}

// MARK: Save as

void ExportStart::saveItemAs(const ItemPtr& item, const ProcessParams& settings) {
    if (!item) return;
    const std::string suggested = exportFilename(*item, settings, positionOf(item));
    const std::string extension(fileExtension(settings.compression.format));
    // The item and settings are captured by value, so the answer does not depend on the caller's
    // references still being alive.
    panels_.presentSaveImagePanel(extension, suggested, [this, item, settings](std::optional<fs::path> file) {
        if (!file) return;
        // The chosen path is the file itself, not a folder, so no positions or subfolder template
        // go with it.
        submit({item}, settings, *file, ExportDestinationKind::file, std::nullopt, std::nullopt, {}, std::nullopt);
    });
}

// MARK: To the settings' folder

bool ExportStart::followsCurrentSettings(const ProcessParams& settings) const {
    const QVariant stored = model_.settings().value(SettingsText::settingsKey);
    // Nothing stored counts as following, so a folder chosen now is written into the settings.
    // Text that does not decode counts as well, but `rememberExportFolder` then leaves that text
    // alone.
    if (!stored.isValid()) return true;
    auto current = ProcessParams::decodeText(stored.toString().toStdString());
    return !current || *current == settings;
}

void ExportStart::exportToFolder(const std::vector<ItemPtr>& items, const std::optional<std::vector<int>>& indices,
                                 const ProcessParams& settings) {
    // Decided before a panel opens or anything is stored, so it reflects the settings as they were
    // when the export began.
    const bool follows = followsCurrentSettings(settings);
    ProcessParams copy = settings;
    if (auto folder = copy.resolveExportFolder()) {
        copy.exportParams.enabled = true;
        // Resolving works on the copy and can leave a different bookmark in it. The folder is
        // remembered only if that happened or the export folder was not enabled yet; otherwise
        // there is nothing new to store.
        if (copy.exportParams.exportFolderBookmark != settings.exportParams.exportFolderBookmark ||
            !settings.exportParams.enabled)
            rememberExportFolder(copy.exportParams.exportFolderBookmark, settings, follows);
        submit(items, copy, *folder, ExportDestinationKind::folder, indices, std::nullopt,
               copy.exportParams.subfolderTemplate, std::nullopt);
        return;
    }
    panels_.presentExportFolderPanel([this, items, indices, settings, copy, follows](std::optional<fs::path> chosen) mutable {
        auto bookmark = bookmarkForChosenFolder(chosen);
        if (!bookmark) return;
        copy.exportParams.exportFolderBookmark = *bookmark;
        copy.exportParams.enabled = true;
        // Resolved before it is remembered, so a bookmark that leads nowhere reaches neither the
        // history nor the settings.
        auto resolved = resolveBookmark(*bookmark);
        if (!resolved) return;
        rememberExportFolder(*bookmark, settings, follows);
        submit(items, copy, resolved->url, ExportDestinationKind::folder, indices, std::nullopt,
               copy.exportParams.subfolderTemplate, std::nullopt);
    });
}

// `previous` must be the settings as they were before the new bookmark went in. Presets are
// matched against it, and a changed copy would no longer equal them.
void ExportStart::rememberExportFolder(const QByteArray& bookmark, const ProcessParams& previous,
                                       bool updatesCurrentSettings) {
    ExportFolderHistory& history = *services_.history;
    if (!previous.exportParams.exportFolderBookmark.isEmpty()) history.record(previous.exportParams.exportFolderBookmark);
    history.record(bookmark);

    if (updatesCurrentSettings) {
        // Stored text that does not decode is kept as it is: writing defaults over it would lose
        // the user's settings for good.
        QSettings& defaults = model_.settings();
        const std::string stored = defaults.value(SettingsText::settingsKey).toString().toStdString();
        // No stored text means the user is on the defaults, so the new folder is added to a
        // default set. Only the bookmark and the enabled flag change; the other stored settings
        // stay.
        std::optional<ProcessParams> current =
            stored.empty() ? std::optional<ProcessParams>(ProcessParams()) : ProcessParams::decodeText(stored);
        if (current) {
            current->exportParams.exportFolderBookmark = bookmark;
            current->exportParams.enabled = true;
            SettingsText(defaults).store(*current);
            // The Save To menu and the other readers of the settings follow the folder chosen.
            if (UserDefaults* notices = model_.defaults())
                notices->announce(QString::fromLatin1(SettingsText::settingsKey));
        }
    }

    std::vector<Preset> presets = model_.presets();
    bool changed = false;
    for (auto& preset : presets) {
        // Only presets equal to the old settings in full take the new folder. One that differs in
        // a single value keeps its own.
        if (!(preset.settings == previous)) continue;
        preset.settings.exportParams.exportFolderBookmark = bookmark;
        preset.settings.exportParams.enabled = true;
        changed = true;
    }
    // The edited list is set once, and only when a preset matched, so the model is not touched for
    // nothing.
    if (changed) model_.setPresets(std::move(presets));
}

// MARK: Beside the originals

int ExportStart::replacedOriginalCount(const std::vector<ItemPtr>& items,
                                       const std::optional<std::vector<int>>& indices,
                                       const ProcessParams& settings) {
    const auto& options = settings.exportParams;
    // An original can be replaced only when overwriting is on and files go beside the originals;
    // otherwise the items need not be looked at.
    if (!options.overwrite || !options.saveToOriginalFolder) return 0;
    const ProcessParams effective = settings.effective();
    const std::string folderTemplate = options.originalFolderTemplate();
    const auto now = std::chrono::system_clock::now();
    int count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        int position = static_cast<int>(i);
        if (indices) {
            if (i >= indices->size()) break;
            position = (*indices)[i];
        }
        const auto& item = items[i];
        auto original = item ? item->volatileURL()->persistentOriginalURL() : std::nullopt;
        if (!original) continue;
        if (!folderTemplate.empty()) {
            auto context = item->nameTemplateContext(folderTemplate, effective, position, now, Variables{});
            // The template may come out empty for this item, and then the file still lands beside
            // its original and has to be compared. Any component puts it in a subfolder, away from
            // the original.
            if (!NameTemplate::relativeFolder(folderTemplate, context).empty()) continue;
        }
        const QString output = QString::fromStdString(exportFilename(*item, settings, position));
        const QString originalName = QString::fromStdString(original->filename().string());
        // Case is ignored because many file systems treat such names as one file: img_1.jpg would
        // replace IMG_1.JPG.
        if (output.compare(originalName, Qt::CaseInsensitive) == 0) ++count;
    }
    return count;
}

void ExportStart::exportBesideOriginals(const std::vector<ItemPtr>& items,
                                        const std::optional<std::vector<int>>& indices,
                                        const ProcessParams& settings) {
    ProcessParams copy = settings;
    copy.exportParams.enabled = true;
    OriginalFolderGroups grouped(items, indices);
    // Made once and shared by the folder groups, so they carry the same export date, preset name
    // and variables even if access panels delay the later ones.
    const ExportBatch batch =
        ExportBatch::make(model_.settings(), model_.presets(), QThread::currentThread() == model_.thread());

    // Holds copies because the confirmation may be answered after this method has returned.
    // Orphans are passed as the completion, so their panel comes after the folder groups have been
    // dealt with.
    auto go = [this, grouped, copy, batch](bool confirmed) {
        if (!confirmed) return;
        auto orphans = grouped.orphans;
        exportGroups(grouped.groups, copy, batch, [this, orphans, copy] { exportOrphans(orphans, copy); });
    };
    const int count = replacedOriginalCount(items, indices, copy);
    // Goes ahead without asking when no original would be replaced or the user has turned the
    // warning off.
    if (count == 0 || readSetting(panels_.settings(), FilePanels::suppressOverwriteWarningKey)) {
        go(true);
        return;
    }
    panels_.confirmReplaceOriginals(count, go);
}

// Handles the first group and carries the rest on to a later turn. For folders A, B and C it runs
// four times, the last with an empty list, which calls `completion`.
void ExportStart::exportGroups(std::vector<OriginalFolderGroups::Group> groups, const ProcessParams& settings,
                               const ExportBatch& batch, std::function<void()> completion) {
    if (groups.empty()) return completion();
    OriginalFolderGroups::Group group = std::move(groups.front());
    groups.erase(groups.begin());
    // Moves its captures out when called, so it works for one call only; each path below makes
    // exactly one. Going through `later` lets this call return before the next group starts.
    auto next = [this, groups = std::move(groups), settings, batch, completion = std::move(completion)]() mutable {
        services_.later([this, groups = std::move(groups), settings, batch, completion = std::move(completion)]() mutable {
            exportGroups(std::move(groups), settings, batch, std::move(completion));
        });
    };
    if (auto folder = panels_.access().accessibleURL(group.folder)) {
        exportGroup(group, *folder, settings, batch);
        next();
        return;
    }
    panels_.requestFolderAccess(group.folder, std::nullopt,
                                [this, group, settings, batch, next = std::move(next)](std::optional<fs::path> granted) mutable {
                                    // A refused folder is skipped and the remaining groups still
                                    // go ahead.
                                    if (granted) exportGroup(group, *granted, settings, batch);
                                    next();
                                });
}

void ExportStart::exportGroup(const OriginalFolderGroups::Group& group, const fs::path& folder,
                              const ProcessParams& settings, const ExportBatch& batch) {
    // An error does not stop the group here: it travels with the request, so the failure is
    // reported through the export.
    auto [destination, error] = prepareDestination(folder, settings, batch);
    const std::string folderTemplate = settings.exportParams.originalFolderTemplate();
    // A fixed template is already part of `destination`. Sending it again would nest it,
    // /photos/web becoming /photos/web/web, so only a per-image one is passed.
    submit(group.items, settings, destination, ExportDestinationKind::folder, group.indices, std::move(error),
           NameTemplate::usesPerImageTags(folderTemplate) ? folderTemplate : std::string(), batch);
}

std::pair<fs::path, std::optional<Error>>
ExportStart::prepareDestination(const fs::path& folder, const ProcessParams& settings, const ExportBatch& batch) {
    const fs::path destination = besideOriginalsDestination(folder, settings, batch);
    if (destination == folder) return {folder, std::nullopt};
    std::error_code error;
    fs::create_directories(destination, error);
    // `create_directories` reports no error for a folder that is already there, so repeated
    // exports pass. The second test makes sure that what stands at the path really is a folder.
    if (!error && fs::is_directory(destination)) return {destination, std::nullopt};
    const std::string reason = error ? error.message() : "Not a folder";
    logs::exporting().error("Couldn't create the folder " + destination.string() + ": " + reason);
    return {destination, Error("fileWriteFailed", "Couldn't create the folder " + destination.filename().string() +
                                                      ": " + reason)};
}

void ExportStart::exportOrphans(const std::optional<OriginalFolderGroups::Group>& orphans,
                                const ProcessParams& settings) {
    if (!orphans || orphans->items.empty()) return;
    // One orphan can be named in the save panel; several share a single folder question.
    if (orphans->items.size() == 1) return saveItemAs(orphans->items.front(), settings);
    panels_.presentExportFolderPanel([this, orphans = *orphans, settings](std::optional<fs::path> chosen) {
        auto bookmark = bookmarkForChosenFolder(chosen);
        if (!bookmark) return;
        auto resolved = resolveBookmark(*bookmark);
        if (!resolved) return;
        // Unlike in `exportToFolder`, the chosen folder is used for this export only and not
        // remembered. The empty template puts the files directly into it.
        submit(orphans.items, settings, resolved->url, ExportDestinationKind::folder, orphans.indices, std::nullopt,
               {}, std::nullopt);
    });
}

} // namespace pluff
