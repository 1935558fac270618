#pragma once
// Text from outside (file, pack and effect names, a server's replies and errors) as the windows
// show it: always as the plain text it is, never as markup, without the characters that hide what
// it says, and never wider than a window.
//
// - Every function drops the control characters and bidirectional controls that no text from
//   outside keeps (isHiddenControl, DescriptionText.h).
// - A line is the text on one line: white space and line breaks become single spaces. A name is
//   such a line of at most 80 characters: a longer one keeps its start and end around "…" (a label
//   that shortens a line to its own width takes the line).
// - A message keeps its lines, at most 2000 characters (a longer one is cut and ends in "…"), and a
//   run of more than 30 characters without a space may break anywhere, so it wraps.
// - Menus and buttons read "&" as the mark of a keyboard mnemonic; their texts say it as "&&".
// - Labels, alerts and tooltips given such text through these show it as plain text and wrap it.
// Characters count as the user sees them (grapheme clusters). Main thread.

#include <QString>

class QLabel;
class QMessageBox;

namespace pluff {

inline constexpr int shownNameMaxLength = 80;
inline constexpr int shownMessageMaxLength = 2000;

QString shownText(const QString& text);
QString shownLine(const QString& text);
QString shownName(const QString& name);
QString shownMessage(const QString& text);
// A menu item's or button's text that says its "&" (a name, or a label such as "Date & Time"):
// the text as `shownName` gives it, its "&" shown as itself rather than taken as a mnemonic.
QString shownMenuText(const QString& text);

// The label shows the message as plain text.
void setShownText(QLabel& label, const QString& text);
// The alert's text and informative text, shown as plain, wrapping messages.
void setAlertTexts(QMessageBox& box, const QString& text, const QString& informative = {});
// A tooltip that shows the message as it is, wrapping a long one (empty for an empty text).
QString shownToolTip(const QString& text);

} // namespace pluff
