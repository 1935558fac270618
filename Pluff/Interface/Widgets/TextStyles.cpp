/*
 * Derives fonts and dimmed text colours from the application's font and a given palette, afresh at
 * each call, so results already handed out do not follow later changes.
 */
#include "Pluff/Interface/Widgets/TextStyles.h"

#include <QApplication>

namespace pluff {

QFont textStyleFont(TextStyle style) {
    QFont font = QApplication::font();
    int pixels = 13;
    switch (style) {
    case TextStyle::title1: pixels = 22; break;
    case TextStyle::title2: pixels = 17; break;
    case TextStyle::title3: pixels = 15; break;
    case TextStyle::headline: pixels = 13; font.setBold(true); break;
    case TextStyle::body: pixels = 13; break;
    case TextStyle::callout: pixels = 12; break;
    case TextStyle::caption: pixels = 10; break;
    }
    // Replaces the application font's own size; its family and other traits stay.
    font.setPixelSize(pixels);
    return font;
}

QColor secondaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // Sets the alpha outright, so any transparency in the palette's colour is replaced, not
    // multiplied.
    color.setAlphaF(0.55f);
    return color;
}

QColor tertiaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.3f);
    return color;
}

} // namespace pluff
