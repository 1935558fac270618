#pragma once
// The one look of the main window's toolbar-like buttons.
//
// - applyToolbarGlassStyle: a capsule-shaped bordered button; prominent ones are filled with the
//   accent colour. There is no glass material here, so both kinds are the bordered styles.
// - applyProminentButtonStyle: the bordered prominent style with a rounded rectangle instead of
//   the capsule, for buttons outside the toolbar.
// - applyToolbarCaption: a symbol and a title 5 apart as the button's label, semibold when bold;
//   the button keeps its full title (never narrower than its label).
// - applyToolbarLargeControlSize: the large control size (28 high, 13-px text).
//
// The styled buttons are painted here from their palette at every paint, so they follow light and
// dark without being restyled, and a disabled button stays legible in both. Main thread.

#include <QColor>
#include <QString>

class QAbstractButton;
class QPalette;
class QWidget;

namespace pluff {

void applyToolbarGlassStyle(QAbstractButton& button, bool prominent);
void applyProminentButtonStyle(QAbstractButton& button);
void applyToolbarCaption(QAbstractButton& button, const QString& title, const char* systemImage, bool bold);
void applyToolbarLargeControlSize(QWidget& control);
// The width a styled button needs for its label: symbol, title and padding.
int toolbarButtonWidth(const QAbstractButton& button);
constexpr int toolbarLargeControlHeight = 28;

struct ToolbarButtonColors {
    QColor fill;   // drawn over the window colour
    QColor text;   // drawn over the fill
    QColor border; // transparent: none
};
enum class ToolbarButtonState { normal, hovered, pressed, disabled };
ToolbarButtonColors toolbarButtonColors(const QPalette& palette, bool prominent, ToolbarButtonState state);

} // namespace pluff
