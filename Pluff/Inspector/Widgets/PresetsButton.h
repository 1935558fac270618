#pragma once
// The presets menu: a pop-up button whose face names the preset in use ("Default" when none is
// selected), with the tooltip "Presets". Its menu, rebuilt each time it opens:
//   "Default" and each preset (exclusive check marks; a separator between them only when there
//   are presets), a separator, "Save New Preset…", "Update Preset", "Rename Preset…",
//   "Remove Preset" (the last three only while a preset is selected).
// Update and Remove ask first; a presets file that cannot be written is reported. What the items
// do is PresetActions'.
//
// The face: the title on one line in 13 px, a "chevron.up.chevron.down" symbol after it, on a
// rounded rectangle (radius 7) in the control colour with a hairline border; 26 high and 160 wide,
// or as wide as offered when `expands`.
//
// Main thread.

#include "Pluff/Inspector/PresetActions.h"

#include <QToolButton>

#include <functional>
#include <memory>

class QMenu;

namespace pluff {

class PresetsButton : public QToolButton {
    Q_OBJECT
public:
    // Parts left empty are the application's shared ones.
    explicit PresetsButton(bool expands = false, QWidget* parent = nullptr);
    PresetsButton(bool expands, PresetActions::Parts parts, QWidget* parent = nullptr);

    QString title() const { return m_actions->selectedTitle(); }
    PresetActions& actions() const { return *m_actions; }
    // Builds the menu anew (it is also built each time it opens).
    void rebuildMenu();

    // How the confirmations and errors are shown; a message box unless a test says.
    using Confirm = std::function<bool(const QString& title, const QString& message, const QString& confirmation)>;
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    void setShowError(std::function<void(const QString&)> showError) { m_showError = std::move(showError); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void saveNewPreset();
    void renamePreset();
    void updatePreset();
    void removePreset();
    bool confirm(const QString& title, const QString& message, const QString& confirmation);
    void report(const std::optional<QString>& error);

    bool m_expands;
    PresetActions::Parts m_parts;
    std::unique_ptr<PresetActions> m_actions;
    QMenu* m_menu;
    Confirm m_confirm;
    std::function<void(const QString&)> m_showError;
};

} // namespace pluff
