/*
 * Builds the entries of a row's menu and the closures they run. makeImageListContextMenu() returns
 * an empty menu; each time it is about to show, its handler clears it and fillMenu() makes the
 * entries again, looking up presets, files and description status at that moment. Selection,
 * settings and index are the copies taken when the menu was made. The closures reach the model and
 * the estimates without owning them, so both must outlive the menu.
 */
#include "Pluff/ImageList/Widgets/ImageListContextMenu.h"

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/ImageList/ImageListMenus.h"
#include "Pluff/ImageList/ImageListRowValues.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Interface/Widgets/ShownText.h"
#include "Pluff/Model/Model.h"

#include "PluffCore/Base/Localized.h"

#include <QAction>

namespace pluff {

namespace {

// Titles hold file, preset and folder names.
QString text(const std::string& value) { return shownMenuText(QString::fromStdString(value)); }

// A disabled entry is never connected, so callers may pass a closure around an empty function or a
// null pointer as long as `enabled` is false for it.
QAction* addEntry(QMenu& menu, const std::string& title, bool enabled, std::function<void()> action) {
    QAction* entry = menu.addAction(text(title));
    entry->setEnabled(enabled);
    if (enabled) QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

void fillMenu(QMenu& menu, const ImageListMenuContext& context, const std::shared_ptr<Item>& item, bool selected,
              int selectionCount, const ProcessParams& settings, int index) {
    // The model is required; the estimates, the file manager and the copy and export operations
    // may be missing, which disables their entries.
    Model& model = *context.model;
    // A row outside the selection stands for itself alone: with three others selected, its titles
    // and its removal concern one image.
    const bool several = selected && selectionCount > 1;
    const ImageListRowValues values(*item, settings, index);
    // A closure and not a list, so the targets are worked out again at the click.
    auto targets = [&model, item, selected, selectionCount] {
        return imageMenuTargets(model, item, selected, selectionCount);
    };

    addEntry(menu, localized("Pluff All"), context.estimates != nullptr,
             [&model, estimates = context.estimates, settings] { estimates->estimateNow(model.items(), settings); });
    addEntry(menu, pluffImagesTitle(several, selectionCount, values.name), context.estimates != nullptr,
             [estimates = context.estimates, targets, settings] { estimates->estimateNow(targets(), settings); });
    menu.addSeparator();

    if (settings.usesDescriptions() && ImageDescribeService::shared().status(*item) == ImageDescriptionStatus::failed) {
        // The title counts the targets now; the click asks for them again.
        addEntry(menu, retryDescribeTitle(retryDescribeTargets(targets()).size()), true, [targets] {
            ImageDescribeService::shared().retry(retryDescribeTargets(targets()));
        });
        menu.addSeparator();
    }

    const auto& actions = context.actions;
    addEntry(menu, localized("Copy Original"), bool(actions.copyOriginal),
             [copy = actions.copyOriginal, item] { copy(item); });
    addEntry(menu, localized("Copy Pluffed"), bool(actions.copyProcessed),
             [copy = actions.copyProcessed, item, settings] { copy(item, settings); });

    menu.addSeparator();
    const auto files = context.fileManager;
    addEntry(menu, localized("Show Original in File Manager"), files && existingOriginalURL(*item).has_value(),
             [files, item] {
                 // Looked up again, because the file may have gone since the menu opened.
                 if (auto original = existingOriginalURL(*item)) revealInFileManager(*files, {*original});
             });
    addEntry(menu, localized("Show Pluffed in File Manager"), files && outputFileURL(*item, settings, index).has_value(),
             [files, item, settings, index] {
                 if (auto output = outputFileURL(*item, settings, index)) revealInFileManager(*files, {*output});
             });

    menu.addSeparator();
    addEntry(menu, localized("Export Image To…"), bool(actions.exportItem),
             [exportItem = actions.exportItem, item, settings] { exportItem(item, settings); });
    QMenu* presets = menu.addMenu(text(localized("Export Image Using Preset…")));
    presets->setEnabled(bool(actions.exportItemWithPreset));
    for (const Preset& preset : model.presets()) {
        QAction* entry = presets->addAction(text(presetExportLabel(preset.name, preset.exportFolderName())));
        // The preset's settings are copied, so the entry does not depend on the loop's reference
        // or on later changes to the preset.
        QObject::connect(entry, &QAction::triggered, presets,
                         [exportItem = actions.exportItemWithPreset, item, presetSettings = preset.settings] {
                             playSound(Sound::exportButton);
                             if (exportItem) exportItem(item, presetSettings);
                         });
    }

    menu.addSeparator();
    // The history is held weakly, so an open menu does not keep it alive.
    addEntry(menu, removeImagesTitle(several, selectionCount), true, [&model, item, several, history = actions.undoManager] {
        if (several)
            model.removeSelectedItems(history);
        else
            model.removeItems({item}, history);
    });
}

} // namespace

// The menu belongs to `parent`; without one the caller must delete it. Its handler holds a copy of
// the context, which keeps the file manager alive as long as the menu.
QMenu* makeImageListContextMenu(const ImageListMenuContext& context, const std::shared_ptr<Item>& item, bool selected,
                                int selectionCount, const ProcessParams& settings, int index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("pluff-image-list-menu"));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, context, item, selected, selectionCount, settings, index] {
        // Without this, each showing would add a second set of entries below the first.
        menu->clear();
        fillMenu(*menu, context, item, selected, selectionCount, settings, index);
    });
    return menu;
}

} // namespace pluff
