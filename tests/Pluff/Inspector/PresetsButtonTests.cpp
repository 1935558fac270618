/*
 * Drives the preset name dialog and the presets button as a user would, by typing, clicking and
 * triggering menu entries, then checks text, state and drawn pixels. The button tests share a
 * fixture that wires a real model, selection and watermark store to the button and answers its
 * confirmations automatically. Menu entries are looked up in a freshly rebuilt menu, and those
 * that need a name lead to a dialog that must be found among the open windows. The last test
 * renders the main window in both palettes and measures areas of the picture. Events have to be
 * processed between an action and its checks, which is what settle() is for.
 */
#include "Pluff/Inspector/Widgets/PresetNameEditor.h"
#include "Pluff/Inspector/Widgets/PresetsButton.h"

#include "Pluff/App/Widgets/AddImagesButton.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Inspector/Widgets/SidePanel.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorSectionBypass.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Watermark/WatermarkStore.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Handling one event can post another, such as a layout followed by a repaint, so a single pass
// may leave work behind.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// Returns the first visible name dialog, or null if none is open, so callers assert before using
// it. The visibility test skips a closed dialog that has not been destroyed yet.
PresetNameDialog* openEditor() {
    settle();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<PresetNameDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(PresetNameEditor, BlankNamesCannotBeSavedAndLongOnesAreAdmired) {
    test::widgetsApp();
    // An optional tells "never saved" apart from "saved with an empty name". The callback writes
    // to it by reference.
    std::optional<QString> saved;
    PresetNameDialog* dialog =
        PresetNameEditor::present("Save New Preset", QString(), [&](const QString& name) { saved = name; });
    settle();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    dialog->field()->setText("   \n ");
    EXPECT_FALSE(dialog->saveButton()->isEnabled());

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x82");
    // 31 letters and one emoji make 32 characters but 33 QChars, so counting by QString length
    // would be one too many. The praise first appears with one more letter, at 33 characters.
    dialog->field()->setText(QString("a").repeated(31) + emoji);
    EXPECT_TRUE(dialog->informativeLabel()->text().isEmpty()) << "32 characters";
    dialog->field()->setText(QString("a").repeated(32) + emoji);
    EXPECT_EQ(dialog->informativeLabel()->text(), QString::fromUtf8("Now that's an impressive title 😂"));
    test::saveScreenshot(*dialog, "preset-name-editor");
    // The praise is drawn under the field, which shows the typed name.
    const QImage shown = test::picture(*dialog);
    QLabel& praise = *dialog->informativeLabel();
    // The ink must span at least 80% of the text's width, or of the label's if that is smaller, in
    // device pixels. For a 200 wide text in a 150 wide label at ratio 2 that is 0.8 * 150 * 2 =
    // 240.
    EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, *dialog, praise), 40).width(),
              0.8 * std::min(praise.fontMetrics().horizontalAdvance(praise.text()), praise.width()) * shown.devicePixelRatio());
    // The inset of 4 on each side keeps the field's frame out; its border alone would otherwise
    // count as ink across the full width.
    EXPECT_GT(test::inkBounds(shown, test::areaOf(shown, *dialog, *dialog->field()).adjusted(4, 4, -4, -4), 40).width(),
              dialog->field()->width() / 2 * shown.devicePixelRatio());
    // The short name clears the praise, and the surrounding spaces are trimmed before the callback
    // gets it.
    dialog->field()->setText("  Web  ");
    EXPECT_TRUE(dialog->informativeLabel()->text().isEmpty());
    dialog->saveButton()->click();
    EXPECT_EQ(saved, QString("Web"));
    settle();

    // Cleared so that the "Web" saved above cannot be mistaken for a callback from the cancelled
    // dialog.
    saved.reset();
    PresetNameDialog* cancelled =
        PresetNameEditor::present("Rename Preset", "Print", [&](const QString& name) { saved = name; });
    settle();
    EXPECT_EQ(cancelled->field()->selectedText(), "Print") << "typing replaces the name";
    cancelled->cancelButton()->click();
    settle();
    EXPECT_FALSE(saved);
}

struct ButtonFixture {
    // Initialised first through the comma operator, because the application object must exist
    // before the button, a widget, is built.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat);
    UserDefaults defaults{settings};
    std::unique_ptr<Model> model;
    Watermarks store{dir / "Watermarks"};
    PresetSelection selection{defaults};
    InspectorSectionBypass bypass;
    std::vector<Sound> sounds;
    std::vector<QString> confirmations;
    // Declared last, so it is destroyed while the model, store and selection it works with are
    // still alive.
    std::unique_ptr<PresetsButton> button;

    ButtonFixture() {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
        PresetActions::Parts parts;
        parts.model = model.get();
        parts.defaults = &defaults;
        parts.selection = &selection;
        parts.watermarks = &store;
        parts.bypass = &bypass;
        parts.play = [this](Sound s) { sounds.push_back(s); };
        button = std::make_unique<PresetsButton>(false, parts);
        // Answers yes at once instead of opening a dialog that would wait for a user, and records
        // the title and the confirming button's text.
        button->setConfirm([this](const QString& title, const QString&, const QString& confirmation) {
            confirmations.push_back(title + " | " + confirmation);
            return true;
        });
    }
    // Turns the menu into comparable text: "—" for a separator, " ✓" for a checked entry and "
    // (off)" for a disabled one. The rebuild makes it reflect the present state.
    QStringList menuTexts() {
        button->rebuildMenu();
        QStringList texts;
        for (QAction* action : button->menu()->actions()) {
            QString text = action->isSeparator() ? "—" : action->text();
            if (action->isCheckable() && action->isChecked()) text += " ✓";
            if (!action->isSeparator() && !action->isEnabled()) text += " (off)";
            texts.append(text);
        }
        return texts;
    }
    // Matches the raw action text, including any doubled ampersand, and returns null if nothing
    // matches. Use the result before the next rebuild, which may replace the actions.
    QAction* item(const QString& text) {
        button->rebuildMenu();
        for (QAction* action : button->menu()->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
};

TEST(PresetsButton, MenuFaceAndOperations) {
    ButtonFixture f;
    EXPECT_EQ(f.button->title(), "Default");
    EXPECT_EQ(f.button->toolTip(), "Presets");
    EXPECT_EQ(f.button->sizeHint(), QSize(160, 26));
    // Without presets there is no section for them, and the entries that need a selected preset
    // are disabled.
    EXPECT_EQ(f.menuTexts(), QStringList({"Default ✓", "—", "Save New Preset…", "Update Preset (off)",
                                          "Rename Preset… (off)", "Remove Preset (off)"}));

    f.item("Save New Preset…")->trigger();
    PresetNameDialog* editor = openEditor();
    ASSERT_TRUE(editor);
    editor->field()->setText("abcdefghijklmnopqrstuvw yz");
    editor->saveButton()->click();
    settle();
    ASSERT_EQ(f.model->presets().size(), 1u);
    // The name has 26 characters and its 24th is a space, so the button shows 23 letters and an
    // ellipsis, while the menu shows the name whole.
    EXPECT_EQ(f.button->title(), QString("abcdefghijklmnopqrstuvw\u2026"));
    EXPECT_EQ(f.menuTexts(), QStringList({"Default", "—", "abcdefghijklmnopqrstuvw yz ✓", "—", "Save New Preset…",
                                          "Update Preset", "Rename Preset…", "Remove Preset"}));

    f.item("Update Preset")->trigger();
    // The single entry also shows that saving a new preset asked for no confirmation.
    ASSERT_EQ(f.confirmations.size(), 1u);
    EXPECT_EQ(f.confirmations[0], "Are you sure you want to update abcdefghijklmnopqrstuvw yz? | Update "
                                  "abcdefghijklmnopqrstuvw yz");

    f.item("Default")->trigger();
    EXPECT_EQ(f.button->title(), "Default");
    // Only choosing Default has made a sound so far; saving and updating were silent.
    EXPECT_EQ(f.sounds, std::vector<Sound>{Sound::effectTap});
    f.item("abcdefghijklmnopqrstuvw yz")->trigger();
    EXPECT_EQ(f.selection.selectedPresetID(), f.model->presets()[0].id);

    f.item("Rename Preset…")->trigger();
    editor = openEditor();
    ASSERT_TRUE(editor);
    // Renaming starts from the full name, not from the shortened title on the button.
    EXPECT_EQ(editor->field()->text(), "abcdefghijklmnopqrstuvw yz");
    editor->field()->setText("Web");
    editor->saveButton()->click();
    settle();
    EXPECT_EQ(f.button->title(), "Web");

    f.item("Remove Preset")->trigger();
    EXPECT_TRUE(f.model->presets().empty());
    EXPECT_EQ(f.button->title(), "Default");
}

// regression: a preset named "Photos & Videos" read "Photos Videos" in the menu with the V
// underlined, and Alt+V chose it.
TEST(PresetsButton, APresetsAmpersandShowsInTheMenu) {
    ButtonFixture f;
    f.item("Save New Preset…")->trigger();
    PresetNameDialog* editor = openEditor();
    ASSERT_TRUE(editor);
    editor->field()->setText("Photos & Videos");
    editor->saveButton()->click();
    settle();
    // Qt takes a single ampersand in an action's text as the mark of a shortcut letter and draws a
    // doubled one as a plain ampersand.
    QAction* entry = f.item("Photos && Videos");
    ASSERT_TRUE(entry) << f.menuTexts().join(" | ").toStdString();
    EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty());
}

TEST(PresetsButton, ScreenshotsOfTheMainWindowWithTheDefaultFace) {
    for (const bool dark : {false, true}) {
        // A new fixture for each palette, declared before the state and window that use it and so
        // destroyed after them.
        ButtonFixture f;
        PluffState state(f.defaults, nullptr);
        MainWindow::Parts parts;
        parts.model = f.model.get();
        parts.defaults = &f.defaults;
        parts.state = &state;
        MainWindow window(parts);
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.show();
        settle();
        ASSERT_TRUE(window.presetsButton());
        EXPECT_EQ(window.presetsButton()->title(), "Default");
        EXPECT_TRUE(window.sidePanel());
        test::saveScreenshot(window, dark ? "main-window-dark" : "main-window-light");
        test::saveScreenshot(*window.toolbar(), dark ? "toolbar-dark" : "toolbar-light");
        // The window in the palette asked for: the preset's name whole on its button, the add
        // button's symbol, the drop card in the empty list, the side panel's headers and the
        // export button's title.
        const QImage shown = test::picture(window);
        const auto area = [&](const QWidget& part) { return test::areaOf(shown, window, part); };
        // Samples a small square near the bottom left of the list column, which is background
        // while the list is empty.
        EXPECT_EQ(test::drawnDark(shown, QRect(area(*window.listColumn()).bottomLeft() + QPoint(8, -40), QSize(6, 6))), dark);
        PresetsButton& presets = *window.presetsButton();
        // Leaves out the right 24 pixels of the button, so that nothing drawn there can widen the
        // measured title.
        const QRect title = test::areaOf(shown, window, presets, QRectF(0, 0, presets.width() - 24, presets.height()));
        EXPECT_GE(test::inkBounds(shown, title).width(),
                  0.9 * presets.fontMetrics().horizontalAdvance("Default") * shown.devicePixelRatio());
        EXPECT_GT(test::greySpread(shown, area(*window.addImagesButton())), 80);
        ASSERT_TRUE(window.dropCard());
        EXPECT_GT(test::greySpread(shown, area(*window.dropCard())), 60);
        int headers = 0;
        for (SidePanelRow* row : window.sidePanel()->rows()) {
            // A row partly scrolled out of view is skipped, since its area in the picture would
            // show something else.
            if (!row->isVisible() || !row->visibleRegion().boundingRect().contains(row->rect())) continue;
            QRect header = area(*row);
            // Measures only the top 28 logical pixels, 56 at ratio 2, so that a row's content
            // cannot make up for a missing header.
            header.setHeight(std::min(header.height(), int(28 * shown.devicePixelRatio())));
            EXPECT_GT(test::greySpread(shown, header), 80);
            ++headers;
        }
        // Without this minimum the loop would pass even if it had skipped all the rows.
        EXPECT_GE(headers, 6);
        EXPECT_GT(test::greySpread(shown, area(*window.exportBar()->saveButton())), 80);
        const QImage bar = test::picture(*window.toolbar());
        EXPECT_EQ(test::drawnDark(bar, QRect(bar.width() / 2, bar.height() / 2, 4, 4)), dark);
    }
}

} // namespace
} // namespace pluff
