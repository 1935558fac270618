#include "Pluff/Interface/Widgets/ShownText.h"

#include "PluffCore/Naming/DescriptionText.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTextDocument>
#include <QTextBoundaryFinder>

namespace pluff {

namespace {

constexpr int unbrokenRunLength = 30;
constexpr QChar breakOpportunity(0x200B); // zero-width space
const QString ellipsis(QChar(0x2026));

// The text's user-perceived characters, in order.
QStringList graphemes(const QString& text) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        pieces << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return pieces;
}

bool isSpace(const QString& grapheme) { return grapheme.size() == 1 && grapheme.front().isSpace(); }

} // namespace

QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        if (!isHiddenControl(c)) shown += QString::fromUcs4(&c, 1);
    return shown;
}

QString shownLine(const QString& text) { return shownText(text).simplified(); }

QString shownName(const QString& name) {
    const QString line = shownLine(name);
    const QStringList pieces = graphemes(line);
    if (pieces.size() <= shownNameMaxLength) return line;
    const int head = shownNameMaxLength / 2;
    const int tail = shownNameMaxLength - head - 1;
    return pieces.mid(0, head).join(QString()).trimmed() + ellipsis +
           pieces.mid(pieces.size() - tail).join(QString()).trimmed();
}

QString shownMenuText(const QString& text) { return shownName(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

QString shownMessage(const QString& text) {
    QStringList pieces = graphemes(shownText(text));
    const bool cut = pieces.size() > shownMessageMaxLength;
    if (cut) pieces = pieces.mid(0, shownMessageMaxLength - 1);
    QString shown;
    int run = 0;
    for (const QString& piece : pieces) {
        run = isSpace(piece) ? 0 : run + 1;
        if (run > unbrokenRunLength) {
            shown += breakOpportunity;
            run = 1;
        }
        shown += piece;
    }
    return cut ? shown.trimmed() + ellipsis : shown;
}

void setShownText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(shownMessage(text));
}

void setAlertTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(shownMessage(text));
    box.setInformativeText(shownMessage(informative));
    // The box's own labels: the informative one keeps reading markup, and plain text would not wrap.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
        }
}

QString shownToolTip(const QString& text) {
    const QString shown = shownMessage(text);
    // A tooltip reads markup in what looks like it, and wraps only what it reads as markup: such a
    // text, and a long one, goes as escaped text in a paragraph that keeps its lines.
    if (!Qt::mightBeRichText(shown) && shown.size() <= shownNameMaxLength && !shown.contains(QLatin1Char('\n')))
        return shown;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(shown.toHtmlEscaped());
}

} // namespace pluff
