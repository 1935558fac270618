/*
 * Works out a popover's top-left corner from the control's global rectangle and the screen's free
 * area, then moves and shows the widget there. showPopover settles the size before placing,
 * because the placement depends on it; popoverPosition works on plain rectangles and touches no
 * widget.
 */
#include "Pluff/Interface/Widgets/Popovers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pluff {

QPoint popoverPosition(QSize size, const QRect& control, const QRect& available, PopoverAlignment alignment, int gap) {
    // QRect's edges are inclusive, hence the + 1: a control at 100 and 50 wide has its centre at
    // 124, so an 80-wide popover starts at 125 - 40 = 85.
    int x = alignment == PopoverAlignment::centred ? control.center().x() + 1 - size.width() / 2 : control.left();
    int y = control.bottom() + 1 + gap;
    if (available.isEmpty()) return {x, y};
    const int roomBelow = available.bottom() + 1 - y;
    const int roomAbove = control.top() - gap - available.top();
    // Above when it does not fit below and there is more room above.
    if (size.height() > roomBelow && roomAbove > roomBelow) y = control.top() - gap - size.height();
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not allow.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

void showPopover(QWidget& popover, const QWidget& control, PopoverAlignment alignment, int gap) {
    popover.adjustSize();
    const QRect anchor(control.mapToGlobal(QPoint(0, 0)), control.size());
    const QScreen* screen = control.screen() ? control.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (!available.isEmpty()) {
        const QSize fitted = popover.size().boundedTo(available.size());
        if (fitted != popover.size()) popover.resize(fitted);
    }
    popover.move(popoverPosition(popover.size(), anchor, available, alignment, gap));
    popover.show();
}

} // namespace pluff
