/*
 * Builds an inspector section with a slider and a value text per adjustment, and a reset button in
 * its header. The stored settings hold the values and the widgets only mirror them: an edit loads
 * the stored settings, changes the adjustments in them and stores the result. A change signal for
 * the settings key then makes refresh() set the widgets from the store again. The slider class
 * maps whole-number positions to a double range and reports only those moves that its own setter
 * did not cause.
 */
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

using AdjustmentEdits::Value;

QToolButton* makeResetButton() {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("pluff-adjustments-reset"));
    button->setAutoRaise(true);
    button->setIcon(symbolIcon("arrow.counterclockwise"));
    button->setIconSize(QSize(11, 11));
    button->setFixedSize(18, 18);
    button->setToolTip(QCoreApplication::translate("SidebarAdjustments", "Reset Adjustments"));
    button->setAccessibleName(QCoreApplication::translate("SidebarAdjustments", "Reset Adjustments"));
    // The effect lets refresh() make the button transparent while it keeps its space in the
    // header, so nothing shifts when it appears.
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    return button;
}

std::string iconName(PluffState* state) {
    if (state) return state->theme().sidebarIconAdjustments;
    return PluffTheme::light().sidebarIconAdjustments;
}

} // namespace

// MARK: - DoubleSlider

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum) {
    // Positions run from 0 to steps across the range, so a range of -1 to 1 moves by 0.02 per
    // single step and 0.2 per page step.
    setRange(0, steps);
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    inspectorControlStyle(*this); // the wheel scrolls the panel unless the slider has focus
    setFixedHeight(20);
    // QSlider emits valueChanged for values set in code too. Without the m_setting check,
    // refresh() would write the values it shows back to the store.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!m_setting) emit valueMoved(doubleValue());
    });
}

double DoubleSlider::doubleValue() const {
    // Rounded to nine decimals, so a position meant for 0.2 gives 0.2 and not 0.19999999999999996.
    const double raw = m_minimum + (m_maximum - m_minimum) * double(value()) / steps;
    return std::round(raw * 1e9) / 1e9;
}

void DoubleSlider::setDoubleValue(double value) {
    // A NaN or infinite value goes to the minimum, and a finite one outside the range to the
    // nearer end. In a range of -1 to 1, 0.5 gives 1.5 / 2 = 0.75, three quarters of the steps.
    const double fraction = std::isfinite(value) ? (value - m_minimum) / (m_maximum - m_minimum) : 0;
    m_setting = true;
    setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * steps)));
    m_setting = false;
}

void AdjustmentValueText::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    // Accepting the event keeps the double-click from going on to the parent widget.
    event->accept();
}

// MARK: - Section

SidebarAdjustments::SidebarAdjustments(UserDefaults* defaults, PluffState* state, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::adjustments), tr("Enhance images details"), QString::fromStdString(iconName(state)),
                        new QWidget, makeResetButton(), defaults, parent),
      m_settings(defaults ? *defaults : UserDefaults::shared()),
      m_reset(static_cast<QToolButton*>(header()->accessory())) {
    // The plain QWidget handed to the base constructor is fetched back here, which relies on it
    // being the first item of the content area's layout.
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const AdjustmentEdits::Row& row : AdjustmentEdits::rows()) {
        // The enum value is the array index here and in refresh(), so it must stay within both
        // arrays.
        const std::size_t index = std::size_t(row.value);
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto* slider = new DoubleSlider(row.minimum, row.maximum);
        slider->setAccessibleName(tr(row.title));
        auto* text = new AdjustmentValueText;
        QFont caption = font();
        caption.setPixelSize(11);
        text->setFont(caption);
        // A fixed width keeps the slider's length the same whatever the text says.
        text->setFixedWidth(29);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineLayout->addWidget(slider, 1);
        lineLayout->addWidget(text);
        layout->addWidget(new ActionField(tr(row.title), 96, line));
        m_sliders[index] = slider;
        m_texts[index] = text;
        // Copied because the lambdas outlive the loop variable.
        const Value value = row.value;
        const double neutral = row.neutral;
        connect(slider, &DoubleSlider::valueMoved, this, [this, value](double amount) { write(value, amount); });
        connect(text, &AdjustmentValueText::doubleClicked, this, [this, value, neutral] { write(value, neutral); });
    }
    connect(m_reset, &QToolButton::clicked, this, [this] {
        ProcessParams settings = loadStoredSettings(m_settings);
        // Only the adjustments are replaced; the other stored settings are kept as loaded.
        settings.adjustments = AdjustmentsParams();
        storeSettings(m_settings, settings);
    });
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    refresh();
}

void SidebarAdjustments::write(Value value, double amount) {
    // Loaded anew for each edit, so changes stored elsewhere in the meantime are not overwritten.
    ProcessParams settings = loadStoredSettings(m_settings);
    settings.adjustments = AdjustmentEdits::with(settings.adjustments, value, amount);
    storeSettings(m_settings, settings);
}

void SidebarAdjustments::refresh() {
    const AdjustmentsParams adjustments = loadStoredSettings(m_settings).adjustments;
    for (const AdjustmentEdits::Row& row : AdjustmentEdits::rows()) {
        const std::size_t index = std::size_t(row.value);
        const double value = AdjustmentEdits::valueOf(adjustments, row.value);
        // A slider being dragged is left alone so its handle does not jump under the pointer; its
        // text still follows.
        if (!m_sliders[index]->isSliderDown()) m_sliders[index]->setDoubleValue(value);
        m_texts[index]->setText(AdjustmentEdits::percentText(value));
    }
    const bool neutral = adjustments.isNeutral();
    // Disabled as well as transparent, since a button with zero opacity would still take clicks.
    m_reset->setEnabled(!neutral);
    static_cast<QGraphicsOpacityEffect*>(m_reset->graphicsEffect())->setOpacity(neutral ? 0 : 1);
}

} // namespace pluff
