#pragma once
// The Resize section: a mode picker ("None" switches resizing off and keeps the stored mode) and
// under it the value row of the mode — a percent slider, one pixel size, or width and height
// with a swap button — written straight into the settings in use, unclamped.
//
// While the effective crop already fixes the output size (a social preset with "Resize to preset
// size"), the controls are disabled and the header offers an information button saying why.
// Collapsed until expanded once ("inspectorSectionExpanded.Resize"). Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"

class QLabel;
class QToolButton;

namespace pluff {

class ActionField;
class DoubleSlider;
class InfoPopoverButton;
class InspectorPicker;
class IntField;
class PluffState;
class UserDefaults;
struct ProcessParams;

class SidebarResize : public EnabledActionItem {
    Q_OBJECT
public:
    explicit SidebarResize(UserDefaults* defaults = nullptr, PluffState* state = nullptr, QWidget* parent = nullptr);

    // Why Resize is off while the crop's social preset sets the size; empty for no such preset.
    static QString cropSetsSizeMessage(const ProcessParams& settings);

    InspectorPicker* modePicker() const { return m_mode; }
    DoubleSlider* percentSlider() const { return m_percent; }
    QLabel* percentText() const { return m_percentText; }
    IntField* sizeField() const { return m_size; }
    IntField* widthField() const { return m_width; }
    IntField* heightField() const { return m_height; }
    QToolButton* swapButton() const { return m_swap; }
    InfoPopoverButton* infoButton() const { return m_info; }
    ActionField* percentRow() const { return m_percentRow; }
    ActionField* sizeRow() const { return m_sizeRow; }
    ActionField* dimensionsRow() const { return m_dimensionsRow; }
    QWidget* controls() const { return m_controls; }

private:
    void refresh();

    UserDefaults& m_settings;
    QWidget* m_controls;
    InspectorPicker* m_mode;
    DoubleSlider* m_percent;
    QLabel* m_percentText;
    IntField* m_size;
    IntField* m_width;
    IntField* m_height;
    QToolButton* m_swap;
    InfoPopoverButton* m_info;
    ActionField* m_percentRow;
    ActionField* m_sizeRow;
    ActionField* m_dimensionsRow;
};

} // namespace pluff
