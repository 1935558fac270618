/*
 * Tests the file-name section of the sidebar: a template of text and {{...}} tags, a whitespace
 * picker, a lowercase box, a tag menu and a caption about descriptions. Edits go in through the
 * widgets or through storeTemplate(), and the checks read the stored rename settings, the field's
 * tokens or the menu. Whether descriptions can be offered comes from a callback that reads the
 * fixture's status, so a test sets the status and then polls. Templates that ask for an impossible
 * description are rewritten when the section is in view, which is why hide() and show() matter
 * here.
 */
#include "Pluff/Inspector/Widgets/SidebarRename.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// One pass can post events that the next has to deliver, so the queue is run a few times. It does
// not wait for timers.
void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

struct RenameFixture {
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    DescribeAvailabilityStatus status = DescribeAvailabilityStatus::available;
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    void storeTemplate(const std::string& text) {
        ProcessParams settings = stored();
        settings.rename.setText(text);
        storeSettings(defaults, settings);
    }
    // The callback captures the fixture and reads status when it is called, so a change of status
    // reaches a section already built. The fixture has to outlive that section.
    SidebarRename::Availability availability() {
        return [this] { return status; };
    }
    // The section, expanded, in a shown `window`.
    SidebarRename* showIn(QWidget& window) {
        auto* layout = new QVBoxLayout(&window);
        defaults.setValue(inspectorSectionExpandedKey("Rename"), true);
        auto* rename = new SidebarRename(&defaults, nullptr, availability());
        // The layout hands the section to the window, which deletes it. The tests declare the
        // window after the fixture, so the section goes before the defaults it points to.
        layout->addWidget(rename);
        window.resize(320, 200);
        window.show();
        return rename;
    }
};

QStringList menuTitles(TagMenuButton* menu) {
    // The entries depend on the current availability, so the menu is built anew before it is read.
    menu->rebuild();
    QStringList list;
    for (QAction* action : menu->menu()->actions()) list << action->text();
    return list;
}

TEST(SidebarRename, EnabledFollowsWhetherTheNameWouldChange) {
    RenameFixture f;
    SidebarRename rename(&f.defaults, nullptr, f.availability());
    EXPECT_EQ(rename.expansionKey(), inspectorSectionExpandedKey("Rename"));
    EXPECT_EQ(rename.templateField()->textView()->tagTokens(), QStringList{"{{original}}"});
    EXPECT_EQ(rename.whitespacePicker()->currentText(), "Leave");
    EXPECT_FALSE(rename.lowercaseBox()->isChecked());
    // isHidden() tells the caption's own state; isVisible() would be false for any child of a
    // section that was not shown.
    EXPECT_FALSE(!rename.caption()->isHidden());

    emit rename.whitespacePicker()->selectionChosen(int(ExportTextWhitespace::remove));
    EXPECT_EQ(f.stored().rename.textWhitespace(), ExportTextWhitespace::remove);
    EXPECT_TRUE(f.stored().rename.enabled);
    // With {{original}} as the template, leaving whitespace and case alone gives back the same
    // name, so undoing the single option switches the whole step off.
    emit rename.whitespacePicker()->selectionChosen(int(ExportTextWhitespace::leave));
    EXPECT_FALSE(f.stored().rename.enabled);
    rename.lowercaseBox()->click();
    EXPECT_TRUE(f.stored().rename.lowercase());
    EXPECT_TRUE(f.stored().rename.enabled);
    rename.lowercaseBox()->click();
    EXPECT_FALSE(f.stored().rename.enabled);

    const RenameParams before = f.stored().rename;
    f.storeTemplate("{{date}}");
    EXPECT_EQ(rename.templateField()->textView()->tagTokens(), QStringList{"{{date}}"}) << "follows the settings";
    EXPECT_EQ(f.stored().rename.textPlacement, before.textPlacement);
    EXPECT_EQ(f.stored().rename.number, before.number);
    EXPECT_EQ(f.stored().rename.adjustFilename, before.adjustFilename);
}

TEST(SidebarRename, TypedTemplatesAreStoredNormalised) {
    RenameFixture f;
    QWidget window;
    SidebarRename* rename = f.showIn(window);
    window.activateWindow();
    // Focus needs an active window; without it the typing, caret and hasFocus() checks below mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    RenameTokenTextView* view = rename->templateField()->textView();
    view->setFocus();
    view->selectAll();
    QTest::keyClicks(view, "Trip {date");
    // An unclosed brace is still plain text and is stored as typed; the closing one turns {date}
    // into the tag {{date}}.
    EXPECT_EQ(f.stored().rename.text(), "Trip {date");
    QTest::keyClicks(view, "} ");
    EXPECT_EQ(f.stored().rename.text(), "Trip {{date}} ");
    EXPECT_EQ(view->tagTokens(), QStringList{"{{date}}"});
    // A tag takes one position in the field: 5 for "Trip ", 1 for the tag, 1 for the space.
    EXPECT_EQ(view->textCursor().position(), 7);
    EXPECT_TRUE(f.stored().rename.enabled);

    // A menu tag replaces the selection at the caret.
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(0);
    // Selects "Trip" without its space, so the space stays between the new tag and {{date}}.
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    rename->insert("{{number:3}}");
    EXPECT_EQ(f.stored().rename.text(), "{{number:3}} {{date}} ");
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->textCursor().position(), 1);

    // A disabled field takes no tag: it is appended to the stored template.
    rename->templateField()->setEnabled(false);
    // The stored template ends in a space, so {{year}} follows with no separator added.
    rename->insert("{{year}}");
    EXPECT_EQ(f.stored().rename.text(), "{{number:3}} {{date}} {{year}}");
}

// regression: the menu's describe tag went straight after "{{original}}", and with no description
// yet the file was named "Kite-2560x1600Kite-2560x1600".
TEST(SidebarRename, TheMenusDescribeTagFollowsTheNameAfterASeparator) {
    RenameFixture f;
    QWidget window;
    SidebarRename* rename = f.showIn(window);
    settle();
    ASSERT_TRUE(menuTitles(rename->tagMenu()).contains("describe"));
    QAction* describe = nullptr;
    for (QAction* action : rename->tagMenu()->menu()->actions())
        if (action->text() == "describe") describe = action;
    ASSERT_TRUE(describe);
    describe->trigger();
    EXPECT_EQ(f.stored().rename.text(), "{{original}}-{{describe}}");
    // The context gets no description, so the tag contributes nothing and its "-" goes with it.
    NameTemplateContext context;
    context.originalName = "Kite-2560x1600";
    EXPECT_EQ(f.stored().rename.rename(context), "Kite-2560x1600") << "the original name once";

    f.storeTemplate("trip_");
    settle();
    RenameTokenTextView* view = rename->templateField()->textView();
    QTextCursor end = view->textCursor();
    end.movePosition(QTextCursor::End);
    // textCursor() returns a copy, so the moved cursor has to be set back before the tag can go in
    // at the end.
    view->setTextCursor(end);
    describe->trigger();
    EXPECT_EQ(f.stored().rename.text(), "trip_{{describe}}") << "a separator is there already";
}

TEST(SidebarRename, DescribeOfferCaptionAndRepair) {
    RenameFixture f;
    f.status = DescribeAvailabilityStatus::modelNotReady;
    f.storeTemplate("{{describe}}");
    SidebarRename rename(&f.defaults, nullptr, f.availability());
    EXPECT_EQ(menuTitles(rename.tagMenu()).first(), "describe");
    EXPECT_TRUE(!rename.caption()->isHidden());
    EXPECT_EQ(rename.caption()->text(), "The local model server is still loading its model. Try again shortly.");
    rename.show();
    EXPECT_EQ(f.stored().rename.text(), "{{describe}}") << "a passing status changes nothing";

    f.status = DescribeAvailabilityStatus::available;
    rename.pollAvailability();
    EXPECT_EQ(rename.caption()->text(), "Generated on your computer with the local model.");

    // Statuses that never pass (none is reported on this platform, but the section handles them).
    const struct {
        // A template that already has {{original}} loses the describe tag and its separator and
        // then changes nothing, so enabled is false; one without it gets {{original}} in the tag's
        // place. The single-brace {content} is treated like a describe tag.
        const char* before;
        const char* after;
        bool enabled;
    } repairs[] = {
        {"{{describe}}-{{original}}", "{{original}}", false},
        {"{{date}}_{{describe}}", "{{date}}_{{original}}", true},
        {"{content}", "{{original}}", false},
    };
    f.status = DescribeAvailabilityStatus::deviceNotEligible;
    rename.pollAvailability();
    EXPECT_EQ(menuTitles(rename.tagMenu()).first(), "original");
    EXPECT_EQ(f.stored().rename.text(), "{{describe}}") << "a new status alone repairs nothing";
    // show() on a visible widget sends no show event, so the section is hidden first.
    rename.hide();
    rename.show();
    EXPECT_EQ(f.stored().rename.text(), "{{original}}") << "repaired when the section comes into view";
    EXPECT_FALSE(f.stored().rename.enabled);
    for (const auto& r : repairs) {
        // The section is in view now, so storing a template is enough to have it repaired.
        f.storeTemplate(r.before);
        EXPECT_EQ(f.stored().rename.text(), r.after) << r.before;
        EXPECT_EQ(f.stored().rename.enabled, r.enabled) << r.before;
    }
}

TEST(SidebarRename, NoStateOfTheLocalServerRewritesTheTemplate) {
    for (const auto status : {DescribeAvailabilityStatus::appleIntelligenceNotEnabled, DescribeAvailabilityStatus::modelNotReady,
                              DescribeAvailabilityStatus::unavailable, DescribeAvailabilityStatus::visionUnsupported}) {
        RenameFixture f;
        f.status = status;
        f.storeTemplate("{{describe}}");
        SidebarRename rename(&f.defaults, nullptr, f.availability());
        rename.pollAvailability();
        rename.hide();
        rename.show();
        EXPECT_EQ(f.stored().rename.text(), "{{describe}}") << describeAvailabilityMessage(status).toStdString();
        EXPECT_EQ(menuTitles(rename.tagMenu()).first(), "describe");
    }
}

TEST(SidebarRename, Screenshots) {
    for (const bool dark : {false, true}) {
        RenameFixture f;
        f.status = DescribeAvailabilityStatus::unavailable;
        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        f.defaults.setValue(inspectorSectionExpandedKey("Rename"), true);
        f.storeTemplate("Trip {{date}} {{describe}} {{var:Client}}");
        auto* rename = new SidebarRename(&f.defaults, nullptr, f.availability());
        layout->addWidget(rename);
        // Takes up the spare height, so the corner sampled below is bare window.
        layout->addStretch();
        window.resize(320, 240);
        window.show();
        settle();
        test::saveScreenshot(window, dark ? "rename-section-dark" : "rename-section-light");
        // Drawn in the palette asked for, with the template's tokens showing in its field.
        const QImage shown = test::picture(window);
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *rename->templateField())), 80);
        rename->tagMenu()->rebuild();
        QMenu* menu = rename->tagMenu()->menu();
        // The menu opens as a window of its own, so it is given the palette directly.
        menu->setPalette(window.palette());
        // popup() returns at once; exec() would block in the menu's own event loop.
        menu->popup(rename->mapToGlobal(QPoint(200, 40)));
        settle();
        test::saveScreenshot(*menu, dark ? "rename-menu-dark" : "rename-menu-light");
        const QImage menuShown = test::picture(*menu);
        EXPECT_FALSE(menu->actions().isEmpty());
        EXPECT_GT(test::greySpread(menuShown, menuShown.rect()), 80) << "the menu's items show";
        menu->close();
    }
}

} // namespace
} // namespace pluff
