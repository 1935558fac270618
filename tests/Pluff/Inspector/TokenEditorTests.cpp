/*
 * Tests a text field that shows naming tokens such as {{date}} as single tags, together with the
 * menus that insert them. Text enters by keyboard, clipboard, menu action or a direct call, and
 * the tests read it back as template text, as a list of tags and as caret positions, in which a
 * tag counts as one character. A shared fixture holds two fields of different kinds, a scratch
 * settings store that fields, menus and variable store work on, and a list of the texts the fields
 * report. Layout and colour are checked by drawing widgets into images and finding the rows that
 * hold text or tag pixels, so pending events have to be processed before a drawing is taken.
 */
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Runs several passes because handling one event can post another, for instance a layout change
// that then asks for a repaint. Callers use it before they draw or read focus.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// A token field of each kind in a shown window, with their own settings, and a line edit after
// them to take the focus.
struct FieldFixture {
    // Must stay the first member: members are initialised in the order they are declared, and Qt
    // needs the application object before the widgets below are constructed. The comma expression
    // makes the call and yields true.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    // The ini file lies in the scratch directory, so a test neither reads nor changes the user's
    // settings. Declared after dir, which therefore exists first and is destroyed later.
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    // Declared after the settings so that it is destroyed before them. It deletes the two fields,
    // which hold a pointer to the settings, as its children.
    QWidget window;
    RenameTokenField* templateField = new RenameTokenField(RenameTokenFieldKind::templateText, "Filename template",
                                                           {}, nullptr, &defaults);
    RenameTokenField* textField =
        new RenameTokenField(RenameTokenFieldKind::plainText, "Watermark text", "Watermark text", nullptr, &defaults);
    QLineEdit* next = new QLineEdit;
    // The texts from templateEdited of both fields, in the order they were emitted. A test that
    // cares which field reported has to edit one field at a time.
    QStringList reported;

    explicit FieldFixture(bool show = true) {
        auto* layout = new QVBoxLayout(&window);
        // Adding a widget to the layout makes the window its parent, which takes ownership of the
        // pointers created above.
        layout->addWidget(templateField);
        layout->addWidget(textField);
        layout->addWidget(next);
        window.resize(320, 120);
        for (RenameTokenField* field : {templateField, textField})
            QObject::connect(field, &RenameTokenField::templateEdited, &window,
                             [this](const QString& text) { reported << text; });
        // With show false the signals are connected but the window stays hidden, for tests of what
        // happens before the first showing.
        if (!show) return;
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window; without this wait, the focus checks and typed
        // keys would depend on the timing of the window system.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    RenameTokenTextView& view(RenameTokenField* field) { return *field->textView(); }
    // Types at the present caret and leaves the existing text alone, so successive calls build up
    // one text, as "a{{date" followed by "}}" does.
    void type(RenameTokenField* field, const QString& keys) {
        field->textView()->setFocus();
        QTest::keyClicks(field->textView(), keys);
    }
};

TEST(RenameTokenEditor, ATypedTokenBecomesOneTagOnceComplete) {
    FieldFixture f;
    RenameTokenTextView& view = f.view(f.templateField);
    f.type(f.templateField, "a{{date");
    EXPECT_TRUE(view.tagTokens().isEmpty()) << "half-typed tokens stay text";
    EXPECT_EQ(view.templateText(), "a{{date");
    f.type(f.templateField, "}}");
    EXPECT_EQ(view.tagTokens(), QStringList{"{{date}}"});
    // The letter a takes one position and the tag another, so "a{{date}}" has a document length of
    // 2 although its template text has 9 characters.
    EXPECT_EQ(view.toPlainText().size(), 2);
    EXPECT_EQ(view.textCursor().position(), 2) << "the caret sits right after the tag";
    EXPECT_EQ(f.reported.last(), "a{{date}}") << "the field reports the text as typed";
    EXPECT_FALSE(view.document()->isUndoAvailable()) << "making tags empties the undo history";
    f.type(f.templateField, "b");
    EXPECT_EQ(view.templateText(), "a{{date}}b");
    EXPECT_TRUE(view.document()->isUndoAvailable());

    // One brace form and content in a template field; typing the one-brace form.
    view.clear();
    f.type(f.templateField, "{date}");
    EXPECT_EQ(view.tagTokens(), QStringList{"{{date}}"});
}

TEST(RenameTokenEditor, ShownTextIsCanonicalForItsKind) {
    FieldFixture f;
    const struct {
        RenameTokenFieldKind kind;
        const char* text;
        QStringList tags;
        const char* shown;
    } cases[] = {
        {RenameTokenFieldKind::templateText, "{date}-x", {"{{date}}"}, "{{date}}-x"},
        {RenameTokenFieldKind::templateText, "{{content}}", {"{{describe}}"}, "{{describe}}"},
        {RenameTokenFieldKind::templateText, "{{{name}}}", {}, "{{{name}}}"},
        {RenameTokenFieldKind::templateText, "{{name}}}", {}, "{{name}}}"},
        {RenameTokenFieldKind::templateText, "{{width}}{{var:Client}}", {"{{width}}", "{{var:Client}}"},
         "{{width}}{{var:Client}}"},
        {RenameTokenFieldKind::plainText, "© {{ YEAR }}", {"{{year}}"}, "© {{year}}"},
        {RenameTokenFieldKind::plainText, "{{width}} {date}", {}, "{{width}} {date}"},
        {RenameTokenFieldKind::plainText, "a\xEF\xBF\xBC{{var: Client }}", {"{{var:Client}}"}, "a{{var:Client}}"},
    };
    // Covers both directions of the conversion: which tokens become tags, and what text comes
    // back. A template field accepts {date} and writes it with two braces, while unbalanced braces
    // such as {{name}}} stay plain text. A text field leaves {{width}} and {date} as text but
    // accepts other letter case and inner spaces. The last case feeds in U+FFFC, the character Qt
    // text documents use for an embedded object, and expects it to be gone.
    for (const auto& c : cases) {
        RenameTokenField* field =
            c.kind == RenameTokenFieldKind::templateText ? f.templateField : f.textField;
        field->setTemplate(QString::fromUtf8(c.text));
        EXPECT_EQ(f.view(field).tagTokens(), c.tags) << c.text;
        EXPECT_EQ(f.view(field).templateText(), QString::fromUtf8(c.shown)) << c.text;
    }
    // Has to come before the typing below, which is a user change and would fill the list.
    EXPECT_TRUE(f.reported.isEmpty()) << "showing text is no user change";

    // Typed in a text field: any letter case and spaces inside the braces.
    f.textField->setTemplate({});
    f.type(f.textField, "{{ YEAR }}");
    EXPECT_EQ(f.view(f.textField).tagTokens(), QStringList{"{{year}}"});
    // {{width}} is no tag in a text field, so the typed characters stay in the template text as
    // they are.
    f.type(f.textField, "{{width}}");
    EXPECT_EQ(f.view(f.textField).templateText(), "{{year}}{{width}}");
}

TEST(RenameTokenEditor, PasteCopyAndDragCarryTemplateText) {
    FieldFixture f;
    RenameTokenTextView& view = f.view(f.templateField);
    view.setFocus();
    // The field has one line, so a line break turns into a space. Carriage return and line feed
    // are replaced separately, which is why "x\r\ny" comes back with two spaces.
    for (const auto& [pasted, expected] : std::vector<std::pair<QString, QString>>{
             {"x\ny", "x y"}, {"x\r\ny", "x  y"}, {"{{date}}\n{var:A}", "{{date}} {{var:A}}"}}) {
        view.clear();
        auto* data = new QMimeData;
        data->setText(pasted);
        // The clipboard takes ownership of the data object, so the test must not delete it.
        QApplication::clipboard()->setMimeData(data);
        view.paste();
        EXPECT_EQ(view.templateText(), expected) << pasted.toStdString();
        EXPECT_EQ(f.reported.last(), expected);
    }
    // Still the result of the last paste: the tokens on either side of the line break both became
    // tags, and {var:A} got its second pair of braces.
    EXPECT_EQ(view.tagTokens(), QStringList({"{{date}}", "{{var:A}}"}));

    // Our own type wins over plain text.
    view.clear();
    auto* both = new QMimeData;
    both->setData(renameTemplateMimeType, "{{year}}");
    both->setText("plain");
    QApplication::clipboard()->setMimeData(both);
    view.paste();
    EXPECT_EQ(view.templateText(), "{{year}}");

    f.templateField->setTemplate("ab{{date}}cd");
    QTextCursor cursor = view.textCursor();
    // Positions are a 0-1, b 1-2, the tag 2-3, c 3-4 and d 4-5. The range from 1 to 4 therefore
    // covers b, the tag and c, and the copy has to spell the tag out again.
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), "b{{date}}c");
    EXPECT_EQ(copied->data(renameTemplateMimeType), "b{{date}}c");

    // Nothing enters a disabled field.
    f.templateField->setEnabled(false);
    view.setReadOnly(true);
    auto* text = new QMimeData;
    text->setText("zz");
    QApplication::clipboard()->setMimeData(text);
    view.paste();
    EXPECT_EQ(view.templateText(), "ab{{date}}cd");
}

TEST(RenameTokenEditor, MissingVariablesFollowTheStoredVariables) {
    FieldFixture f;
    RenameTokenTextView& view = f.view(f.templateField);
    f.templateField->setTemplate("{{var:Client}}-{{var:Other}}");
    EXPECT_TRUE(view.isMissingVariable("{{var:Client}}"));
    EXPECT_FALSE(view.isMissingVariable("{{date}}"));

    // Works on the same settings object as the field, so a stored variable is there for the field
    // to find.
    CustomVariableStore store(*f.defaults.settings());
    const CustomVariable variable = store.addVariable("ACME");
    // A false result means the rename succeeded. The stored name is in lower case on purpose, to
    // differ from the token's Client.
    ASSERT_FALSE(store.renameVariable(variable.id, "client"));
    f.templateField->setTemplate("{{var:Client}}-{{var:Other}}");   // the next update
    EXPECT_FALSE(view.isMissingVariable("{{var:Client}}")) << "names compare ignoring letter case";
    EXPECT_TRUE(view.isMissingVariable("{{var:Other}}"));
}

TEST(RenameTokenEditor, KeysClicksAndNewText) {
    FieldFixture f;
    RenameTokenTextView& view = f.view(f.templateField);
    // Puts the focus elsewhere first, because setTemplate treats the caret differently in a
    // focused field.
    f.next->setFocus();
    f.templateField->setTemplate("ab{{date}}cd");
    // Two letters, one position for the tag and two more letters make 5, the end of the document.
    EXPECT_EQ(view.textCursor().position(), 5) << "not focused: the caret goes to the end";

    view.setFocus();
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(1);
    view.setTextCursor(cursor);
    // Typing x at position 1 gives "axb{{date}}cd" with the caret at 2. It also creates an undo
    // step, whose survival shows below whether the document was rebuilt.
    f.type(f.templateField, "x");
    EXPECT_TRUE(view.document()->isUndoAvailable());
    f.templateField->setTemplate("axb{{date}}cd");
    EXPECT_TRUE(view.document()->isUndoAvailable()) << "the same text keeps caret and history";
    EXPECT_EQ(view.textCursor().position(), 2);
    // The new text is a single tag with length 1, so the old caret position 2 is cut down to 1.
    // Replacing the text also drops the undo history.
    f.templateField->setTemplate("{{year}}");
    EXPECT_EQ(view.textCursor().position(), 1) << "focused: the caret stays, within the new length";
    EXPECT_FALSE(view.document()->isUndoAvailable());

    // The unchanged template text below shows that the key puts no line break into the field; the
    // same holds for Tab and a tab character.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(view.hasFocus()) << "Return ends editing";
    EXPECT_EQ(view.templateText(), "{{year}}");

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_FALSE(view.hasFocus()) << "Tab moves the focus on";
    EXPECT_EQ(view.templateText(), "{{year}}");

    // A click on a tag selects it.
    f.templateField->setTemplate("ab{{date}}cd");
    // The caret rectangles before and after the tag, at positions 2 and 3, give its left and right
    // edges. Clicking halfway between them hits the tag whatever its width in the current font.
    QTextCursor at(view.document());
    at.setPosition(2);
    const QRect before = view.cursorRect(at);
    at.setPosition(3);
    const QRect after = view.cursorRect(at);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint((before.left() + after.left()) / 2, before.center().y()));
    EXPECT_EQ(view.textCursor().selectionStart(), 2);
    EXPECT_EQ(view.textCursor().selectionEnd(), 3);
}

TEST(RenameTokenEditor, FocusAskedBeforeTheWindowShowsHappensOnceShown) {
    FieldFixture f(false);
    RenameTokenEditorController* controller = f.textField->controller();
    f.textField->setTemplate("© {{year}}");
    // The view of a hidden window cannot take the keyboard focus yet, so the controller keeps the
    // request, and wantsFocus reports it until it is met.
    controller->focus();
    EXPECT_TRUE(controller->wantsFocus());
    f.window.show();
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    settle();
    EXPECT_FALSE(controller->wantsFocus());
    EXPECT_TRUE(f.textField->textView()->hasFocus());
    EXPECT_EQ(f.textField->textView()->textCursor().selectedText().size(), 3) << "all selected";
}

TEST(TemplateTagFields, MenusAndInsertion) {
    FieldFixture f;
    auto titles = [](QMenu* menu) {
        QStringList list;
        // Separators get a leading bar, which keeps a plain separator ("|") and a titled section
        // ("|Variables") distinguishable from ordinary actions.
        for (QAction* action : menu->actions()) list << (action->isSeparator() ? "|" + action->text() : action->text());
        return list;
    };
    FolderTemplateField folder("Subfolder", &f.defaults);
    TextTagField text("Watermark text", "Watermark text", nullptr, &f.defaults);
    folder.menu()->rebuild();
    EXPECT_EQ(titles(folder.menu()->menu()),
              QStringList({"original", "dimension", "aspect", "width", "height", "date", "number", "padded number",
                           "folder", "preset", "format", "year", "month", "day", "time", "|", "|Variables",
                           "Edit Variables…"}));
    text.menu()->rebuild();
    EXPECT_EQ(titles(text.menu()->menu()),
              QStringList({"year", "month", "day", "time", "date", "|", "|Variables", "Edit Variables…"}));

    CustomVariableStore store(*f.defaults.settings());
    ASSERT_FALSE(store.renameVariable(store.addVariable("ACME").id, "Client"));
    // The menu contents are made by rebuild, so the new variable needs another call to appear.
    // Actions 0 to 4 are the tags, 5 and 6 the two separators, and 7 is the first variable.
    text.menu()->rebuild();
    QAction* client = text.menu()->menu()->actions().at(7);
    EXPECT_EQ(client->text(), "Client");

    // Not editable: appended to the text as it is; the folder field normalises.
    QString stored;
    QObject::connect(&text, &TextTagField::textEdited, [&](const QString& value) { stored = value; });
    text.setText("{{ Year }} by");
    // Read-only takes away the insertion at the caret, so the action has to go through the
    // appending path.
    text.field()->textView()->setReadOnly(true);
    client->trigger();
    EXPECT_EQ(stored, "{{ Year }} by{{var:Client}}");
    QString storedFolder;
    QObject::connect(&folder, &FolderTemplateField::templateEdited, [&](const QString& value) { storedFolder = value; });
    folder.setTemplate("{folder}");
    folder.field()->textView()->setReadOnly(true);
    folder.menu()->rebuild();
    // Counted in the list checked above, from original at 0 to format at 10. The variable added
    // since then comes after the separators and does not shift it.
    folder.menu()->menu()->actions().at(11)->trigger();   // year
    EXPECT_EQ(storedFolder, "{{folder}}{{year}}");
}

// The rows (device pixels) of a drawing whose pixels pass the test, within the columns.
struct Rows {
    // The value -1 stands for no row found.
    int top = -1, bottom = -1;   // inclusive
    bool empty() const { return top < 0; }
    // Adds 1 because the bottom row is inclusive: rows 2 to 5 span the edges 2 to 6, so the middle
    // is 4. Use it after a check that rows were found, as it yields -0.5 otherwise.
    double middle() const { return (top + bottom + 1) / 2.0; }
};

// The upper bounds toX and toY are exclusive, and the ranges are clipped to the image. Gaps
// between matching rows are not noticed: the result reaches from the first match to the last.
template <typename Test>
Rows rowsWhere(const QImage& image, int fromX, int toX, int fromY, int toY, Test test) {
    Rows rows;
    for (int y = std::max(0, fromY); y < std::min(image.height(), toY); ++y)
        for (int x = std::max(0, fromX); x < std::min(image.width(), toX); ++x)
            if (test(image.pixelColor(x, y))) {
                if (rows.empty()) rows.top = y;
                rows.bottom = y;
                // One matching pixel settles the row.
                break;
            }
    return rows;
}

// The result is in device pixels: a 300 by 30 widget at ratio 2 gives a 600 by 60 image. The ratio
// must be set before rendering for the widget to be drawn at that scale, and the fill gives pixels
// the widget leaves unpainted a known colour.
QImage drawn(QWidget& widget, int pixelRatio) {
    QImage image(widget.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Text is drawn red and tags blue on white, so that ink and tags can be told apart.
QPalette inkPalette() {
    QPalette palette;
    for (const auto role : {QPalette::Window, QPalette::Base}) palette.setColor(role, Qt::white);
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::PlaceholderText})
        palette.setColor(role, QColor(200, 0, 0));
    palette.setColor(QPalette::Highlight, QColor(0, 0, 220));
    return palette;
}

// The margin of 80 decides which smoothed edge pixels count. Ink covering half of a white pixel
// gives about (228, 128, 128), a difference of 100, and counts; a quarter covered gives about 50
// and does not.
bool isInk(const QColor& c) { return c.red() - std::max(c.green(), c.blue()) > 80; }
bool isTag(const QColor& c) { return c.blue() - std::max(c.red(), c.green()) > 80; }

TEST(RenameTokenEditor, TextAndTagsAreCentredOnTheField) {
    FieldFixture f;
    f.window.setPalette(inkPalette());
    f.next->setFocus();
    for (RenameTokenField* field : {f.templateField, f.textField}) {
        const bool templateKind = field == f.templateField;
        // In logical pixels, so rows measured in an image are divided by the ratio before they are
        // compared with it.
        const double middle = field->height() / 2.0;
        const int tagHeight = templateKind ? 22 : 18;
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (templateKind ? "template" : "text") << " field at scale " << ratio);
            field->setTemplate("date");
            settle();
            const QImage plain = drawn(*field, ratio);
            const Rows plainInk = rowsWhere(plain, 0, plain.width(), 0, plain.height(), isInk);
            ASSERT_FALSE(plainInk.empty());
            EXPECT_NEAR(plainInk.middle() / ratio, middle, 1.5) << "text alone";

            field->setTemplate("date {{date}}");
            settle();
            const QImage tagged = drawn(*field, ratio);
            // Starts with the bounds crossed over; if no tag pixel is found, they stay that way
            // and the assertion after the loop fails.
            int tagLeft = tagged.width(), tagRight = -1;
            for (int y = 0; y < tagged.height(); ++y)
                for (int x = 0; x < tagged.width(); ++x)
                    if (isTag(tagged.pixelColor(x, y))) tagLeft = std::min(tagLeft, x), tagRight = std::max(tagRight, x);
            ASSERT_LT(tagLeft, tagRight);
            const Rows tag = rowsWhere(tagged, tagLeft, tagRight + 1, 0, tagged.height(), isTag);
            EXPECT_NEAR(tag.middle() / ratio, middle, 1.0) << "the tag";
            // The blue area is expected to be 2 logical pixels lower than the nominal height: 20
            // for a template field and 16 for a text field, which at scale 2 means about 40 and 32
            // rows.
            EXPECT_NEAR(double(tag.bottom - tag.top + 1) / ratio, tagHeight - 2, 1.0);
            // Looks left of the tag, which limits the measurement to the same word that was
            // measured alone in plainInk.
            const Rows ink = rowsWhere(tagged, 0, tagLeft, 0, tagged.height(), isInk);
            EXPECT_EQ(ink.top, plainInk.top) << "a tag moves no text";
            EXPECT_EQ(ink.bottom, plainInk.bottom);
            // The label ("date") inside the capsule, clear of its round ends, sits on the baseline
            // of the text before it.
            const int end = tagHeight * ratio / 2;
            // The tag's blue has no green in it, so light pixels within the capsule belong to the
            // label. The first and last tag rows are left out, since smoothed edges there may be
            // mixed with the white behind.
            const Rows label = rowsWhere(tagged, tagLeft + end, tagRight + 1 - end, tag.top + 1, tag.bottom,
                                         [](const QColor& c) { return c.green() > 128; });
            ASSERT_FALSE(label.empty());
            EXPECT_NEAR(label.top, ink.top, 1);
            EXPECT_NEAR(label.bottom, ink.bottom, 1);
            EXPECT_NEAR(label.middle() / ratio, tag.middle() / ratio, 1.5) << "the label in its tag";

            // Selected text leaves the tag whole; a selected tag is marked over all of it.
            for (const auto& [from, to] : {std::pair{0, 4}, std::pair{5, 6}}) {
                // In "date {{date}}" the range 0 to 4 is the word and 5 to 6 is the tag. Both must
                // leave blue over the full height of the capsule, within one logical pixel.
                QTextCursor cursor(field->textView()->document());
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                field->textView()->setTextCursor(cursor);
                settle();
                const QImage selected = drawn(*field, ratio);
                const Rows marked = rowsWhere(selected, tagLeft + end, tagRight + 1 - end, 0, selected.height(), isTag);
                EXPECT_NEAR(marked.top, tag.top, ratio) << "selected from " << from << " to " << to;
                EXPECT_NEAR(marked.bottom, tag.bottom, ratio) << "selected from " << from << " to " << to;
            }
            // A new cursor stands at the start without a selection, so the next scale is measured
            // on an unselected field.
            field->textView()->setTextCursor(QTextCursor(field->textView()->document()));
        }
    }

    // The placeholder of an empty field stands where its text would: "date" typed there gives the
    // same rows.
    f.textField->textView()->setPlaceholder("date");
    f.textField->setTemplate("");
    settle();
    for (const int ratio : {1, 2}) {
        // Needed in the second round, when the field still holds the "date" typed for the first
        // scale and would show no placeholder.
        f.textField->setTemplate("");
        settle();
        const QImage empty = drawn(*f.textField, ratio);
        const Rows placeholder = rowsWhere(empty, 0, empty.width(), 0, empty.height(), isInk);
        // Finds the leftmost placeholder column. The inset is 6 logical pixels, thus at least
        // column 12 at scale 2.
        int left = empty.width();
        for (int y = 0; y < empty.height(); ++y)
            for (int x = 0; x < empty.width(); ++x)
                if (isInk(empty.pixelColor(x, y))) left = std::min(left, x);
        f.textField->setTemplate("date");
        settle();
        const QImage typed = drawn(*f.textField, ratio);
        const Rows text = rowsWhere(typed, 0, typed.width(), 0, typed.height(), isInk);
        EXPECT_EQ(placeholder.top, text.top) << "at scale " << ratio;
        EXPECT_EQ(placeholder.bottom, text.bottom) << "at scale " << ratio;
        EXPECT_GE(left, 6 * ratio) << "the placeholder keeps the inset";
    }
}

TEST(RenameTokenEditor, Screenshots) {
    for (const bool dark : {false, true}) {
        FieldFixture f;
        f.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        f.window.setAutoFillBackground(true);
        f.templateField->setTrailingWidget(new RenameTokenMenu([] { return true; }, "Add a tag", &f.defaults));
        f.templateField->setTemplate("Trip {{date}} {{number:3}} {{describe}} {{var:Gone}}");
        CustomVariableStore store(*f.defaults.settings());
        // The variable is stored before the text field gets its template, so {{var:Client}} has a
        // match there, while {{var:Gone}} in the field above has none.
        ASSERT_FALSE(store.renameVariable(store.addVariable("ACME").id, "Client"));
        f.textField->setTemplate("© {{year}} {{var:Client}}");
        f.next->setFocus();
        settle();
        test::saveScreenshot(f.window, dark ? "token-editor-dark" : "token-editor-light");
        // Drawn in the palette asked for, with both templates showing in their fields.
        const QImage shown = test::picture(f.window);
        // A patch of 6 by 6 pixels near the bottom right corner, used to judge whether the window
        // background came out dark or light.
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        for (RenameTokenField* field : {f.templateField, f.textField})
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, f.window, *field)), 80);
    }
}

// A selected tag with the caret after it, selected text, and the placeholder of an empty field.
TEST(RenameTokenEditor, ScreenshotsOfTextSelectionAndPlaceholder) {
    // A steady caret: two pictures differ only by what the test changed.
    const int flashTime = QApplication::cursorFlashTime();
    // Zero stops the blinking. The setting belongs to the whole application, hence the saved
    // value.
    QApplication::setCursorFlashTime(0);
    for (const bool dark : {false, true}) {
        FieldFixture f;
        f.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        f.window.setAutoFillBackground(true);
        f.templateField->setTemplate("Exports {{year}} Trip");
        f.textField->setTemplate("");
        f.next->setText("Exports");
        RenameTokenTextView& view = f.view(f.templateField);
        view.setFocus();
        // In "Exports {{year}} Trip" the word takes positions 0 to 7, the space 7 to 8 and the tag
        // 8 to 9.
        for (const auto& [from, to, name] : {std::tuple{8, 9, "tag"}, std::tuple{0, 7, "text"}}) {
            QTextCursor cursor(view.document());
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            view.setTextCursor(cursor);
            settle();
            test::saveScreenshot(f.window, std::string("token-editor-selected-") + name + (dark ? "-dark" : "-light"));
            // The selection is drawn: the field's picture differs from the same field unselected.
            const QImage selected = test::picture(f.window);
            // Puts the caret where the selection ended, so the two pictures have it in the same
            // place and differ by the selection alone.
            QTextCursor caret(view.document());
            caret.setPosition(to);
            view.setTextCursor(caret);
            settle();
            const QImage unselected = test::picture(f.window);
            // One rectangle crops both pictures, which works because the window keeps its size
            // between them.
            const QRect field = test::areaOf(selected, f.window, *f.templateField);
            EXPECT_NE(selected.copy(field), unselected.copy(field)) << name;
            EXPECT_GT(test::greySpread(selected, test::areaOf(selected, f.window, *f.textField)), 40)
                << "the empty field's placeholder shows";
        }
    }
    // Restores the application-wide value for later tests. The checks above use EXPECT, which
    // carries on after a failure; an ASSERT in the loop would return before this line.
    QApplication::setCursorFlashTime(flashTime);
}

} // namespace
} // namespace pluff
