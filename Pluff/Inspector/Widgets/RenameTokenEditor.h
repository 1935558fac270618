#pragma once
// The token editor: the one-line field in which templates are written. Ordinary text is typed as
// usual; every complete token in it ("{{date}}", "{{var:Client}}") becomes a tag, a capsule that
// behaves as one character. What the field reports is always plain template text, each tag
// written back as its token.
//
// - RenameTokenFieldKind: `templateText` fields hold file-name and folder templates (tokens of
//   NameTemplate::tokenMatches, shown in canonical form: "{date}" → "{{date}}", "{{content}}" →
//   "{{describe}}"); `plainText` fields hold free text with text tags (date and variable tags in
//   canonical form, NameTemplate::canonicalTextTag).
// - RenameTokenTextView: a QTextEdit that never wraps or scrolls visibly. A tag is U+FFFC carrying
//   its token in its character format, drawn by the view itself (QTextObjectInterface): filled
//   with the tint, the describe tag with a four-colour gradient, a variable tag outlined in the
//   tint, or red with the tooltip "Missing variable" while no custom variable has its name (any
//   letter case). A typed token becomes a tag once complete; inserted, pasted and dropped text is
//   put on one line (every line break becomes a space) and its tokens become tags at once. Copy,
//   cut and drag write the template text under "application/x-pluff-rename-template" and
//   text/plain. Return ends editing; Tab and Shift+Tab move the focus. A click on a tag selects
//   it. The undo history is the field's own and is emptied whenever the field makes tags or
//   shows new text.
// - RenameTokenEditorController: lets an owner reach its field's text view (to focus it or
//   insert text); a focus asked for before the view is in a window happens once it is shown.
// - RenameTokenField: the field's frame (a faint rounded fill, an accent stroke while focused)
//   with the text view and room for an add-tag button laid over its trailing end.
//
// Main thread only.

#include <QPointer>
#include <QSet>
#include <QTextEdit>
#include <QTextObjectInterface>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace pluff {

class UserDefaults;

enum class RenameTokenFieldKind : uint8_t { templateText = 0, plainText = 1 };

inline constexpr const char* renameTemplateMimeType = "application/x-pluff-rename-template";

class RenameTokenTextView : public QTextEdit, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit RenameTokenTextView(RenameTokenFieldKind kind = RenameTokenFieldKind::templateText,
                                 QWidget* parent = nullptr);

    RenameTokenFieldKind kind() const { return m_kind; }
    // The text's canonical form for this kind (see above).
    QString canonicalText(const QString& text) const;

    // The template text of the characters [from, to) (all of them by default).
    QString templateText(int from = 0, int to = -1) const;
    // The tokens of the tags, in text order.
    QStringList tagTokens() const;
    // The token of the tag at the character position, empty when there is none.
    QString tagToken(int position) const;

    // Shows the text unless the field shows it already (then only typed tokens become tags). New
    // text keeps the caret where it was when the field has the focus, else puts it at the end.
    void showTemplate(const QString& text);
    // Inserts text over the selection as a user edit (tokens become tags, lines one line).
    void insertTemplateText(const QString& text);

    // The lower-cased names of the custom variables that exist.
    void setVariableNames(const QSet<QString>& lowerCasedNames);
    bool isMissingVariable(const QString& token) const;

    QColor tint() const;
    // Shown, in the placeholder colour where the text would begin, while the field is empty.
    void setPlaceholder(const QString& text);
    QString placeholder() const { return m_placeholder; }

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

signals:
    // The template text after each user change, before a just-completed token becomes a tag.
    void templateEdited(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyInsets();
    void insertConverted(QTextCursor& cursor, const QString& text);
    void userChanged();
    void convertTypedTokens();
    int tagAt(const QPoint& viewportPoint) const;

    RenameTokenFieldKind m_kind;
    qreal m_lineTop = 0;   // top of the one line, placed so that its text is centred on the field
    QString m_placeholder;
    QSet<QString> m_variableNames;
    bool m_editing = false;   // the field itself is changing the text
};

class RenameTokenEditorController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    RenameTokenTextView* textView() const { return m_textView; }
    void setTextView(RenameTokenTextView* view);
    bool wantsFocus() const { return m_wantsFocus; }
    // Focuses the text view and selects all its text, now when it is in a shown window, else as
    // soon as it is.
    void focus();
    // Inserts a tag at the caret of an editable text view (focusing it); answers false when there
    // is none, and the owner appends the tag to its text instead.
    bool insert(const QString& token);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<RenameTokenTextView> m_textView;
    bool m_wantsFocus = false;
};

class RenameTokenField : public QWidget {
    Q_OBJECT
public:
    // `controller`: none makes one of the field's own. `defaults`: where the custom variables are
    // read (none: the application's settings).
    RenameTokenField(RenameTokenFieldKind kind, const QString& accessibilityLabel, const QString& placeholder = {},
                     RenameTokenEditorController* controller = nullptr, UserDefaults* defaults = nullptr,
                     QWidget* parent = nullptr);

    RenameTokenTextView* textView() const { return m_view; }
    RenameTokenEditorController* controller() const { return m_controller; }
    // Shows the owner's text (see RenameTokenTextView::showTemplate) and refreshes the tags'
    // variables.
    void setTemplate(const QString& text);
    // Lays the widget (the add-tag button) over the trailing end, 6 in from the edge.
    void setTrailingWidget(QWidget* widget);
    void refreshVariables();

    QSize sizeHint() const override;

signals:
    void templateEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    RenameTokenFieldKind m_kind;
    UserDefaults& m_defaults;
    RenameTokenTextView* m_view;
    RenameTokenEditorController* m_controller;
    QPointer<QWidget> m_trailing;
};

} // namespace pluff
