/*
 * Hands the files a panel chose to the importer, then asks the app delegate, if there is one, for
 * the main window.
 */
#include "Pluff/App/Widgets/ImportPanel.h"

#include "Pluff/App/Widgets/AppDelegate.h"

#include <QGuiApplication>

namespace pluff {

bool altKeyHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }

void importChosenImages(const ImportPanelResult& result, std::optional<ImportDisposition> disposition,
                        bool optionKeyWasDown, ImportEnvironment environment) {
    if (!result) return;
    // The value_or argument is evaluated even when a disposition is given, but its result then
    // goes unused.
    const ImportDisposition mode =
        disposition.value_or(ImportDisposition::followingPreference(optionKeyWasDown || altKeyHeld()));
    importFiles(*result, mode, {}, std::move(environment));
    if (auto* delegate = AppDelegate::shared()) delegate->requestMainWindow();
}

} // namespace pluff
