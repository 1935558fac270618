#pragma once
// The application's own artwork: its accent colour, its icon and the maker's logo.
//
// - accentColor(): the warm orange of the About glow, the Welcome window's button and symbols,
//   and the logo.
// - applicationIconImage(): the application icon (":/icons/…svg") drawn at `pixels` square,
//   premultiplied ARGB in sRGB.
// - makerLogoPixmap(): the maker's logo (":/about/OrvaneLogo.svg") `width` wide at its own
//   proportions, drawn in one colour, for a screen of the given pixel ratio.
//
// Main thread.

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace pluff {

QColor accentColor();
QImage applicationIconImage(int pixels);
QPixmap makerLogoPixmap(int width, const QColor& color, qreal devicePixelRatio);

} // namespace pluff
