#pragma once
// The text styles of the secondary windows (About, Acknowledgements, Welcome): the system font at
// fixed pixel sizes, so a window lays out the same under every desktop font setting.
//
//   title1 22, title2 17, title3 15, headline 13 bold, body 13, callout 12, caption 10
//
// secondaryTextColor() and tertiaryTextColor() are the window text of a palette at 0.55 and 0.3
// opacity. Main thread.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace pluff {

enum class TextStyle { title1, title2, title3, headline, body, callout, caption };

QFont textStyleFont(TextStyle style);
QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);

} // namespace pluff
