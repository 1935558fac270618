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

namespace pluff::showcaseparts {

QString qt(const std::string& text);

QLabel* headline(const QString& text, QWidget* parent = nullptr);

// A pack's, filter's or photo's name (ShownText.h): plain text on one line, shortened in the middle
// where its row has no room for it, whole in its tooltip; in the headline's type with `isHeadline`.
QLabel* nameLabel(const std::string& name, bool isHeadline = false, QWidget* parent = nullptr);

// Plain text in the secondary colour, wrapping.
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

// The AI copy of a filter row or a pack card: at the end of its heading "Edited", a busy
// indicator while the copywriter works and "Regenerate"; below the heading the description editor
// (tab moves the focus on) and a red line for the copywriter's error.
struct CopyEditor {
    QLabel* edited = nullptr;
    QWidget* busy = nullptr;
    QPushButton* regenerate = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* error = nullptr;

    // Ends `heading` with the controls, then adds the heading, the editor of `height` points and
    // the error line to `column`.
    static CopyEditor add(QHBoxLayout* heading, QVBoxLayout* column, int height);
    // The copy's state: edited by hand, being written, whether it may be written again, its error
    // (none shows no line). The text is left to the caller.
    void show(bool isEdited, bool isBusy, bool canRegenerate, const std::string* error) const;
};

int wordCount(const QString& text);

// An effect's icon filling a square of `side` points, its corners rounded; null without an icon.
QPixmap effectIcon(const Effect& effect, int side);

QString countText(std::size_t n, const char* noun);

} // namespace pluff::showcaseparts
