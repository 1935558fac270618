#pragma once
// The Adjustments section: six rows (Brightness, Contrast, Sepia, Monochrome, Sharpen, Vibrance),
// each a continuous slider over its range with the value as a whole percentage beside it, and a
// reset button in the header, over the adjustments of the settings in use.
//
// - A slider move writes the value at once (the section switches itself on while some value is
//   away from neutral). A double click on a percentage sets that value back to neutral.
// - The reset button ("Reset Adjustments") shows and works only while some value is away from
//   neutral; it puts every value back and switches the section off.
// - Collapsed until expanded once ("inspectorSectionExpanded.Adjustments"). Main thread.

#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"

#include <QLabel>
#include <QSlider>

#include <array>

class QToolButton;

namespace pluff {

class PluffState;
class UserDefaults;

// A horizontal slider over real values: `steps` positions between the minimum and maximum.
class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    DoubleSlider(double minimum, double maximum, QWidget* parent = nullptr);
    double doubleValue() const;
    // Shows the value (clamped to the range) without emitting valueMoved.
    void setDoubleValue(double value);

    static constexpr int steps = 10000;

signals:
    // The user moved the slider (drag, click, keys or wheel).
    void valueMoved(double value);

private:
    double m_minimum;
    double m_maximum;
    bool m_setting = false;
};

// A percentage that resets its value on a double click.
class AdjustmentValueText : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class SidebarAdjustments : public EnabledActionItem {
    Q_OBJECT
public:
    explicit SidebarAdjustments(UserDefaults* defaults = nullptr, PluffState* state = nullptr,
                                QWidget* parent = nullptr);

    DoubleSlider* slider(AdjustmentEdits::Value value) const { return m_sliders[std::size_t(value)]; }
    AdjustmentValueText* valueText(AdjustmentEdits::Value value) const { return m_texts[std::size_t(value)]; }
    QToolButton* resetButton() const { return m_reset; }

private:
    void refresh();
    void write(AdjustmentEdits::Value value, double amount);

    UserDefaults& m_settings;
    QToolButton* m_reset;
    std::array<DoubleSlider*, 6> m_sliders{};
    std::array<AdjustmentValueText*, 6> m_texts{};
};

} // namespace pluff
