/*
 * Checks the collapsible section widget of the side panel: its stored expansion, its look with
 * cards or dividers, its header and its bypass switch. A test hands the widget a complete
 * SectionContext or writes a setting, then reads back colours, visibility or pixels. Expansion
 * runs both ways, since a header click writes the setting and a write to the setting moves the
 * widgets that share its key. Bypass runs one way: a click only calls the context's action, and
 * the switch changes when a new context arrives. The last test covers the small hover state
 * without any widget.
 */
#include "Pluff/Interface/Widgets/InspectorSection.h"

#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/InspectorSectionBypass.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Gives each test its own settings over a scratch directory, so an expansion stored by one test
// does not open a section in the next.
class InspectorSectionTest : public ::testing::Test {
protected:
    // Early enough here, because the fixture has no widget members; widgets are first made in the
    // test bodies.
    void SetUp() override { test::widgetsApp(); }

    // The item comes back without a parent, so the caller has to own it: in a layout, in a
    // unique_ptr or by deleting it. Without `content` it gets a plain label.
    EnabledActionItem* makeItem(const QString& title, const QString& icon = QStringLiteral("crop"),
                                QWidget* content = nullptr) {
        if (!content) content = new QLabel(QStringLiteral("Controls of ") + title);
        return new EnabledActionItem(title, QString(), icon, content, nullptr, &defaults);
    }

    static void clickAt(QWidget* widget, QPoint point) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
        // Handles what the click has queued, such as layout and visibility, before the next
        // expectation.
        test::widgetsApp().processEvents();
    }

    test::ScratchDir dir;
    UserDefaults defaults{
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat)};
};

// A panel of three sections as the side panel shows them: Crop expanded, Resize bypassed and
// expanded, Rotate modified.
struct Panel {
    QWidget window;
    // Plain pointers to children of the window, usable only as long as the window lives.
    std::vector<EnabledActionItem*> items;
    std::vector<InspectorSectionDivider*> dividers;
};

// Fills an empty panel and shows it. The item positions matter to the tests: 0 is Crop, 1 is
// Resize and 2 is Rotate.
void buildPanel(Panel& panel, UserDefaults& defaults, bool dark, bool cards) {
    panel.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
    panel.window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel.window);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    struct Row { const char* id; const char* title; const char* icon; bool modified; bool bypassed; };
    const Row rows[] = {{"crop", "Crop", "crop", false, false},
                        {"resize", "Resize", "ruler", true, true},
                        {"rotate", "Rotate", "rotate.right", true, false}};
    // Rotate gets no stored value and stays collapsed, so just its header shows.
    defaults.setValue(inspectorSectionExpandedKey("Crop"), true);
    defaults.setValue(inspectorSectionExpandedKey("Resize"), true);
    for (size_t index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        auto* controls = new QWidget;
        auto* inner = new QVBoxLayout(controls);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* picker = new InspectorPicker(QStringLiteral("Ratio"));
        picker->setOptions({{QStringLiteral("Original"), 0}, {QStringLiteral("Square"), 1}});
        picker->setSelection(1);
        inner->addWidget(new ActionField(QStringLiteral("Ratio"), 60, picker));
        inner->addWidget(new ActionField(QStringLiteral("Upscale"), 60, new QCheckBox(QStringLiteral("Allow"))));
        auto* item = new EnabledActionItem(row.title, QString(), row.icon, controls, nullptr, &defaults);
        SectionContext context;
        context.sectionID = row.id;
        context.modified = row.modified;
        context.bypassed = row.bypassed;
        context.canBypass = true;
        // Does nothing, but has to be there: the bypass switch shows only when a section can be
        // bypassed and also has an action.
        context.toggleBypass = [](bool) {};
        context.usesCards = cards;
        item->setSectionContext(context);
        layout->addWidget(item);
        panel.items.push_back(item);
        // A divider follows a section only if another one comes after it: for three rows that is
        // after index 0 and 1, two in all. They are added with cards too, where they must hide
        // themselves.
        if (index + 1 < std::size(rows)) {
            auto* divider = new InspectorSectionDivider;
            divider->setUsesCards(cards);
            layout->addWidget(divider);
            panel.dividers.push_back(divider);
        }
    }
    layout->addStretch(1);
    panel.window.resize(320, 420);
    panel.window.show();
    test::widgetsApp().processEvents();
}

TEST_F(InspectorSectionTest, CardsAndDividersLightAndDark) {
    for (const bool dark : {false, true}) {
        for (const bool cards : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (cards ? " cards" : " plain"));
            Panel panel;
            buildPanel(panel, defaults, dark, cards);
            const auto path = test::saveScreenshot(panel.window, std::string("sections-") + (cards ? "cards-" : "plain-") +
                                                                     (dark ? "dark" : "light"));
            // The format without transparency makes each pixel opaque, so it can be compared
            // directly with the window colour of the palette.
            const QImage image = panel.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QColor window = panel.window.palette().color(QPalette::Window);
            // A point inside the Rotate section's header, clear of its controls.
            EnabledActionItem* rotate = panel.items[2];
            const QPoint inside = rotate->mapTo(&panel.window, QPoint(rotate->width() - 80, 8));
            if (cards) {
                EXPECT_NE(image.pixelColor(inside), window) << "a card is drawn behind the section";
                // Three pixels from the left edge lies within the 10-pixel margin beside the card,
                // so the window colour must show there.
                EXPECT_EQ(image.pixelColor(rotate->mapTo(&panel.window, QPoint(3, 20))), window)
                    << "10 pixels of margin at the sides";
                for (auto* divider : panel.dividers) EXPECT_FALSE(divider->isVisible());
            } else {
                EXPECT_EQ(image.pixelColor(inside), window) << "no background without cards";
                ASSERT_EQ(panel.dividers.size(), 2u) << "dividers between sections, none after the last";
                for (auto* divider : panel.dividers) {
                    EXPECT_TRUE(divider->isVisible());
                    // The line is tested at two points: the middle, where it must be drawn, and x
                    // = 6, which lies inside the 12-pixel inset and must stay empty.
                    const QPoint middle = divider->mapTo(&panel.window, QPoint(divider->width() / 2, 0));
                    EXPECT_NE(image.pixelColor(middle), window) << "the line shows";
                    EXPECT_EQ(image.pixelColor(divider->mapTo(&panel.window, QPoint(6, 0))), window) << "inset by 12";
                }
            }
            // Resize is the one bypassed row. The dimming must not depend on cards or appearance,
            // so it is checked in all four combinations.
            EXPECT_DOUBLE_EQ(panel.items[1]->contentOpacity(), 0.4) << "bypassed content is dimmed";
            EXPECT_DOUBLE_EQ(panel.items[0]->contentOpacity(), 1.0);
        }
    }
}

TEST_F(InspectorSectionTest, TitleSymbolAndEmptySpaceToggleTheStoredExpansion) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    EnabledActionItem* item = makeItem("Crop");
    layout->addWidget(item);
    window.resize(320, 200);
    window.show();
    test::widgetsApp().processEvents();
    // Spelled out in full: with another key, expansions already stored by users would no longer be
    // found.
    const QString key = QStringLiteral("inspectorSectionExpanded.Crop");
    ASSERT_EQ(item->expansionKey(), key);
    EXPECT_FALSE(item->isExpanded()) << "a section never opened starts collapsed";
    EXPECT_FALSE(item->contentArea()->isVisible());

    ActionHeaderLabel* label = item->header()->label();
    // From here each click flips the stored value once: the title gives true, the symbol false,
    // the empty space true and the triangle false. The widget is checked along with the setting,
    // as it has to follow it.
    clickAt(label, QPoint(label->titleX() + 5, label->height() / 2)); // the title
    EXPECT_EQ(defaults.truthValue(key), true);
    EXPECT_TRUE(item->isExpanded());
    EXPECT_TRUE(item->contentArea()->isVisible());
    clickAt(label, QPoint(9, label->height() / 2)); // the symbol
    EXPECT_EQ(defaults.truthValue(key), false);
    clickAt(label, QPoint(label->width() - 3, label->height() / 2)); // the empty space after the title
    EXPECT_EQ(defaults.truthValue(key), true);
    clickAt(item->header()->disclosureButton(), QPoint(9, 9)); // the triangle does the same
    EXPECT_EQ(defaults.truthValue(key), false);
    EXPECT_FALSE(item->header()->disclosureButton()->isExpanded());

    defaults.setValue(key, true);
    // Shares its title, and so its key, with the first item. The single write below must therefore
    // collapse both.
    EnabledActionItem* again = makeItem("Crop");
    EXPECT_TRUE(again->isExpanded()) << "a new widget restores the stored expansion";
    defaults.setValue(key, false); // collapse all, written elsewhere
    EXPECT_FALSE(again->isExpanded());
    EXPECT_FALSE(item->isExpanded());
    // It was never put into a layout, so nothing else would free it.
    delete again;
}

TEST_F(InspectorSectionTest, OnlySectionsWithAnIdentifierRegisterTheirExpansion) {
    auto& expansions = InspectorCardExpansions::shared();
    // The registry is shared by the process and may hold entries of other sections, so the test
    // compares with the earlier size and not with zero.
    const auto before = expansions.entries().size();
    {
        // Both items live in this inner block, so that they are gone before the last expectation
        // looks at the registry.
        std::unique_ptr<EnabledActionItem> loose(makeItem("Watermark"));
        // Raises the header's request directly, since the widget is not shown and cannot be
        // clicked. It also stores true under the title's key.
        loose->header()->expansionRequested(true);
        EXPECT_TRUE(loose->isExpanded()) << "it still toggles";
        EXPECT_EQ(expansions.entries().size(), before) << "and registers nothing";

        std::unique_ptr<EnabledActionItem> shown(makeItem("Watermark"));
        SectionContext context;
        // The entry is filed under the identifier, while the setting inside it is named after the
        // title. The second item has the same title as the first, so it starts from the stored
        // true, which is why the entry is expected to be expanded.
        context.sectionID = QStringLiteral("watermark");
        shown->setSectionContext(context);
        // Stops the test if the entry is missing, because `at` below would throw.
        ASSERT_EQ(expansions.entries().count("watermark"), 1u);
        EXPECT_EQ(expansions.entries().at("watermark"),
                  (InspectorCardExpansion{QStringLiteral("inspectorSectionExpanded.Watermark"), true}));
        defaults.setValue(QStringLiteral("inspectorSectionExpanded.Watermark"), false);
        EXPECT_FALSE(expansions.entries().at("watermark").isExpanded) << "the registry follows the setting";
    }
    EXPECT_EQ(expansions.entries().count("watermark"), 0u) << "a section that goes leaves the registry";
}

TEST_F(InspectorSectionTest, HeaderWithoutIconStartsWithTheTitleAndBypassNeedsAnAction) {
    std::unique_ptr<EnabledActionItem> item(makeItem("Rename", QString()));
    item->resize(300, 60);
    // A child of a hidden widget never counts as visible, so the item must be shown for the checks
    // of the bypass button to mean anything.
    item->show();
    test::widgetsApp().processEvents();
    ActionHeader* header = item->header();
    EXPECT_EQ(header->label()->titleX(), 0) << "no 18-pixel gap";
    EXPECT_EQ(header->label()->x(), 12);

    SectionContext context;
    // The button needs both conditions, so three of their combinations are tried: allowed without
    // an action, allowed with one, and an action without permission. Only the second shows it.
    context.canBypass = true;
    item->setSectionContext(context);
    EXPECT_FALSE(header->bypassButton()->isVisible()) << "can bypass, but no toggle action";
    context.toggleBypass = [](bool) {};
    item->setSectionContext(context);
    EXPECT_TRUE(header->bypassButton()->isVisible());
    context.canBypass = false;
    item->setSectionContext(context);
    EXPECT_FALSE(header->bypassButton()->isVisible());
}

TEST_F(InspectorSectionTest, HeaderColoursFollowModifiedBypassedAndAppearance) {
    std::unique_ptr<EnabledActionItem> item(makeItem("Crop"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = dark ? PluffState::darkPalette() : PluffState::lightPalette();
        item->setPalette(palette);
        const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        // The unaccented colour comes from a different source in each appearance: the secondary
        // text colour when dark, the neutral tint when light.
        const QColor plain = dark ? secondaryTextColor(palette) : inspectorNeutralTint();
        // Starts afresh in each pass. The item still holds the bypassed context of the light pass
        // when the dark one begins, and only setting a new context clears that.
        SectionContext context;
        context.sectionID = QStringLiteral("crop");
        item->setSectionContext(context);
        EXPECT_EQ(item->header()->label()->symbolColor(), plain);
        EXPECT_EQ(item->header()->label()->titleColor(), plain);
        context.modified = true;
        item->setSectionContext(context);
        EXPECT_EQ(item->header()->label()->symbolColor(), accent) << "a modified section's symbol";
        // The section is still modified here, so this shows that bypassing outranks the accent.
        // The title then takes the secondary text colour in both appearances.
        context.bypassed = true;
        item->setSectionContext(context);
        EXPECT_EQ(item->header()->label()->symbolColor(), plain) << "bypassed, it loses the accent";
        EXPECT_EQ(item->header()->label()->titleColor(), secondaryTextColor(palette));
    }
}

TEST_F(InspectorSectionTest, BypassSwitchHelpAltAndDimmedControlsThatStillWork) {
    auto* button = new QPushButton(QStringLiteral("Apply"));
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    std::unique_ptr<EnabledActionItem> item(makeItem("Crop", QStringLiteral("crop"), button));
    std::vector<bool> toggles;
    SectionContext context;
    context.sectionID = QStringLiteral("crop");
    context.canBypass = true;
    // Only records the argument and leaves the context alone, so the switch has no reason to
    // change during the clicks.
    context.toggleBypass = [&](bool alt) { toggles.push_back(alt); };
    item->setSectionContext(context);
    // Opens the section; the button in its content must be visible to take the click at the end.
    defaults.setValue(item->expansionKey(), true);
    item->resize(320, 160);
    item->show();
    test::widgetsApp().processEvents();

    InspectorBypassButton* bypass = item->header()->bypassButton();
    EXPECT_TRUE(bypass->isOn()) << "on while the section is active";
    EXPECT_EQ(bypass->toolTip(), QStringLiteral("Turn off Crop (Alt-click to turn off the others)"));
    EXPECT_EQ(bypass->accessibleName(), QStringLiteral("Crop"));

    Qt::KeyboardModifiers held = Qt::NoModifier;
    // The source is set for the whole class and reads a local variable by reference, so it is
    // removed after the loop, before that variable goes out of scope.
    InspectorBypassButton::setModifierSource([&] { return held; });
    const struct { Qt::KeyboardModifiers keys; bool alt; } clicks[] = {
        {Qt::NoModifier, false}, {Qt::AltModifier, true}, {Qt::ControlModifier, false},
        {Qt::ShiftModifier, false}, {Qt::AltModifier | Qt::ShiftModifier, true}};
    for (const auto& click : clicks) {
        held = click.keys;
        QTest::mouseClick(bypass, Qt::LeftButton, click.keys, QPoint(13, 9));
    }
    InspectorBypassButton::setModifierSource({});
    // One entry per click, in the order of the table: Alt gives true, alone or with Shift, while
    // Control or Shift alone gives false.
    EXPECT_EQ(toggles, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_TRUE(bypass->isOn()) << "a click never flips the switch itself";

    context.bypassed = true;
    item->setSectionContext(context);
    EXPECT_FALSE(bypass->isOn());
    EXPECT_EQ(bypass->toolTip(), QStringLiteral("Turn on Crop"));
    EXPECT_DOUBLE_EQ(item->contentOpacity(), 0.4);
    EXPECT_TRUE(button->isEnabled());
    // Dimming is a matter of looks only: at opacity 0.4 the button stays enabled and its own
    // signal still fires.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1) << "bypassed controls still take clicks";
}

// Moving between neighbours may report entering the new section before leaving the old one. An
// exit therefore clears the hover only if it names the section now hovered: leaving crop changes
// nothing while resize is hovered.
TEST(InspectorSectionBypassState, ALateExitKeepsTheNewerHover) {
    InspectorSectionBypass bypass;
    bypass.pointerEntered("crop");
    bypass.pointerEntered("resize");
    bypass.pointerExited("crop");
    EXPECT_EQ(bypass.hoveredID, QStringLiteral("resize"));
    bypass.pointerExited("resize");
    EXPECT_FALSE(bypass.hoveredID);
    // A new state starts with a time more than thirty years back, not with the present.
    EXPECT_LT(bypass.settingsReplacedAt, QDateTime::currentDateTimeUtc().addYears(-30));
}

} // namespace
} // namespace pluff
