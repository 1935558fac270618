/*
 * Draws toolbar-like buttons in place of the widget style. A ButtonLook is both child and event
 * filter of its button: it swallows the paint event and draws frame, focus ring, symbol and title
 * itself, with colours worked out from the palette, the kind of button and its state. Painting and
 * sizing use the same icon spacing, so the label fits the minimum width. applyToolbarCaption
 * leaves the symbol's name in a property, from which the painter tints the symbol like the text.
 */
#include "Pluff/App/Widgets/ToolbarStyles.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace pluff {

namespace {


constexpr double roundedRectRadius = 6;
constexpr int horizontalPadding = 14;
constexpr int iconSpacing = 5;
const char* const symbolProperty = "pluffToolbarSymbol";

// Replaces the colour's own alpha; it does not multiply it.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Paints a button in its toolbar style in place of the widget style, and keeps it wide enough for
// its label.
class ButtonLook final : public QObject {
public:
    ButtonLook(QAbstractButton& button, bool prominent, bool capsule)
        : QObject(&button), m_prominent(prominent), m_capsule(capsule) {
        // Makes Qt repaint when the pointer enters or leaves; without it the hovered colours would
        // wait for some other repaint.
        button.setAttribute(Qt::WA_Hover);
        button.installEventFilter(this);
        fitLabel(button);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto& button = static_cast<QAbstractButton&>(*watched);
        switch (event->type()) {
        case QEvent::Paint:
            // Returning true keeps the button's own paintEvent from running and drawing over this.
            // The other events return false, so the button still handles them.
            paint(button);
            return true;
        case QEvent::FontChange:
        case QEvent::LayoutRequest:
            fitLabel(button);
            return false;
        default:
            return false;
        }
    }

private:
    // Only ever raises the minimum: a shorter title set directly keeps the old width, while
    // applyToolbarCaption sets the width exactly.
    void fitLabel(QAbstractButton& button) const {
        const int width = toolbarButtonWidth(button);
        if (button.minimumWidth() < width) button.setMinimumWidth(width);
    }

    void paint(QAbstractButton& button) const {
        QPainter painter(&button);
        painter.setRenderHint(QPainter::Antialiasing);
        ToolbarButtonState state = ToolbarButtonState::normal;
        // The order decides: a pressed button is usually under the mouse as well, so pressed is
        // tested before hovered, and disabled wins over both.
        if (!button.isEnabled()) state = ToolbarButtonState::disabled;
        else if (button.isDown()) state = ToolbarButtonState::pressed;
        else if (button.underMouse()) state = ToolbarButtonState::hovered;
        const ToolbarButtonColors colors = toolbarButtonColors(button.palette(), m_prominent, state);
        // Half a pixel inwards, so that the 1-wide border lies on whole pixels and is not cut at
        // the widget's edge. A 28-high button gets a 27-high frame and thus a capsule radius of
        // 13.5.
        const QRectF frame = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = m_capsule ? frame.height() / 2 : roundedRectRadius;
        painter.setPen(colors.border.alpha() > 0 ? QPen(colors.border, 1) : Qt::NoPen);
        painter.setBrush(colors.fill);
        painter.drawRoundedRect(frame, radius, radius);
        if (button.hasFocus() && button.focusPolicy() != Qt::NoFocus) {
            QColor ring = button.palette().color(QPalette::Highlight);
            ring.setAlphaF(0.5);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            // One further in with a radius one smaller, which keeps the ring's corners parallel to
            // the frame's.
            painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }

        const QFontMetrics metrics = button.fontMetrics();
        const bool hasIcon = !button.icon().isNull();
        const QSize iconSize = button.iconSize();
        const int textWidth = metrics.horizontalAdvance(button.text());
        const int contentWidth = textWidth + (hasIcon ? iconSize.width() + iconSpacing : 0);
        int x = (button.width() - contentWidth) / 2;
        if (hasIcon) {
            const QRect iconRect(x, (button.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
            // A named symbol is rendered in the state's text colour; an icon set by other means
            // keeps its own colours and uses its disabled variant.
            const QByteArray symbol = button.property(symbolProperty).toByteArray();
            const QPixmap pixmap =
                symbol.isEmpty() ? button.icon().pixmap(iconSize, button.devicePixelRatioF(),
                                                        button.isEnabled() ? QIcon::Normal : QIcon::Disabled)
                                 : symbolPixmap(symbol.toStdString(), iconSize, colors.text, button.devicePixelRatioF());
            painter.drawPixmap(iconRect, pixmap);
            x += iconSize.width() + iconSpacing;
        }
        painter.setPen(colors.text);
        painter.setFont(button.font());
        // The label starts at x and runs to the button's right edge; the bound at 0 covers a
        // button too narrow for its symbol.
        painter.drawText(QRect(x, 0, std::max(0, button.width() - x), button.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, button.text());
    }

    bool m_prominent;
    bool m_capsule;
};

// Applying a style again must replace the old look: filters would otherwise pile up on the button,
// each still reacting to font changes.
void replaceLook(QAbstractButton& button, bool prominent, bool capsule) {
    for (auto* old : button.findChildren<ButtonLook*>(Qt::FindDirectChildrenOnly)) {
        button.removeEventFilter(old);
        delete old;
    }
    new ButtonLook(button, prominent, capsule);
}

} // namespace

// A 60-wide title with a 14-wide symbol needs 60 + 14 + 5 + 28 = 107; without a symbol, 88.
int toolbarButtonWidth(const QAbstractButton& button) {
    int width = button.fontMetrics().horizontalAdvance(button.text());
    if (!button.icon().isNull()) width += button.iconSize().width() + iconSpacing;
    return width + 2 * horizontalPadding;
}

ToolbarButtonColors toolbarButtonColors(const QPalette& palette, bool prominent, ToolbarButtonState state) {
    const bool dark = isDarkPalette(palette);
    // Read from the active group, so the colours stay the same when the window loses focus.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    if (state == ToolbarButtonState::disabled) {
        // A faint fill of the text colour with the text at about half strength: legible on light
        // and dark windows alike.
        return {withAlpha(text, dark ? 0.12 : 0.07), withAlpha(text, dark ? 0.55 : 0.45), Qt::transparent};
    }
    if (prominent) {
        const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        QColor fill = accent;
        if (state == ToolbarButtonState::hovered) fill = accent.lighter(108);
        if (state == ToolbarButtonState::pressed) fill = accent.darker(115);
        return {fill, palette.color(QPalette::Active, QPalette::HighlightedText), Qt::transparent};
    }
    // On a dark palette the fill's alpha goes from 0.1 to 0.16 hovered and 0.22 pressed; on a
    // light one from 0.05 to 0.08 and 0.11.
    const double strength = state == ToolbarButtonState::pressed ? 2.2 : state == ToolbarButtonState::hovered ? 1.6 : 1;
    return {withAlpha(text, (dark ? 0.1 : 0.05) * strength), palette.color(QPalette::Active, QPalette::ButtonText),
            withAlpha(text, dark ? 0.18 : 0.15)};
}

void applyToolbarGlassStyle(QAbstractButton& button, bool prominent) { replaceLook(button, prominent, true); }

void applyProminentButtonStyle(QAbstractButton& button) { replaceLook(button, true, false); }

void applyToolbarCaption(QAbstractButton& button, const QString& title, const char* systemImage, bool bold) {
    button.setText(title);
    button.setIcon(symbolIcon(systemImage));
    button.setIconSize(QSize(14, 14));
    QFont font = button.font();
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    button.setFont(font);
    QSizePolicy policy = button.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Fixed);
    button.setSizePolicy(policy);
    button.setProperty(symbolProperty, QByteArray(systemImage));
    // Measured last, since title, symbol size and font weight all change the width.
    button.setMinimumWidth(toolbarButtonWidth(button));
}

// Sets size only and keeps the weight, as applyToolbarCaption sets weight and keeps size, so
// neither undoes the other's font change.
void applyToolbarLargeControlSize(QWidget& control) {
    QFont font = control.font();
    font.setPixelSize(13);
    control.setFont(font);
    control.setMinimumHeight(toolbarLargeControlHeight);
}

} // namespace pluff
