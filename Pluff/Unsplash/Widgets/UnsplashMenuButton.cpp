/*
 * Draws a tool button entirely by itself, so the style adds no menu arrow, frame or label. The
 * menu is created empty and owned by the button; whoever makes the button fills it through menu().
 */
#include "Pluff/Unsplash/Widgets/UnsplashMenuButton.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>


namespace pluff {

namespace {

constexpr int side = 28; // the button, square

} // namespace

UnsplashMenuButton::UnsplashMenuButton(const QString& label, QWidget* parent) : QToolButton(parent) {
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setIconSize(QSize(iconSide, iconSide));
    setMenu(new QMenu(this));
    // Has Qt repaint the button when the pointer enters or leaves, which the ground's underMouse()
    // check relies on.
    setAttribute(Qt::WA_Hover);
}

QSize UnsplashMenuButton::sizeHint() const { return QSize(side, side); }

QRectF UnsplashMenuButton::iconRect() const {
    // In the 28-wide button the 16-wide picture starts at 6.
    return QRectF((width() - iconSide) / 2.0, (height() - iconSide) / 2.0, iconSide, iconSide);
}

void UnsplashMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The menu's visibility counts too, so the ground stays while the pointer is away in the open
    // menu.
    const bool open = isDown() || (menu() && menu()->isVisible());
    if (isEnabled() && (underMouse() || open)) {
        QColor ground = palette().color(QPalette::WindowText);
        ground.setAlphaF(open ? 0.14f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (!icon().isNull())
        icon().paint(&painter, iconRect().toRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace pluff
