#pragma once
// What the showcase window's views share: text styles, rows and columns, the copy heading's
// controls, field updates that never replace text being typed, and effect icons. Main thread.

#include "Pluff/Effects/Effect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <string>
#include <tuple>

namespace pluff::showcaseparts {

QString qt(const std::string& text);

QLabel* headline(const QString& text, QWidget* parent = nullptr);

QLabel* caption(const QString& text = {}, QWidget* parent = nullptr);

// A caption in a colour of its own, drawn at full strength (a style sheet's colour reaches the
// placeholder role of a secondary caption only half transparent).
QLabel* colouredCaption(const QString& text, const char* colour, QWidget* parent = nullptr);

QLabel* redCaption(QWidget* parent = nullptr);

QHBoxLayout* row(QWidget* parent = nullptr, int spacing = -1);

QVBoxLayout* column(QWidget* parent = nullptr, int spacing = 14);

void clear(QLayout* layout);

void setTextUnlessEditing(QLineEdit* field, const QString& text);

void setTextUnlessEditing(QPlainTextEdit* editor, const QString& text);

QPlainTextEdit* descriptionEditor(int height);

// The end of a copy heading: "Edited", a busy indicator while the copywriter works, "Regenerate".
std::tuple<QLabel*, QWidget*, QPushButton*> addCopyControls(QHBoxLayout* heading);

int wordCount(const QString& text);

// An effect's icon filling a square of `side` points, its corners rounded; null without an icon.
QPixmap effectIcon(const Effect& effect, int side);

QString countText(std::size_t n, const char* noun);

} // namespace pluff::showcaseparts
