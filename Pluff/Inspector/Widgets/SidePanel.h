#pragma once
// The inspector's side panel: the preset's sections one below the other in a scroll area, as
// cards, in the user's order and without the sections the user hid.
//
// - Rows come from SectionLayout: the stored order and hidden set; Effects only while an enabled
//   effect pack exists, Borders only with a border pack. Rows are laid out again whenever the
//   order, the hidden set or the packs change; a section's view is made once and kept.
// - Every row tells its section (SectionContext) whether it changes the output, is bypassed, may
//   be bypassed and how to toggle (Alt: solo). Those follow every change of the stored settings.
// - The settings in use are watched: after every change (handled on the next turn of the event
//   loop, so a reveal posted with the change is seen first) an edited bypassed section is turned
//   back on and the values of hidden sections are reset. The same reset runs when the panel is
//   first shown and right after a section is hidden.
// - Context menus (the panel's, and each row's with its Turn Off/On and Reset items) collapse,
//   expand and reset sections, reset the order and show or hide sections. "Reset All Sections…"
//   asks first, keeps the export location and clears the selected preset.
// - Reveal requests (InspectorReveal) expand their section and scroll it to the top on the next
//   turn (0.25 s ease-in-out unless motion is reduced). The request itself unhides the section.
// - Drag and drop of sections: the drop side of InspectorSectionDrag. Entering a row makes it the
//   pending target; its move happens once at least 0.18 s have passed since the last move.
// - The "d" key toggles the section under the pointer (BypassKeyMonitor). Each row also offers the
//   accessibility action "Toggle Bypass".
//
// Main thread.

#include "Pluff/Inspector/SectionBypassActions.h"
#include "Pluff/Params/ProcessParams.h"

#include <QDateTime>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class QVBoxLayout;
class QMenu;
class QVariantAnimation;

namespace pluff {

class EffectsController;
class EnabledActionItem;
class InspectorReveal;
class InspectorSectionDrag;
class Model;
class PluffState;
class PresetSelection;
class UserDefaults;
class Watermarks;
struct InspectorRevealRequest;

class SidePanel;

// One row of the panel: a section's view with the panel's gestures around it.
class SidePanelRow : public QWidget {
    Q_OBJECT
public:
    SidePanelRow(SidePanel& panel, const QString& id, EnabledActionItem* section);
    const QString& sectionID() const { return m_id; }
    EnabledActionItem* section() const { return m_section; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SidePanel& m_panel;
    QString m_id;
    EnabledActionItem* m_section;
};

class SidePanel : public QScrollArea {
    Q_OBJECT
public:
    // What the panel works with; a missing part is the application's shared one.
    struct Parts {
        UserDefaults* defaults = nullptr;
        Model* model = nullptr;
        PluffState* state = nullptr;
        EffectsController* effects = nullptr;
        InspectorReveal* reveal = nullptr;
        InspectorSectionBypass* bypass = nullptr;
        InspectorSectionDrag* drag = nullptr;
        PresetSelection* selection = nullptr;
        Watermarks* watermarks = nullptr;
        std::function<QDateTime()> now;         // none: the current time
        SoundPlayerFunction play;               // none: the interface sounds (when switched on)
        std::function<bool()> redactEditing;    // none: the redact editor is never open
        std::function<bool()> confirmResetAll;  // none: the "Reset all sections?" alert
        std::function<QPoint()> cursorPosition; // none: QCursor::pos()
    };

    explicit SidePanel(QWidget* parent = nullptr);
    explicit SidePanel(Parts parts, QWidget* parent = nullptr);
    ~SidePanel() override;

    // MARK: Sections
    QStringList sectionOrder() const;
    QSet<QString> hiddenSections() const;
    QStringList visibleSections() const;
    void setHidden(const QString& id, bool hide);
    void resetHiddenSections(std::optional<ProcessParams> settings = std::nullopt,
                             std::optional<QSet<QString>> hidden = std::nullopt);
    void resetSection(const QString& id);
    void resetSectionOrder();
    void resetAllSections();
    void collapseAllSections();
    void expandAllSections();
    // The rows shown, in order.
    QList<SidePanelRow*> rows() const;
    SidePanelRow* row(const QString& id) const;
    // The context menu of a row (`id`) or of the panel (none), built anew.
    QMenu* sectionMenu(const std::optional<QString>& id, QWidget* parent);

    // MARK: Bypass
    bool isBypassed(const QString& id) const;
    bool canBypass(const QString& id) const;
    void toggleBypass(const QString& id);
    void solo(const QString& id);
    bool selectedImageHasMarks() const { return m_selectedImageHasMarks; }

    // MARK: Reordering and reveal
    void moveSection(const QString& dragged, const QString& target);
    // The drop side of a section drag over a row (`target`) or the space between rows (none).
    bool dragValid() const;
    void dragEntered(const std::optional<QString>& target);
    void dragUpdated(const std::optional<QString>& target);
    void dragExited(const std::optional<QString>& target);
    void dropped();
    void reveal(const InspectorRevealRequest& request);

    // MARK: Bypass key
    // The section the key event toggles, when it is the plain bypass key under the conditions of
    // the bypass key (see the .cpp); none otherwise.
    std::optional<QString> sectionToToggle(QObject* receiver, const QKeyEvent& event) const;

    // The settings last handled.
    const ProcessParams& settings() const { return m_settings; }

    // At least as wide as the widest section's controls beside the scroll bar.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateRowContexts();
    void settingsStored();
    void handleSettingsChange();
    void updateSelectedImageHasMarks();
    void packsChanged();
    void moveIfDue(const QString& target);
    void scrollToRow(const QString& id);
    QDateTime now() const;
    void play(Sound sound) const;
    ProcessParams storedSettings() const;
    void store(const ProcessParams& settings);
    BypassConditions conditions() const;

    Parts m_parts;
    UserDefaults& m_defaults;
    InspectorSectionBypass& m_bypass;
    InspectorSectionDrag& m_drag;
    QWidget* m_stack;
    QVBoxLayout* m_layout;
    std::map<QString, SidePanelRow*> m_rows;
    QList<QWidget*> m_dividers;
    ProcessParams m_settings;
    bool m_showEffects = true;
    bool m_showBorders = true;
    bool m_selectedImageHasMarks = false;
    bool m_settingsChangePending = false;
    bool m_appeared = false;
    int m_editsSubscription = -1;
    QVariantAnimation* m_scroll;
    std::shared_ptr<bool> m_alive;
};

} // namespace pluff
