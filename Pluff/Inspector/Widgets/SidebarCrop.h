#pragma once
// The Crop section and its ratio menu.
//
// - `CropRatioPopUp`: a tool button whose menu offers Free, Custom, the generic ratios and the
//   social presets by platform. Check marks are set here (the chosen entry, and the submenu entry
//   above it); while the menu is closed the button shows the caller's summary title. The menu is
//   rebuilt only when "selected id|title" changes.
// - `SidebarCrop`: Ratio, then (only while the crop is active) the caption of a free crop, or
//   Placement and the switches of a generic or social ratio; Custom shows while the ratio is
//   "custom" and the crop is on, also with a term of 0 that leaves it without a shape. Every control writes the
//   whole stored settings at once; the rows follow every change of them. Collapsed until expanded
//   once ("inspectorSectionExpanded.Crop").
// Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"

#include <QToolButton>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;

namespace pluff {

class ActionField;
class InspectorPicker;
class IntField;
class UserDefaults;

class CropRatioPopUp : public QToolButton {
    Q_OBJECT
public:
    explicit CropRatioPopUp(QWidget* parent = nullptr);

    // The summary shown while closed and the selected ratio id; rebuilds the menu when they change.
    void update(const QString& title, const QString& selectedID);
    QMenu* ratioMenu() const { return m_menu; }
    // How many times the menu was built (for tests).
    int builds() const { return m_builds; }
    QString closedTitle() const { return m_closedTitle; }

    QSize sizeHint() const override;

signals:
    // The user picked an entry (also the one already chosen).
    void chosen(const QString& id);

private:
    QMenu* m_menu = nullptr;
    std::optional<QString> m_builtFor;
    QString m_closedTitle;
    int m_builds = 0;
};

class SidebarCrop : public EnabledActionItem {
    Q_OBJECT
public:
    // `defaults`: none means the application's settings.
    explicit SidebarCrop(UserDefaults* defaults = nullptr, QWidget* parent = nullptr);

    CropRatioPopUp* ratioPopUp() const { return m_ratio; }
    // The rows shown now, by title ("Ratio", "Custom", "Placement") or check box text.
    QStringList shownRows() const;
    IntField* customWidthField() const { return m_customWidth; }
    IntField* customHeightField() const { return m_customHeight; }
    QToolButton* swapButton() const { return m_swap; }
    InspectorPicker* placementPicker() const { return m_placement; }
    QCheckBox* matchOrientationBox() const { return m_matchOrientation; }
    QCheckBox* resizeToPresetBox() const { return m_resizeToPreset; }
    QCheckBox* enlargeBox() const { return m_enlarge; }

private:
    void refresh();

    UserDefaults& m_settings;
    CropRatioPopUp* m_ratio;
    QLabel* m_freeCaption;
    ActionField* m_freeRow;
    IntField* m_customWidth;
    IntField* m_customHeight;
    QToolButton* m_swap;
    ActionField* m_customRow;
    InspectorPicker* m_placement;
    ActionField* m_placementRow;
    QCheckBox* m_resizeToPreset;
    ActionField* m_resizeRow;
    QCheckBox* m_enlarge;
    ActionField* m_enlargeRow;
    QCheckBox* m_matchOrientation;
    ActionField* m_matchRow;
};

} // namespace pluff
