/*
 * Keeps one process-wide slot for each request; the setters fill the slots and the request
 * functions call them directly on the caller's thread. A request whose slot is empty does nothing,
 * and installing again replaces the earlier function. No lock guards the slots, so setters and
 * requests must share one thread.
 */
#include "Pluff/Runtime/ShellRequests.h"

#include "Pluff/Runtime/UserDefaults.h"

#include <utility>

namespace pluff {

namespace {

struct Handlers {
    std::function<void()> mainWindow;
    std::function<void()> packPreviewCloser;
    std::function<void()> settings;
    std::function<bool()> lastWindowEnds;
};

// Built on the first call, so a setter works even during the start-up of other statics.
Handlers& handlers() {
    static Handlers installed;
    return installed;
}

// Both conversions read this table. Changing a text makes a value stored earlier read back as
// nullopt.
constexpr std::pair<SettingsTab, const char*> tabNames[] = {{SettingsTab::general, "general"},
                                                            {SettingsTab::watchedFolders, "watchedFolders"},
                                                            {SettingsTab::variables, "variables"},
                                                            {SettingsTab::effects, "effects"},
                                                            {SettingsTab::presets, "presets"}};

} // namespace

void requestMainWindow() {
    if (handlers().mainWindow) handlers().mainWindow();
}

void setMainWindowRequestHandler(std::function<void()> handler) { handlers().mainWindow = std::move(handler); }

void closeEffectPackPreview() {
    if (handlers().packPreviewCloser) handlers().packPreviewCloser();
}

void setEffectPackPreviewCloser(std::function<void()> closer) { handlers().packPreviewCloser = std::move(closer); }

bool lastWindowEndsProgram() { return handlers().lastWindowEnds && handlers().lastWindowEnds(); }

void setLastWindowEndsProgramCheck(std::function<bool()> check) { handlers().lastWindowEnds = std::move(check); }

QString settingsTabRawValue(SettingsTab tab) {
    for (const auto& [value, name] : tabNames)
        if (value == tab) return QString::fromLatin1(name);
    // Reached when a tab has no row in the table.
    return {};
}

std::optional<SettingsTab> settingsTabFromRaw(const QString& text) {
    for (const auto& [value, name] : tabNames)
        if (text == QLatin1String(name)) return value;
    return std::nullopt;
}

void openSettings(SettingsTab tab) {
    // Stored before the opener runs, so the opener can already read the requested tab: for
    // SettingsTab::effects it finds "effects".
    UserDefaults::shared().setValue(preferencesTabKey, settingsTabRawValue(tab));
    if (handlers().settings) handlers().settings();
}

void setSettingsOpener(std::function<void()> opener) { handlers().settings = std::move(opener); }

} // namespace pluff
