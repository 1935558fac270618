#pragma once
// Symbols: the small monochrome pictures of buttons, tabs and section headers, named as the rest
// of the application names them ("folder", "slider.horizontal.3", "xmark.circle.fill", …). Each
// name in the table is drawn by one bundled SVG (":/symbols/<name>.svg", 24 × 24, black on
// transparent); a symbol takes the colour of the text around it, so it follows the palette.
//
// Adding a symbol: draw Resources/Symbols/<name>.svg on the same grid, list it in
// Resources/CMakeLists.txt and in the table of Symbols.cpp.
//
// Main thread (pixmaps are drawn with the GUI's painter).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <string_view>
#include <vector>

namespace pluff {

// Every name of the table, in table order.
const std::vector<std::string_view>& symbolNames();
bool hasSymbol(std::string_view name);

// The symbol as an icon drawn at any size: in the palette's window-text colour, its disabled
// colour when disabled, and the highlighted-text colour when selected; the palette is read when
// the icon is drawn. A name outside the table gives a null icon.
QIcon symbolIcon(std::string_view name);
// The symbol in one colour at `size` device-independent pixels for a screen of the given pixel
// ratio; a null pixmap for a name outside the table or an empty size.
QPixmap symbolPixmap(std::string_view name, QSize size, const QColor& color, qreal devicePixelRatio = 1);

} // namespace pluff
