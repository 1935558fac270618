/*
 * Edits a template as one line in which tokens appear as tags. In the document a tag is one object
 * character whose format holds the token; templateText() turns the document back into a string and
 * insertConverted() goes the other way. User changes arrive in userChanged(), which restores the
 * line format, reports the text and converts typed tokens, while m_editing marks changes the view
 * makes itself. The field around the view draws the frame and supplies the variable names, and the
 * controller lets outside code focus the view or insert a token.
 */
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"

#include "Pluff/Inspector/TagTitles.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Naming/NameTemplate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <limits>

namespace pluff {

namespace {

constexpr int tagObjectType = QTextFormat::UserObject + 1;
constexpr int tokenProperty = QTextFormat::UserProperty + 1;
// Each tag takes exactly one of these, so a tag counts as one position in the document however
// long its token is.
constexpr QChar objectCharacter(0xFFFC);

// Tags are centred on the field, leaving 5 (template fields) or 3 (text fields) above and below.
struct Metrics {
    int height;
    int insetX;
    int tagHeight;
};

Metrics metricsOf(RenameTokenFieldKind kind) {
    return kind == RenameTokenFieldKind::templateText ? Metrics{32, 6, 22} : Metrics{24, 6, 18};
}

// Measuring and drawing both use this font. A different font in either would put labels off centre
// and make tags too wide or too narrow.
QFont renameTokenFont() {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

// Where the middle of the text lies above its baseline: the middle of the font's ascent and
// descent. Text, tags and labels are all centred on it.
qreal textMiddleAboveBaseline() {
    // With an ascent of 11 and a descent of 3 the middle lies (11 − 3) / 2 = 4 above the baseline.
    const QFontMetricsF metrics(renameTokenFont());
    return (metrics.ascent() - metrics.descent()) / 2;
}

// The line's height is fixed at the tag height so that its baseline stays where it is whether or
// not the line holds tags (a tag would otherwise push the text down by the difference of their
// ascents). Answers how far below the top of such a line the document puts its baseline.
qreal fixedLineBaseline(qreal lineHeight) {
    // Measured on a scratch document with the same font and line format, so that the result
    // follows the layout's own rules and not a formula repeated here. The "x" gives the line some
    // text to lay out.
    QTextDocument scratch;
    scratch.setDocumentMargin(0);
    scratch.setDefaultFont(renameTokenFont());
    QTextCursor cursor(&scratch);
    QTextBlockFormat block;
    block.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(block);
    cursor.insertText(QStringLiteral("x"));
    scratch.documentLayout()->documentSize();   // lays it out
    const QTextBlock first = scratch.firstBlock();
    const QTextLine line = first.layout()->lineAt(0);
    return first.layout()->position().y() + line.y() + line.ascent();
}

// The height of a tag's box in the text layout. The layout centres a box on a quarter of the
// x-height above the baseline, lower than the middle of the text where the tag is drawn; the box
// is made that much taller so that it holds the drawn tag (all but its clear 1-point rim), as
// the layout clips to its lines' boxes while it draws a selection.
qreal tagBoxHeight(int tagHeight) {
    // `lower` is the distance between the two centres. A box centred that much too low must grow
    // by twice the distance to reach the tag's top, less 2 for the clear rims: a `lower` of 2.3
    // and a tag of 22 give 22 + ceil(2.6) = 25. The result is never below the tag height.
    const qreal lower = textMiddleAboveBaseline() - QFontMetrics(renameTokenFont()).xHeight() / 4.0;
    return tagHeight + std::max(0.0, std::ceil(2 * lower - 2));
}

// The baseline of the line holding the character, in document coordinates.
qreal baselineAt(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
    // Without a valid line, as before a layout, the answer is 0.
    if (!line.isValid()) return 0;
    return layout->position().y() + line.y() + line.ascent();
}

QString missingVariableToolTip() { return QCoreApplication::translate("tag", "Missing variable"); }

struct TokenSpan {
    int start = 0;   // UTF-16 positions
    int length = 0;
    QString token;   // the token a tag keeps
};

// The kind's tokens in `text`, in order.
std::vector<TokenSpan> tokenSpans(const QString& text, RenameTokenFieldKind kind) {
    // The matchers work on UTF-8 and the document on UTF-16, so byte offsets have to be
    // translated. In "é{{year}}" the token starts at byte 2, as "é" takes two bytes, but at UTF-16
    // position 1; without the table the tag would replace the wrong characters.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::vector<int> position(bytes.size() + 1, 0);   // UTF-16 position of each byte offset
    int at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        position[i] = at;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes do not advance the position. A lead byte from 0xF0 starts a four-byte
        // sequence, which is a surrogate pair in UTF-16 and so counts 2.
        if ((byte & 0xC0) != 0x80) at += byte >= 0xF0 ? 2 : 1;
    }
    // The extra entry serves a match that reaches the end of the text, whose end offset equals the
    // size.
    position[bytes.size()] = at;
    auto span = [&](std::size_t offset, std::size_t length, const QString& token) {
        const int start = position[offset];
        return TokenSpan{start, position[offset + length] - start, token};
    };
    std::vector<TokenSpan> spans;
    if (kind == RenameTokenFieldKind::templateText) {
        for (const auto& match : NameTemplate::tokenMatches(bytes))
            spans.push_back(span(match.offset, match.length, QString::fromStdString(match.text)));
    } else {
        for (const auto& match : NameTemplate::textTagMatches(bytes)) {
            const std::string_view matched = bytes.substr(match.offset, match.length);
            // Text fields keep the canonical spelling of a tag, while the span still covers the
            // characters as they were typed.
            spans.push_back(span(match.offset, match.length,
                                 QString::fromStdString(NameTemplate::canonicalTextTag(matched))));
        }
    }
    return spans;
}

QTextCharFormat plainFormat() {
    QTextCharFormat format;
    format.setFont(renameTokenFont());
    return format;
}

QTextCharFormat tagFormat(const QString& token) {
    QTextCharFormat format = plainFormat();
    format.setObjectType(tagObjectType);
    format.setProperty(tokenProperty, token);
    // Middle alignment is what makes the layout centre the box near the x-height, the case
    // tagBoxHeight() allows for.
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return format;
}

// Keeps inserted text in the single line: a line break passed to the document would start a new
// block. Each break character becomes a space of its own, so "a\r\nb" turns into "a", two spaces
// and "b".
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return text;
}

} // namespace

RenameTokenTextView::RenameTokenTextView(RenameTokenFieldKind kind, QWidget* parent)
    : QTextEdit(parent), m_kind(kind) {
    const Metrics metrics = metricsOf(kind);
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setTabChangesFocus(true);
    setFixedHeight(metrics.height);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Solves for the top margin that puts the middle of the text at half the height: margin +
    // baseline − middle = height / 2. In a field 32 high, with a middle of 4 and a baseline of 16,
    // the margin is 16 + 4 − 16 = 4.
    m_lineTop = std::max(0.0, metrics.height / 2.0 + textMiddleAboveBaseline() - fixedLineBaseline(metrics.tagHeight));
    document()->setDefaultFont(renameTokenFont());
    applyInsets();
    // The formatting of the empty document is not something the user should be able to undo.
    document()->clearUndoRedoStacks();
    // Makes the layout call intrinsicSize() and drawObject() for tags; without the handler they
    // would have no size and no picture.
    document()->documentLayout()->registerHandler(tagObjectType, this);
    setCurrentCharFormat(plainFormat());
    setAccessibleDescription(tr("Type text or add filename tags with the Add Tag button."));
    // Connected after the set-up above, so that it does not count as an edit.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_editing) userChanged();
    });
}

void RenameTokenTextView::applyInsets() {
    // Clearing the document forgets its frame and block formats; they are set again after every
    // change. The one line is as high as a tag and placed so that the middle of its text (and so
    // of its tags) is the middle of the field.
    const Metrics metrics = metricsOf(m_kind);
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    const QTextBlockFormat first = document()->firstBlock().blockFormat();
    // This runs after each user change, and mostly both formats are still in place; the document
    // is then left untouched.
    if (root.topMargin() == m_lineTop && root.leftMargin() == metrics.insetX &&
        first.lineHeightType() == QTextBlockFormat::FixedHeight && first.lineHeight() == metrics.tagHeight)
        return;
    // The format changes below can raise textChanged, which would lead back here through
    // userChanged(). The old value is put back instead of false because showTemplate() calls this
    // with the flag already set.
    const bool editing = m_editing;
    m_editing = true;
    document()->setDocumentMargin(0);
    root.setLeftMargin(metrics.insetX);
    root.setRightMargin(metrics.insetX);
    root.setTopMargin(m_lineTop);
    // The document ends with the tags, so that a selection (clipped to it) covers them exactly.
    root.setBottomMargin(std::max(0.0, (metrics.height - metrics.tagHeight) / 2.0 - m_lineTop));
    // With a top margin of 4 in a field 32 high the bottom margin is 5 − 4 = 1, so the document
    // ends at 4 + 22 + 1 = 27, the lower edge of a centred tag.
    document()->rootFrame()->setFrameFormat(root);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat line;
    line.setLineHeight(metrics.tagHeight, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(line);
    m_editing = editing;
}

// The form in which texts are compared and inserted. In text fields just the object characters go:
// one in outside text would otherwise sit in the document looking like a tag's character but
// without a token.
QString RenameTokenTextView::canonicalText(const QString& text) const {
    if (m_kind == RenameTokenFieldKind::templateText)
        return QString::fromStdString(NameTemplate::normalizedTemplate(text.toStdString()));
    QString plain = text;
    plain.remove(objectCharacter);
    return plain;
}

// Turns the positions from `from` up to but not including `to` back into template text; a negative
// `to` means the end. Nothing is added between blocks, so the result has no line breaks from them.
QString RenameTokenTextView::templateText(int from, int to) const {
    QString text;
    const QTextBlock block = document()->firstBlock();
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), from);
            const int end = to < 0 ? fragment.position() + fragment.length()
                                   : std::min(fragment.position() + fragment.length(), to);
            if (start >= end) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == tagObjectType) {
                // Equal tags side by side have the same format and can form one fragment. The
                // token is therefore written once per character, or "{{year}}{{year}}" would lose
                // its second half.
                for (int i = start; i < end; ++i) text += format.property(tokenProperty).toString();
            } else {
                // Fragment positions count from the start of the document and mid() from the start
                // of the fragment. A fragment at 3 of length 5, asked for 4 to 6, gives mid(1, 2).
                QString piece = fragment.text().mid(start - fragment.position(), end - start);
                piece.remove(objectCharacter);
                text += piece;
            }
        }
    }
    return text;
}

// One entry per tag in document order, repeated for equal neighbours for the same reason as in
// templateText().
QStringList RenameTokenTextView::tagTokens() const {
    QStringList tokens;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == tagObjectType)
                for (int i = 0; i < it.fragment().length(); ++i)
                    tokens << it.fragment().charFormat().property(tokenProperty).toString();
    return tokens;
}

QString RenameTokenTextView::tagToken(int position) const {
    // characterCount() includes the final paragraph separator, so the last real character is at
    // characterCount() − 2. An empty answer means that no tag is at the position.
    if (position < 0 || position >= document()->characterCount() - 1) return {};
    QTextCursor cursor(document());
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();   // the format of the character before
    return format.objectType() == tagObjectType ? format.property(tokenProperty).toString() : QString();
}

void RenameTokenTextView::insertConverted(QTextCursor& cursor, const QString& text) {
    // The spans are searched in the canonical text, as their positions are used to cut it. For
    // "Photo {{year}}" the span starts at 6 with length 8: "Photo " goes in as text, one object
    // character follows, and `at` becomes 14, the end.
    const QString canonical = canonicalText(text);
    int at = 0;
    for (const TokenSpan& span : tokenSpans(canonical, m_kind)) {
        if (span.start > at) cursor.insertText(canonical.mid(at, span.start - at), plainFormat());
        cursor.insertText(QString(objectCharacter), tagFormat(span.token));
        at = span.start + span.length;
    }
    if (at < canonical.size()) cursor.insertText(canonical.mid(at), plainFormat());
    // Text inserted next would otherwise take over the tag's format and be read back as tags.
    cursor.setCharFormat(plainFormat());
}

void RenameTokenTextView::showTemplate(const QString& text) {
    // A listener that hands the reported text straight back ends up here. The document is not
    // rebuilt, so the caret and undo history survive, unless a typed token still has to become a
    // tag.
    if (canonicalText(text) == templateText()) {
        convertTypedTokens();
        return;
    }
    // With the focus the caret stays at its position as far as the new text reaches; without it
    // the largest int is cut down to the length below, which puts the caret at the end.
    const int caret = hasFocus() ? textCursor().selectionStart() : std::numeric_limits<int>::max();
    m_editing = true;
    document()->clear();
    QTextCursor cursor(document());
    insertConverted(cursor, text);
    // clear() has dropped the margins and the line height, so they are set again before the caret
    // is placed.
    applyInsets();
    const int length = document()->characterCount() - 1;
    cursor.setPosition(std::min(caret, length));
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
    document()->clearUndoRedoStacks();
    m_editing = false;
}

void RenameTokenTextView::insertTemplateText(const QString& text) {
    QTextCursor cursor = textCursor();
    // The edit block makes removing the selection and inserting the new text a single step for
    // undo.
    cursor.beginEditBlock();
    m_editing = true;
    cursor.removeSelectedText();
    insertConverted(cursor, oneLine(text));
    m_editing = false;
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
    userChanged();
}

void RenameTokenTextView::userChanged() {
    // Formats first, as deleting all the text may have reset them. The text is reported before
    // typed tokens are converted, so a listener that calls showTemplate() from the signal may
    // already do the conversion, and the last call then finds nothing.
    applyInsets();
    emit templateEdited(templateText());
    convertTypedTokens();
}

void RenameTokenTextView::convertTypedTokens() {
    // In the raw text a tag is one object character, so the positions of the spans are document
    // positions. Tokens already shown as tags are not found again, because their text is only in
    // the format.
    const QString raw = document()->toRawText();
    const std::vector<TokenSpan> spans = tokenSpans(raw, m_kind);
    if (spans.empty()) return;
    int caret = textCursor().selectionStart();
    m_editing = true;
    // From the last span to the first: replacing one shortens the text behind it, and the
    // positions of the earlier ones stay valid.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        QTextCursor cursor(document());
        cursor.setPosition(span->start);
        cursor.setPosition(span->start + span->length, QTextCursor::KeepAnchor);
        const QString matched = cursor.selectedText();
        cursor.removeSelectedText();
        insertConverted(cursor, matched);
        // A token shrinks to one character. With "{{year}}" typed at 2 to 10 and the caret at 10,
        // the caret moves to 10 − 8 + 1 = 3, just after the tag; a caret inside the token goes
        // there too.
        if (caret >= span->start + span->length) caret = caret - span->length + 1;
        else if (span->start < caret) caret = span->start + 1;
    }
    QTextCursor cursor(document());
    cursor.setPosition(std::min(caret, document()->characterCount() - 1));
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
    // Undoing a conversion would bring the typed token back, and userChanged() would convert it
    // again at once, so the history starts afresh.
    document()->clearUndoRedoStacks();
    m_editing = false;
}

void RenameTokenTextView::setVariableNames(const QSet<QString>& lowerCasedNames) {
    // The names affect just the look of the tags, so a repaint is enough, and an equal set needs
    // none.
    if (lowerCasedNames == m_variableNames) return;
    m_variableNames = lowerCasedNames;
    viewport()->update();
}

// A token that is not a variable has no name and is never missing. Names are compared in lower
// case, so setVariableNames() must be given lower-cased ones.
bool RenameTokenTextView::isMissingVariable(const QString& token) const {
    const auto name = NameTemplate::variableName(token.toStdString());
    return name && !m_variableNames.contains(QString::fromStdString(*name).toLower());
}

QColor RenameTokenTextView::tint() const { return palette().color(QPalette::Highlight); }

QSizeF RenameTokenTextView::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const QString title = tagTitle(format.property(tokenProperty).toString().toStdString());
    // Leaves at least 8 on either side of the label: a title 41.3 wide gives 42 + 16 = 58.
    // drawObject() uses this width and centres the label in it.
    const qreal width = std::ceil(QFontMetricsF(renameTokenFont()).horizontalAdvance(title)) + 16;
    return {width, tagBoxHeight(metricsOf(m_kind).tagHeight)};
}

void RenameTokenTextView::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                                     const QTextFormat& format) {
    const QString token = format.property(tokenProperty).toString();
    const std::string tokenText = token.toStdString();
    // The tag is centred on the middle of the text of its line, whatever its own box.
    const qreal baseline = baselineAt(*doc, position);
    const qreal tagHeight = metricsOf(m_kind).tagHeight;
    // Takes left and width from the box of the layout, but the vertical place from the baseline,
    // as the box is taller than the tag and centred lower.
    const QRectF cell(rect.left(), baseline - textMiddleAboveBaseline() - tagHeight / 2, rect.width(), tagHeight);
    const QRectF r = cell.adjusted(1, 1, -1, -1);
    const QColor tint = this->tint();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor labelColor = Qt::white;
    // Has to be tested before the next case: a missing variable has a name too and would be drawn
    // as an ordinary one.
    if (isMissingVariable(token)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 59, 48));
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    } else if (NameTemplate::variableName(tokenText)) {
        // The pen is 1 wide and centred on its path, so the path moves in by 0.5 to keep the line
        // within r. For a tag of 22, r is 20 high and the outline 19, with a radius of 9.5.
        const QRectF outline = r.adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(tint, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(outline, (r.height() - 1) / 2, (r.height() - 1) / 2);
        labelColor = tint;
    } else {
        painter->setPen(Qt::NoPen);
        // The token is normalised before the comparison, so another spelling that normalises to
        // the same text gets the gradient as well.
        if (NameTemplate::normalizedTemplate(tokenText) == "{{describe}}") {
            QLinearGradient gradient(r.topLeft(), r.topRight());
            gradient.setColorAt(0, QColor::fromRgbF(0.23f, 0.51f, 0.96f));
            gradient.setColorAt(1.0 / 3, QColor::fromRgbF(0.55f, 0.36f, 0.96f));
            gradient.setColorAt(2.0 / 3, QColor::fromRgbF(0.93f, 0.28f, 0.60f));
            gradient.setColorAt(1, QColor::fromRgbF(0.98f, 0.45f, 0.09f));
            painter->setBrush(gradient);
        } else {
            painter->setBrush(tint);
        }
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    // The label is centred in the tag, which puts it on the baseline of the text around it.
    const QFontMetricsF metrics(renameTokenFont());
    const QString title = tagTitle(tokenText);
    painter->setFont(renameTokenFont());
    painter->setPen(labelColor);
    painter->drawText(QPointF(cell.center().x() - metrics.horizontalAdvance(title) / 2, baseline), title);
    painter->restore();
}

void RenameTokenTextView::setPlaceholder(const QString& text) {
    if (text == m_placeholder) return;
    m_placeholder = text;
    viewport()->update();
}

void RenameTokenTextView::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    if (m_placeholder.isEmpty() || !document()->isEmpty()) return;
    // On the baseline that typed text would take.
    QPainter painter(viewport());
    painter.setFont(renameTokenFont());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The painter works in viewport coordinates and the baseline is in document coordinates, hence
    // the scroll offset.
    painter.drawText(QPointF(metricsOf(m_kind).insetX, baselineAt(*document(), 0)) - scroll, m_placeholder);
}

void RenameTokenTextView::keyPressEvent(QKeyEvent* event) {
    // Return ends the editing and does not add a line. Accepting the event keeps it from going on
    // to the parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Gives the document position of the tag under the point, or −1. ExactHit answers −1 away from the
// text, so neither test below applies there.
int RenameTokenTextView::tagAt(const QPoint& viewportPoint) const {
    const QPointF documentPoint = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
    if (position >= 0 && !tagToken(position).isEmpty()) return position;
    // hitTest answers the nearer edge of a character; the tag may lie just before it.
    if (position > 0 && !tagToken(position - 1).isEmpty()) {
        // QTextCursor takes a non-const document; the cursor here only measures and changes
        // nothing.
        const QTextCursor before(const_cast<QTextDocument*>(document()));
        QTextCursor cursor = before;
        cursor.setPosition(position - 1);
        const QRect start = cursorRect(cursor);
        cursor.setPosition(position);
        // The point must lie between the edges before and after the tag; otherwise a click on the
        // text just behind a tag would count as one on it.
        if (viewportPoint.x() >= start.left() && viewportPoint.x() < cursorRect(cursor).left()) return position - 1;
    }
    return -1;
}

void RenameTokenTextView::mousePressEvent(QMouseEvent* event) {
    const int tag = event->button() == Qt::LeftButton ? tagAt(event->position().toPoint()) : -1;
    QTextEdit::mousePressEvent(event);
    if (tag < 0) return;
    // A click selects the whole tag, so that the next key or insertion replaces it. This follows
    // the base class, which places the caret itself and would drop a selection made earlier.
    QTextCursor cursor(document());
    cursor.setPosition(tag);
    cursor.setPosition(tag + 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool RenameTokenTextView::canInsertFromMimeData(const QMimeData* source) const {
    return !isReadOnly() && (source->hasFormat(renameTemplateMimeType) || source->hasText());
}

void RenameTokenTextView::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly()) return;
    QString text;
    // The template format is preferred and plain text is the fallback. Both go through
    // insertTemplateText(), so tokens in pasted plain text become tags too.
    if (source->hasFormat(renameTemplateMimeType)) text = QString::fromUtf8(source->data(renameTemplateMimeType));
    else if (source->hasText()) text = source->text();
    else return;
    insertTemplateText(text);
}

// Writes the tokens behind the selected tags in both formats. The plain text lets other programs
// receive "{{year}}" and not an object character.
QMimeData* RenameTokenTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const QString text = templateText(cursor.selectionStart(), cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setData(renameTemplateMimeType, text.toUtf8());
    data->setText(text);
    return data;
}

void RenameTokenTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void RenameTokenTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void RenameTokenTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // The field's frame draws the background.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::Base) != Qt::transparent) {
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
    }
}

bool RenameTokenTextView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The event's position is relative to this widget, while tagAt() expects viewport
        // coordinates.
        const int tag = tagAt(viewport()->mapFrom(this, help->pos()));
        if (tag >= 0 && isMissingVariable(tagToken(tag))) {
            QToolTip::showText(help->globalPos(), missingVariableToolTip(), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QTextEdit::event(event);
}

// Controller

void RenameTokenEditorController::setTextView(RenameTokenTextView* view) {
    if (m_textView == view) return;
    if (m_textView) m_textView->removeEventFilter(this);
    m_textView = view;
    if (view) view->installEventFilter(this);
    if (m_wantsFocus) focus();
}

// With no view, or one that is not on screen yet, the wish is remembered in m_wantsFocus;
// setTextView() and the view's show event take it up again. Once served, it is cleared.
void RenameTokenEditorController::focus() {
    if (m_textView && m_textView->isVisible() && m_textView->window()->isVisible()) {
        m_wantsFocus = false;
        m_textView->activateWindow();
        m_textView->setFocus(Qt::OtherFocusReason);
        m_textView->selectAll();
    } else {
        m_wantsFocus = true;
    }
}

bool RenameTokenEditorController::insert(const QString& token) {
    RenameTokenTextView* view = m_textView;
    if (!view || view->isReadOnly() || !view->isEnabled()) return false;
    // Sets the focus directly and not through focus(), which selects everything: the insertion
    // replaces the selection, so the whole text would be lost. The answer is false if there is no
    // view or it cannot be edited.
    if (view->window()->isVisible()) view->setFocus(Qt::OtherFocusReason);
    view->insertTemplateText(token);
    return true;
}

// Waits for the next turn so that the showing can finish first. The wish is tested again there
// because another call may have served it in the meantime. The event itself is passed on.
bool RenameTokenEditorController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_textView && event->type() == QEvent::Show && m_wantsFocus)
        QTimer::singleShot(0, this, [this] {
            if (m_wantsFocus) focus();
        });
    return QObject::eventFilter(watched, event);
}

// Field

RenameTokenField::RenameTokenField(RenameTokenFieldKind kind, const QString& accessibilityLabel,
                                   const QString& placeholder, RenameTokenEditorController* controller,
                                   UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_defaults(defaults ? *defaults : UserDefaults::shared()),
      m_view(new RenameTokenTextView(kind, this)),
      m_controller(controller ? controller : new RenameTokenEditorController(this)) {
    setFixedHeight(metricsOf(kind).height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_view->setAccessibleName(accessibilityLabel);
    m_view->setPlaceholder(placeholder);
    m_view->viewport()->setCursor(Qt::IBeamCursor);
    connect(m_view, &RenameTokenTextView::templateEdited, this, &RenameTokenField::templateEdited);
    connect(m_view, &RenameTokenTextView::focusChanged, this, [this] { update(); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(CustomVariableStore::settingsKey)) refreshVariables();
    });
    m_controller->setTextView(m_view);
    refreshVariables();
}

void RenameTokenField::setTemplate(const QString& text) {
    m_view->showTemplate(text);
    refreshVariables();
    // Hands the view over again, so a controller shared by several fields works on the one whose
    // template was set last.
    m_controller->setTextView(m_view);
}

// `widget` must not be null. It becomes a child of the field and is raised above the view;
// resizeEvent() does not read its argument, so it can be called with null to place the widget now.
void RenameTokenField::setTrailingWidget(QWidget* widget) {
    m_trailing = widget;
    widget->setParent(this);
    widget->show();
    widget->raise();
    resizeEvent(nullptr);
}

void RenameTokenField::refreshVariables() {
    QSet<QString> names;
    // Lower case here matches the lookup in isMissingVariable(), which makes the names
    // case-insensitive.
    for (const auto& [name, value] : CustomVariableStore::variableValues(*m_defaults.settings()))
        names.insert(QString::fromStdString(name).toLower());
    m_view->setVariableNames(names);
}

QSize RenameTokenField::sizeHint() const { return {200, metricsOf(m_kind).height}; }

void RenameTokenField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by 1 so that the focus ring, a pen 2 wide centred on this edge, fits inside the
    // widget without being cut off.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 6, 6);
    if (m_view->hasFocus()) {
        QColor stroke = m_view->tint();
        stroke.setAlphaF(0.65f);
        painter.setPen(QPen(stroke, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, 6, 6);
    }
}

void RenameTokenField::resizeEvent(QResizeEvent*) {
    // 24 on the right stay free for the add-tag button.
    m_view->setGeometry(0, 0, std::max(0, width() - 24), height());
    if (m_trailing) {
        const QSize size = m_trailing->sizeHint();
        m_trailing->setGeometry(width() - 6 - size.width(), (height() - size.height()) / 2, size.width(),
                                size.height());
    }
}

void RenameTokenField::changeEvent(QEvent* event) {
    // Tags are painted in the palette's highlight colour, so they have to be drawn again when it
    // changes.
    if (event->type() == QEvent::PaletteChange) m_view->viewport()->update();
    QWidget::changeEvent(event);
}

} // namespace pluff
