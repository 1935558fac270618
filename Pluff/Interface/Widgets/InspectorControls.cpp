/*
 * Draws and runs the small controls of a settings panel: a sliding switch, a pop-up menu, a
 * disclosure triangle and a row with a label beside or above its content. Owners push state in
 * through setters, and these do not echo it back as a choice; what the user picks or unfolds comes
 * out as a signal. The pop-up menu reports a choice without recording it, so its owner has to
 * answer with setSelection. Colours follow the palette, and the drawn controls share one focus
 * mark.
 */
#include "Pluff/Interface/Widgets/InspectorControls.h"

#include "Pluff/Interface/Widgets/PluffState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

namespace pluff {

namespace {

// One value for all switches, created on first use; while it is empty the shared preference
// decides.
std::optional<bool>& reducedMotionOverride() {
    static std::optional<bool> value;
    return value;
}

// Leaves the wheel to the scrolling panel while the control has no focus, so scrolling the
// inspector past a slider or a pop-up menu never changes a setting on the way.
class UnfocusedWheelPassOn : public QObject {
public:
    // Returning false lets the event reach the control as usual: that is the way of every event
    // but the wheel, and of the wheel too once the control has focus.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Wheel || !control || control->hasFocus()) return false;
        event->ignore(); // handled here, unaccepted: the parents get it
        return true;
    }
};

} // namespace

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

void paintFocusIndication(QPainter& painter, const QWidget& widget, const QRect& rect) {
    if (!widget.hasFocus()) return;
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    option.rect = rect;
    option.backgroundColor = widget.palette().color(QPalette::Window);
    // A style sheet that takes a control's frame away takes its focus mark too: the style draws
    // the mark then as for a control without a sheet.
    if (widget.styleSheet().isEmpty())
        widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
    else
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, nullptr);
}

// A pixel size keeps the text in step with the fixed control heights whatever the font resolution.
QFont inspectorControlFont() {
    QFont font;
    font.setPixelSize(13);
    return font;
}

void inspectorControlStyle(QWidget& control) {
    control.setFont(inspectorControlFont());
    control.setMinimumHeight(24);
    control.setMaximumWidth(QWIDGETSIZE_MAX);
    // WheelFocus contains the bits of StrongFocus, hence the comparison with the whole mask. Left
    // as it is, the first turn of the wheel would give the control focus, and the filter below
    // would then let the setting change.
    if ((control.focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control.setFocusPolicy(Qt::StrongFocus);
    // The filter keeps no state, so one object serves every control; installing it again on the
    // same control does not make it run twice.
    static UnfocusedWheelPassOn wheelPassOn;
    control.installEventFilter(&wheelPassOn);
    QSizePolicy policy = control.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    control.setSizePolicy(policy);
}

// MARK: - InspectorToggle

InspectorToggle::InspectorToggle(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide.setDuration(200);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    // m_knob is the knob's place along its way, 0 at the off end and 1 at the on end.
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    // Needed here because setOn returns early when the state stays the same, which would leave a
    // new switch without a description.
    updateAccessibleValue();
}

bool InspectorToggle::reducesMotion() {
    if (reducedMotionOverride()) return *reducedMotionOverride();
    return PluffState::shared().reduceMotion();
}

// An override of false forces the slide even when the preference reduces motion; an empty one
// returns to the preference. It is read at the next setOn, so a slide under way runs on.
void InspectorToggle::setReducedMotionOverride(std::optional<bool> reduce) { reducedMotionOverride() = reduce; }

// The state changes at once and only the knob lags behind. A switch turned back in mid-slide
// starts from where the knob is: at 0.4 it runs from 0.4 to 0, without a jump.
void InspectorToggle::setOn(bool on) {
    if (m_on == on) return;
    m_on = on;
    const qreal target = on ? 1 : 0;
    m_slide.stop();
    // A hidden switch takes its final place directly, so it does not appear in mid-slide when
    // shown.
    if (reducesMotion() || !isVisible()) {
        m_knob = target;
        update();
    } else {
        m_slide.setStartValue(m_knob);
        m_slide.setEndValue(target);
        m_slide.start();
    }
    updateAccessibleValue();
}

void InspectorToggle::updateAccessibleValue() { setAccessibleDescription(m_on ? tr("On") : tr("Off")); }

QColor InspectorToggle::trackColor() const {
    const bool dark = isDarkPalette(palette());
    // The Active group keeps the accent colour when the window loses focus. The off colours are
    // translucent, so the panel behind shows through.
    QColor color = m_on ? palette().color(QPalette::Active, QPalette::Highlight)
                        : (dark ? QColor::fromRgbF(1, 1, 1, 0.22f) : QColor::fromRgbF(0, 0, 0, 0.1f));
    if (m_hovering && isEnabled()) {
        float h, s, v, a;
        color.getHsvF(&h, &s, &v, &a);
        color = QColor::fromHsvF(h, s, std::min(1.0f, v + 0.06f), a);
    }
    return color;
}

void InspectorToggle::paintEvent(QPaintEvent*) {
    // Drawn whole into a layer, so the disabled opacity applies to the switch as one picture.
    const qreal ratio = devicePixelRatioF();
    // The layer is sized in device pixels but painted in logical ones: a widget of 40 × 20 at
    // ratio 2 gets 80 × 40 pixels.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    paintSwitch(layer);
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.drawImage(QPoint(0, 0), layer);
    painter.setOpacity(1);
    paintFocusIndication(painter, *this, rect());
}

QRectF InspectorToggle::trackRect() const { return {(width() - 26) / 2.0, (height() - 15) / 2.0, 26, 15}; }

void InspectorToggle::paintSwitch(QPaintDevice& device) const {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkPalette(palette());
    const QRectF track = trackRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor());
    painter.drawRoundedRect(track, 7.5, 7.5);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, dark ? 0.3f : 0.1f), 0.5));
    painter.setBrush(Qt::NoBrush);
    // The outline is 0.5 wide and centred on its path, so an inset of 0.25 keeps it inside the
    // track; the radius shrinks by the same amount.
    painter.drawRoundedRect(track.adjusted(0.25, 0.25, -0.25, -0.25), 7.25, 7.25);

    // The knob keeps 2 from both ends of the track. At width 11 it travels 26 − 4 − 11 = 11, its
    // left edge going from 2 to 13; pressed, at width 15, it travels 7, from 2 to 9. Either way
    // its right edge ends at 24.
    const qreal knobWidth = isDown() ? 15 : 11;
    const qreal travel = track.width() - 4 - knobWidth;
    const QRectF knob(track.left() + 2 + travel * m_knob, track.top() + 2, knobWidth, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.3f));
    // The shadow is the knob grown by 0.5 on each side and moved down by 0.5, so more of it shows
    // below.
    painter.drawRoundedRect(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(knob, 5.5, 5.5);
}

void InspectorToggle::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InspectorToggle::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// MARK: - InspectorPicker

InspectorPicker::InspectorPicker(const QString& title, QWidget* parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this)) {
    setModel(m_model);
    // The width hint comes from four characters instead of the longest title, so a long entry
    // cannot widen the panel.
    setMinimumContentsLength(4);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    inspectorControlStyle(*this);
    view()->setTextElideMode(Qt::ElideRight);
    setTitle(title);
    // activated fires for the user's choices and not for setCurrentIndex, so setSelection causes
    // no selectionChosen.
    connect(this, &QComboBox::activated, this, &InspectorPicker::chosen);
}

void InspectorPicker::setTitle(const QString& title) { setAccessibleName(title); }

QString InspectorPicker::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, field.width());
}

// The style clips a title too long for the pop-up mid-letter; it ends in "…" instead.
void InspectorPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the drawn label is shortened; currentText keeps the full title.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// Each setter stores its part and refreshes, so they can be called in any order: a selection set
// before its options shows once they arrive.
void InspectorPicker::setOptions(std::vector<Option> options) {
    m_options = std::move(options);
    refresh();
}

void InspectorPicker::setSelection(const QVariant& value) {
    m_selection = value;
    refresh();
}

void InspectorPicker::setDisabledValues(QVariantList values) {
    m_disabled = std::move(values);
    refresh();
}

// Both parts must be empty: an entry with a title but no value stays an ordinary choice.
bool InspectorPicker::isSeparator(const Option& option) {
    return option.first.isEmpty() && !option.second.isValid();
}

// Brings the rows in line with the options, the disabled values and the selection. Rows are
// rebuilt only when their number or titles differ; new values under the same titles keep the
// existing items.
void InspectorPicker::refresh() {
    m_refreshing = true;
    bool same = m_model->rowCount() == int(m_options.size());
    for (int row = 0; same && row < m_model->rowCount(); ++row)
        same = m_model->item(row)->text() == m_options[size_t(row)].first;
    if (!same) {
        // Filling an empty combo box can make Qt select the first row by itself, so the wanted
        // index is worked out and set after the rebuild.
        m_model->clear();
        for (const auto& option : m_options) {
            auto* item = new QStandardItem(option.first);
            item->setEditable(false);
            // This text in this role is the mark by which QComboBox recognises a separator row.
            if (isSeparator(option)) item->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
            m_model->appendRow(item);
        }
        ++m_rebuilds;
    }
    const int paired = std::min(m_model->rowCount(), int(m_options.size()));
    // Runs without a rebuild too, so a value that has left the disabled list becomes selectable
    // again.
    for (int row = 0; row < paired; ++row)
        m_model->item(row)->setEnabled(!isSeparator(m_options[size_t(row)]) &&
                                       !m_disabled.contains(m_options[size_t(row)].second));
    // The first match wins: values 1, 2, 2 with selection 2 give row 1. Without a match the index
    // is −1 and no entry shows as current.
    int wanted = -1;
    for (size_t index = 0; index < m_options.size(); ++index) {
        if (m_options[index].second == m_selection) {
            wanted = int(index);
            break;
        }
    }
    if (wanted != currentIndex()) setCurrentIndex(wanted);
    m_refreshing = false;
}

// m_selection stays as it was, so unless the owner answers with setSelection, the next refresh
// puts the old entry back.
void InspectorPicker::chosen(int index) {
    if (m_refreshing || index < 0 || index >= int(m_options.size())) return;
    const QVariant value = m_options[size_t(index)].second;
    if (m_disabled.contains(value)) {
        refresh(); // never show a disabled entry as chosen
        return;
    }
    emit selectionChosen(value);
}

// MARK: - InspectorDisclosureButton

QString disclosureHelp(const QString& title, bool expanded) {
    // The text names what a click will do, not the present state.
    return expanded ? QObject::tr("Hide %1 controls").arg(title) : QObject::tr("Show %1 controls").arg(title);
}

InspectorDisclosureButton::InspectorDisclosureButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
    // clicked arrives after the checked state has flipped, so the help text already fits the new
    // state.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        updateHelp();
        emit expandedChanged(checked);
    });
}

void InspectorDisclosureButton::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateHelp();
}

// setChecked does not emit clicked, so expandedChanged stays silent and the help text has to be
// updated here.
void InspectorDisclosureButton::setExpanded(bool expanded) {
    setChecked(expanded);
    updateHelp();
}

void InspectorDisclosureButton::updateHelp() { setToolTip(disclosureHelp(m_title, isChecked())); }

void InspectorDisclosureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    color.setAlphaF(isEnabled() ? 0.6f : 0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The floating-point rectangle gives the true middle: for a width of 16 that is 8, where
    // QRect::center would give 7.
    const QPointF c = QRectF(rect()).center();
    QPainterPath triangle;
    if (isChecked()) { // pointing down
        triangle.moveTo(c.x() - 4.5, c.y() - 2.5);
        triangle.lineTo(c.x() + 4.5, c.y() - 2.5);
        triangle.lineTo(c.x(), c.y() + 3);
    } else { // pointing right
        triangle.moveTo(c.x() - 2.5, c.y() - 4.5);
        triangle.lineTo(c.x() + 3, c.y());
        triangle.lineTo(c.x() - 2.5, c.y() + 4.5);
    }
    triangle.closeSubpath();
    painter.drawPath(triangle);
    paintFocusIndication(painter, *this, rect());
}

// MARK: - ActionField

ActionField::ActionField(const QString& title, int frameWidth, QWidget* content, Qt::Alignment alignment,
                         QWidget* parent)
    : QWidget(parent), m_label(new QLabel(title)), m_content(content), m_frameWidth(frameWidth) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_label->setFixedWidth(frameWidth);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    // Plain text keeps a title with angle brackets from being read as markup.
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label, 0, alignment);
    // The stretch of 1 gives the content all the width the fixed label leaves.
    layout->addWidget(content, 1, alignment);
    // A strut, not a minimum height: a fixed minimum would let a short panel squeeze taller content.
    layout->addStrut(24);
    m_untitled = title.isEmpty();
}

// Leaves the empty label's column out of the minimum, since resizeEvent can hide it; otherwise the
// layout would not make the field narrow enough for that. With a frame width of 80, a spacing of 8
// and content of 100, the hint drops from 188 to 100.
QSize ActionField::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    if (m_untitled && !m_stacked && m_label->isVisibleTo(this))
        hint.setWidth(std::max(0, hint.width() - m_frameWidth - spacing));
    return hint;
}

void ActionField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_untitled || m_stacked) return;
    // The same numbers show the label from a width of 188 and hide it at 187.
    const bool fits = width() >= m_frameWidth + spacing + m_content->minimumSizeHint().width();
    // isVisibleTo ignores whether the window is shown yet, so the comparison also holds during the
    // first layout.
    if (fits != m_label->isVisibleTo(this)) m_label->setVisible(fits);
}

void ActionField::setStacked(bool stacked) {
    if (stacked == m_stacked) return;
    m_stacked = stacked;
    // The constructor installs a QHBoxLayout, which makes this cast valid; changing its direction
    // keeps the widgets in place.
    auto* box = static_cast<QBoxLayout*>(layout());
    box->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    box->setSpacing(stacked ? 4 : spacing);
    if (stacked) {
        // setFixedWidth had set both limits, so both must be lifted before the label can take the
        // full width.
        m_label->setMinimumWidth(0);
        m_label->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_label->setFixedWidth(m_frameWidth);
    }
    m_label->setAlignment((stacked ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

} // namespace pluff
