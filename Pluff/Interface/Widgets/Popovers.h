#pragma once
// Where a popover opens: hanging from the control that opened it, `gap` pixels below it, or
// standing above it when the screen has no room below; then moved sideways (and, when it is
// taller than the room on either side, up or down) so that it lies inside the available area of
// the control's screen, the panels and docks left out. A popover larger than that area is shrunk
// to it. Global coordinates, device-independent pixels. Main thread.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pluff {

enum class PopoverAlignment {
    centred, // its middle under the control's middle
    leading, // its left edge under the control's left edge
};

// Pure: the top-left corner of a popover of `size` opened from `control` in `available`.
QPoint popoverPosition(QSize size, const QRect& control, const QRect& available,
                       PopoverAlignment alignment = PopoverAlignment::centred, int gap = 4);

// Lays the popover out at its size hint, places it for `control` and shows it.
void showPopover(QWidget& popover, const QWidget& control, PopoverAlignment alignment = PopoverAlignment::centred,
                 int gap = 4);

} // namespace pluff
