#include "Pluff/Unsplash/Widgets/UnsplashMenuButton.h"

#include "Pluff/Interface/Widgets/Symbols.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

constexpr double sidePadding = 8;
constexpr double iconGap = 6;
constexpr double chevronGap = 5;

} // namespace

UnsplashMenuButton::UnsplashMenuButton(const QString& label, QWidget* parent) : QToolButton(parent) {
    setText(label);
    setToolTip(label);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setIconSize(QSize(iconSide, iconSide));
    setMenu(new QMenu(this));
    setAttribute(Qt::WA_Hover);
}

QSize UnsplashMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double width = sidePadding + iconSide + iconGap + metrics.horizontalAdvance(text()) + chevronGap + chevronSide +
                         sidePadding;
    return QSize(int(std::ceil(width)), std::max(28, int(std::ceil(metrics.height())) + 12));
}

QRectF UnsplashMenuButton::iconRect() const {
    return QRectF(sidePadding, (height() - iconSide) / 2.0, iconSide, iconSide);
}

QRectF UnsplashMenuButton::labelRect() const {
    const QFontMetricsF metrics(font());
    const double left = iconRect().right() + iconGap;
    return QRectF(left, (height() - metrics.height()) / 2.0, metrics.horizontalAdvance(text()), metrics.height());
}

QRectF UnsplashMenuButton::chevronRect() const {
    return QRectF(labelRect().right() + chevronGap, (height() - chevronSide) / 2.0, chevronSide, chevronSide);
}

void UnsplashMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool open = isDown() || (menu() && menu()->isVisible());
    if (isEnabled() && (underMouse() || open)) {
        QColor ground = palette().color(QPalette::WindowText);
        ground.setAlphaF(open ? 0.14f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor ink = palette().color(group, QPalette::ButtonText);
    if (!icon().isNull())
        icon().paint(&painter, iconRect().toRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setPen(ink);
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    const QRectF chevron = chevronRect();
    painter.drawPixmap(chevron.topLeft(), symbolPixmap("chevron.down", chevron.size().toSize(), ink, devicePixelRatioF()));
}

} // namespace pluff
