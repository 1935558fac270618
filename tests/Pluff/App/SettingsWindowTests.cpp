/*
 * Drives the settings window and its General and Variables panes through real Qt widgets and
 * checks both what they show and what they store. Edits go in through fields, buttons and tabs;
 * results are read back from the widgets, from the scratch settings file, from the model's presets
 * or from pixels of a grabbed picture. A fresh fixture per test supplies the settings file, the
 * defaults over it and the model. The window opener, the hosts resolver, the application palette
 * and the shared defaults outlive a test, so whatever changes them has to put them back.
 * Statements within a test build on each other's state, so their order matters.
 */
#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/AppSettingsGeneral.h"
#include "Pluff/App/Widgets/AppSettingsVariables.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/LoopbackHosts.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Members are built in declaration order: the settings file needs the directory, the defaults need
// the settings, and the model needs both directory and settings. Reordering them would hand a
// later member something not yet constructed. They are destroyed in reverse, so the model goes
// first and the directory last. Windows and panes are locals of the test bodies and so are gone
// before any of these.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        QApplication::setPalette(QPalette());
    }
    // The opener is static and the tests give it lambdas that capture locals by reference, so it
    // must be emptied before another test could call into a finished one. The palette belongs to
    // the whole application and would tint the next test's pictures.
    void TearDown() override {
        AppSettings::setOpener({});
        QApplication::setPalette(QPalette());
    }

    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    // Wraps the same QSettings object the tests hold, so a value written through a pane can be
    // checked either here or directly in the settings.
    UserDefaults defaults{settings};
    std::unique_ptr<Model> model = [this] {
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        return std::make_unique<Model>(std::move(options));
    }();
};

// Matches the title exactly and returns the first hit. A miss is recorded as a nonfatal failure
// and gives null, which lets a loop that tests the pointer go on to the remaining titles.
QCheckBox* checkbox(QWidget& pane, const QString& title) {
    for (auto* box : pane.findChildren<QCheckBox*>())
        if (box->text() == title) return box;
    ADD_FAILURE() << "no checkbox " << title.toStdString();
    return nullptr;
}

TEST_F(SettingsWindow, StoredTabChoosesThePaneAndUnknownTextsShowGeneral) {
    // The null case has to come first: it stands for a key that was not yet written, and no later
    // round removes the key again.
    const std::pair<const char*, AppSettings::Tab> cases[] = {{nullptr, AppSettings::Tab::general},
                                                              {"variables", AppSettings::Tab::variables},
                                                              {"effects", AppSettings::Tab::effects},
                                                              {"watchedFolders", AppSettings::Tab::watchedFolders},
                                                              {"bogus", AppSettings::Tab::general},
                                                              {"presets", AppSettings::Tab::general}};
    for (const auto& [stored, shown] : cases) {
        // Written before the window is built, because the tab to show is checked straight after
        // construction, without any further call.
        if (stored) defaults.setValue(preferencesTabKey, stored);
        AppSettings window(defaults, *model);
        EXPECT_EQ(window.shownTab(), shown) << (stored ? stored : "(none)");
    }
}

TEST_F(SettingsWindow, OpenStoresTheTabAndOpensOrSwitchesTheWindow) {
    // QPointer turns null when the window is destroyed, so the opener can tell a first opening
    // from a later one.
    QPointer<AppSettings> window;
    int opened = 0;
    // Counts its calls and builds the window only once. The window reads the shared defaults
    // rather than the fixture's, since that is where open() stores the tab, as the check after the
    // last open() shows.
    AppSettings::setOpener([&]() -> QWidget* {
        ++opened;
        if (!window) window = new AppSettings(UserDefaults::shared(), *model);
        window->show();
        return window;
    });
    UserDefaults::shared().remove(preferencesTabKey);
    AppSettings::open(AppSettings::Tab::variables);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::variables);
    // The second call runs the opener again, hence the count of 2, but gets the same window back,
    // which must change its tab instead of staying on Variables.
    AppSettings::open(AppSettings::Tab::general);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::general);
    AppSettings::setOpener({}); // no window to open: the tab waits for the next opening
    AppSettings::open(AppSettings::Tab::effects);
    EXPECT_EQ(UserDefaults::shared().value(preferencesTabKey).toString(), "effects");
    // The window from before is still alive and changes tab although no opener ran, so switching
    // an existing window does not depend on the opener.
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::effects);
    // The window goes while the fixture's model, which it was given, still exists. The shared key
    // is then removed by hand, because the fixture's clean-up covers only the opener and the
    // palette.
    delete window;
    UserDefaults::shared().remove(preferencesTabKey);
}

TEST_F(SettingsWindow, IsAsTallAsTheSelectedPane) {
    AppSettings window(defaults, *model);
    window.show();
    // Lets the pending layout and resize events run; the heights compared below are not settled
    // before that.
    QApplication::processEvents();
    QWidget* general = window.pane(AppSettings::Tab::general);
    EXPECT_EQ(window.width(), 620);
    EXPECT_EQ(general->height(), general->sizeHint().height()) << "the General pane neither scrolls nor stretches";
    const int generalHeight = window.height();
    // The enum value doubles as the tab index here and elsewhere in these tests, so the tabs must
    // stand in the order of the enum.
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::variables));
    QApplication::processEvents();
    EXPECT_EQ(window.pane(AppSettings::Tab::variables)->height(), 380);
    // Only a difference is asked for: the General pane's height follows its size hint, which
    // varies with font and style, while the Variables pane has a fixed one.
    EXPECT_NE(window.height(), generalHeight);
    EXPECT_EQ(defaults.value(preferencesTabKey).toString(), "variables");
}

TEST_F(SettingsWindow, TabChangeHidesThePanesAndFadesInOnceAfterTheLastChange) {
    AppSettings window(defaults, *model);
    EXPECT_EQ(window.contentOpacity(), 1.0);
    // QTabWidget reports a change only when the index really changes, and with nothing stored
    // General is already current. Choosing it again must therefore leave the panes visible and
    // start no fade.
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::general)); // the current tab
    EXPECT_EQ(window.contentOpacity(), 1.0);
    EXPECT_FALSE(window.isFadeInPending());

    // No events are processed between this change and the next, so a timer cannot fire in between:
    // the panes must be hidden within the call itself, and the fade-in is still waiting when the
    // second change arrives.
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::effects));
    EXPECT_EQ(window.contentOpacity(), 0.0);
    EXPECT_TRUE(window.isFadeInPending());
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::variables));
    EXPECT_EQ(window.contentOpacity(), 0.0);
    EXPECT_TRUE(window.isFadeInPending()) << "one pending fade-in, restarted by the second change";
    // Runs the event loop until the opacity is back to 1, for five seconds at most. The pending
    // flag must have dropped by then.
    QTRY_COMPARE_WITH_TIMEOUT(window.contentOpacity(), 1.0, 5000);
    EXPECT_FALSE(window.isFadeInPending());
}

TEST_F(SettingsWindow, GeneralShowsTheDefaultsWithoutWritingThem) {
    // Records each consent the pane passes to its callback, in order, so that a missing or doubled
    // call shows up as well as a wrong value.
    std::vector<bool> handedOver;
    AppSettingsGeneral pane(defaults, [&](bool consent) { handedOver.push_back(consent); });
    EXPECT_EQ(pane.themePopUp()->currentText(), "Automatic");
    const std::pair<const char*, bool> shown[] = {{"Interface sounds", true},
                                                  {"Confetti when images are saved", true},
                                                  {"Replace previous images", true},
                                                  {"Automatically compress images", true},
                                                  {"Show exported images in the file manager", false},
                                                  {"Search full-size photos for small barcodes", false},
                                                  {"Check for Beta Updates", false},
                                                  {"Share usage data", false}};
    for (const auto& [title, on] : shown)
        if (auto* box = checkbox(pane, title)) EXPECT_EQ(box->isChecked(), on) << title;
    // Showing a default must not store it, or a later change of that default would not reach
    // anyone who had once opened the pane. This check has to precede the first click, which does
    // write.
    EXPECT_TRUE(settings->allKeys().isEmpty());

    // Off by default, so the first click turns it on and the second off. Both the stored value and
    // the callback must follow, and the second click stores false instead of leaving true behind.
    checkbox(pane, "Share usage data")->click();
    EXPECT_EQ(defaults.truthValue("shareUsageDataKey"), true);
    checkbox(pane, "Share usage data")->click();
    EXPECT_EQ(defaults.truthValue("shareUsageDataKey"), false);
    EXPECT_EQ(handedOver, (std::vector<bool>{true, false}));

    // On by default, so a single click has to store false.
    checkbox(pane, "Confetti when images are saved")->click();
    EXPECT_EQ(defaults.truthValue("confettiEnabledKey"), false);

    // regression: the Export row said written images keep the original's modification date (they
    // carry the time of their writing) and named a "Keep creation date" found nowhere.
    for (auto* label : pane.findChildren<QLabel*>())
        for (const char* claim : {"modification date", "creation date"})
            EXPECT_FALSE(label->text().contains(claim, Qt::CaseInsensitive)) << label->text().toStdString();
}

TEST_F(SettingsWindow, GeneralKeepsTheModelServerAndWarnsOfAnotherComputer) {
    AppSettingsGeneral pane(defaults, {});
    pane.resize(640, pane.sizeHint().height());
    pane.show();
    QLineEdit* server = pane.modelServerField();
    EXPECT_TRUE(server->text().isEmpty());
    // isVisibleTo asks whether the label would show if the pane did, so the answer comes from the
    // label's own hidden state and not from whether the window has reached the screen.
    EXPECT_FALSE(pane.modelServerWarning()->isVisibleTo(&pane));

    // setText emits textChanged but not editingFinished. The warning must therefore follow the
    // text as it changes, while the setting waits for the end of the editing.
    server->setText("http://192.168.1.20:8080");
    EXPECT_TRUE(pane.modelServerWarning()->isVisibleTo(&pane)) << "another computer's address";
    EXPECT_FALSE(settings->contains("describeServerURLKey")) << "nothing written while typing";
    test::saveScreenshot(pane, "general-model-server-warning");
    const QImage warned = test::picture(pane);
    // Ink is measured in picture pixels and the label in logical ones, hence the device pixel
    // ratio. A label 300 wide at ratio 2 needs ink wider than 300 / 3 * 2 = 200 pixels, so a label
    // that is marked visible but not painted fails.
    EXPECT_GT(test::inkBounds(warned, test::areaOf(warned, pane, *pane.modelServerWarning()), 40).width(),
              pane.modelServerWarning()->width() / 3 * warned.devicePixelRatio()) << "the warning is drawn";
    // Sent by hand because nothing here presses Return or moves the focus, which is what would
    // otherwise end the editing.
    emit server->editingFinished();
    EXPECT_EQ(settings->value("describeServerURLKey").toString(), "http://192.168.1.20:8080");

    // The blanks around the address must neither raise the warning nor reach the settings: the
    // stored text is the trimmed one.
    server->setText(" http://127.0.0.1:8080 ");
    EXPECT_FALSE(pane.modelServerWarning()->isVisibleTo(&pane));
    emit server->editingFinished();
    EXPECT_EQ(settings->value("describeServerURLKey").toString(), "http://127.0.0.1:8080");
    pane.modelField()->setText("llava");
    emit pane.modelField()->editingFinished();
    EXPECT_EQ(settings->value("describeModelKey").toString(), "llava");

    // A second pane over the same defaults has to read both fields back, which shows that the
    // stored texts are what fills them.
    AppSettingsGeneral again(defaults, {});
    EXPECT_EQ(again.modelServerField()->text(), "http://127.0.0.1:8080");
    EXPECT_EQ(again.modelField()->text(), "llava");
}

// Whether every label shown in the pane is drawn whole inside the window: wrapped lines as tall
// as they need, nothing beyond the window's edges.
void expectLabelsWhole(QWidget& window, QWidget& pane, const std::string& when) {
    for (QLabel* label : pane.findChildren<QLabel*>()) {
        // Hidden labels, such as the warning while it does not apply, and empty ones take no part:
        // their geometry says nothing about what a user sees.
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        // The label's place is translated into window coordinates, since its own position is
        // relative to whichever parent it is nested in.
        const QRect area(label->mapTo(&window, QPoint()), label->size());
        EXPECT_TRUE(window.rect().contains(area)) << label->text().toStdString() << " " << when;
        // Only a wrapping label needs more height as it gets narrower; one squeezed below
        // heightForWidth would lose its last lines.
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString() << " " << when;
    }
}

// regression: the red line under the model server did not make the General pane grow, and it and
// the Import rows' captions were cut at the window's foot.
TEST_F(SettingsWindow, GeneralGrowsWithTheServerWarningAndShowsEveryLineWhole) {
    AppSettings window(defaults, *model);
    window.show();
    test::settleLayout(window);
    auto* general = static_cast<AppSettingsGeneral*>(window.pane(AppSettings::Tab::general));
    expectLabelsWhole(window, *general, "at first");
    // Taken after the layout has settled, as it serves twice: the window must exceed it with the
    // warning and return to exactly this height without it.
    const int before = window.height();

    general->modelServerField()->setText("http://192.168.1.20:8080");
    // The window takes its new height through the event loop and not within setText, so the test
    // waits. Without the growth there is nothing further to measure, hence the ASSERT.
    ASSERT_TRUE(test::runEventsUntil([&] { return window.height() > before; })) << "the window grows with the line";
    test::settleLayout(window);
    EXPECT_EQ(general->height(), general->sizeHint().height());
    expectLabelsWhole(window, *general, "with the warning");
    const QImage picture = test::picture(window);
    test::saveScreenshot(window, "general-with-server-warning");
    QLabel* warning = general->modelServerWarning();
    const QRect drawn = test::inkBounds(picture, test::areaOf(picture, window, *warning), 40);
    // Compares the ink with nine tenths of the text's width on one line. An advance of 250 at
    // ratio 2 asks for more than 250 * 9 / 10 * 2 = 450 pixels, so a text cut off well before its
    // end fails; the tenth allows for side bearings and faint edges.
    EXPECT_GT(drawn.width(), warning->fontMetrics().horizontalAdvance(warning->text()) * 9 / 10 * picture.devicePixelRatio())
        << "the warning is drawn whole";
    // The pane's last line, the usage caption, lies above the window's foot.
    QLabel* last = nullptr;
    // Picks the visible label whose top edge lies lowest in the window, whatever its parent. With
    // two at the same height the first found stays.
    for (QLabel* label : general->findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && (!last || label->mapTo(&window, QPoint()).y() > last->mapTo(&window, QPoint()).y()))
            last = label;
    ASSERT_TRUE(last);
    EXPECT_FALSE(test::inkBounds(picture, test::areaOf(picture, window, *last), 40).isEmpty());

    general->modelServerField()->setText("http://127.0.0.1:8080");
    EXPECT_TRUE(test::runEventsUntil([&] { return window.height() == before; })) << "and shrinks back";
}

// regression: "localhost" counted by its name, even where the hosts file sent it elsewhere.
TEST_F(SettingsWindow, GeneralWarnsOfALocalhostThatIsAnotherComputer) {
    // Swaps the process-wide resolver and restores the former one in the destructor, so it comes
    // back even when an ASSERT leaves the test early. Declared before the pane, it is destroyed
    // after it, so the pane lives entirely under a replaced resolver.
    struct Resolver {
        HostsResolver previous = setHostsResolver([](const QString&) { return std::vector{QHostAddress("192.0.2.77")}; });
        ~Resolver() { setHostsResolver(previous); }
    } resolver;
    AppSettingsGeneral pane(defaults, {});
    pane.resize(640, pane.sizeHint().height());
    pane.show();
    QLineEdit* server = pane.modelServerField();
    server->setText("http://localhost:8080");
    ASSERT_TRUE(pane.modelServerWarning()->isVisibleTo(&pane));
    EXPECT_EQ(pane.modelServerWarning()->text(), "Only a server on this computer can be used.");
    // The returned resolver is dropped on purpose: the one to restore is already held in the
    // struct above.
    setHostsResolver([](const QString&) { return std::vector{QHostAddress("127.0.0.1"), QHostAddress("::1")}; });
    // The port differs from the one before because QLineEdit emits textChanged only for a
    // different text; the same address again would not be judged anew with the new resolver.
    server->setText("http://localhost:8081");
    EXPECT_FALSE(pane.modelServerWarning()->isVisibleTo(&pane)) << "where it is this computer";
    server->setText("http://[::ffff:127.0.0.1]:8080");
    EXPECT_FALSE(pane.modelServerWarning()->isVisibleTo(&pane));
}

// regression: "127.0.0.1:8080", as a server prints its address, was refused as another computer.
TEST_F(SettingsWindow, GeneralTakesAServerAddressAsServersPrintIt) {
    AppSettingsGeneral pane(defaults, {});
    pane.resize(640, pane.sizeHint().height());
    pane.show();
    struct Case {
        const char* address;
        bool warns;
    };
    // The pane is reused, so each address is judged by replacing the previous one. The last case
    // shows that leaving out the scheme does not switch the warning off: a bare address of another
    // computer still raises it.
    for (const Case c : {Case{"127.0.0.1:8080", false}, Case{"[::1]:8080", false},
                         Case{"http://127.0.0.1:8080/v1", false}, Case{"192.168.1.20:8080", true}}) {
        pane.modelServerField()->setText(QString::fromLatin1(c.address));
        EXPECT_EQ(pane.modelServerWarning()->isVisibleTo(&pane), c.warns) << c.address;
    }
}

TEST_F(SettingsWindow, ThemePopUpIsFixedWidthAndDarkAppliesAtOnce) {
    PluffState state(defaults, nullptr);
    AppSettingsGeneral pane(defaults, {});
    QComboBox* theme = pane.themePopUp();
    // setCurrentIndex does not emit activated, so this pass tries each title's length without
    // choosing a theme as a user would. The width must stay the same for short and long titles.
    for (int i = 0; i < theme->count(); ++i) {
        theme->setCurrentIndex(i);
        EXPECT_EQ(theme->width(), 180);
    }
    theme->setCurrentIndex(0);
    const int dark = theme->findText("Dark");
    // QComboBox emits activated only for a user's choice, so it is sent by hand. The palette is
    // checked right after without running the event loop: the theme must take effect within the
    // signal.
    emit theme->activated(dark);
    EXPECT_EQ(storedInterfaceTheme(defaults), InterfaceTheme::dark);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5);
}

// --- Variables

struct VariablesPane {
    // Has to be declared before the editor reference, which is bound from it during construction.
    AppSettingsVariables pane;
    CustomVariablesEditor& editor = *pane.editor();
    VariablesPane(Model& model, UserDefaults& defaults) : pane(model, defaults) {}

    // Names in the order of the store, which the tests take to be the order of the table's rows.
    std::vector<std::string> names() {
        std::vector<std::string> names;
        for (const auto& variable : pane.store().variables()) names.push_back(variable.name);
        return names;
    }
    // Types a name into a row's field and presses Return.
    void rename(int row, const QString& text) {
        // The field is fetched anew for each rename, so nothing here holds on to a row's widget
        // across additions.
        QLineEdit* field = editor.nameField(row);
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // An empty string means that no message is showing. A hidden label may still hold an old text,
    // so visibility decides and not the text alone.
    QString problem() const { return editor.problemLabel()->isVisibleTo(&editor) ? editor.problemLabel()->text() : QString(); }
};

TEST_F(SettingsWindow, VariablesAddsFreeNamesAndSelectsTheNewRow) {
    VariablesPane shown(*model, defaults);
    EXPECT_FALSE(shown.editor.deleteButton()->isEnabled()) << "nothing selected";
    shown.editor.addButton()->click();
    EXPECT_EQ(shown.names(), (std::vector<std::string>{"Variable"}));
    // The selection is the variable's id, not its row, so it is compared with the id in the store.
    EXPECT_EQ(shown.editor.selection(), shown.pane.store().variables()[0].id);
    EXPECT_TRUE(shown.editor.deleteButton()->isEnabled());
    shown.editor.addButton()->click();
    EXPECT_EQ(shown.names(), (std::vector<std::string>{"Variable", "Variable 2"}));
    EXPECT_EQ(shown.editor.selection(), shown.pane.store().variables()[1].id);
    // Frees the name "Variable" while "Variable 2" remains. The next addition must take the freed
    // name instead of counting on to "Variable 3".
    shown.rename(0, "Client");
    shown.editor.addButton()->click();
    EXPECT_EQ(shown.names(), (std::vector<std::string>{"Client", "Variable 2", "Variable"}));
    EXPECT_EQ(shown.editor.nameField(2)->text(), "Variable");
    EXPECT_EQ(shown.editor.table()->model()->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(shown.editor.addButton()->accessibleName(), "Add Variable");
    EXPECT_EQ(shown.editor.deleteButton()->toolTip(), "Delete the selected variable");
}

TEST_F(SettingsWindow, VariablesRenameShowsTheStoresNameAndItsProblem) {
    VariablesPane shown(*model, defaults);
    shown.editor.addButton()->click();
    shown.rename(0, "Client");
    shown.editor.addButton()->click(); // "Variable", row 1
    // The longest name allowed: 40 characters pass, and the same text with one more is refused.
    const QString forty(40, QChar('x'));
    struct Case {
        QString typed;
        QString problem; // empty: accepted
        QString shownAfter;
    };
    // The cases run in order on one row, so each starts from the name the last accepted one left.
    // "Agency" survives the 41 characters, then the 40 are taken and stay through the refusals
    // that follow. "client" collides with "Client" in row 0, so names are compared without regard
    // to case.
    const Case cases[] = {
        {"  Agency  ", {}, "Agency"},
        {forty + "y", "Use 40 characters or fewer.", "Agency"},
        {forty, {}, forty},
        {"a:b", "A name can’t include { } : or /.", forty},
        {"a/b", "A name can’t include { } : or /.", forty},
        {"client", "There’s already a variable with this name.", forty},
        {"", "A variable needs a name.", forty},
    };
    for (const auto& [typed, problem, shownAfter] : cases) {
        shown.rename(1, typed);
        EXPECT_EQ(shown.problem(), problem) << typed.toStdString();
        EXPECT_EQ(shown.editor.nameField(1)->text(), shownAfter) << typed.toStdString();
        EXPECT_EQ(QString::fromStdString(shown.pane.store().variables()[1].name), shownAfter) << typed.toStdString();
    }
    // A refused name's message stays until an unchanged commit, here leaving the field.
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    // The pane is not shown and has no real focus to lose, so the event is sent directly. The
    // field already holds the stored name again, which makes this a commit without a change.
    QApplication::sendEvent(shown.editor.nameField(1), &leaving);
    EXPECT_EQ(shown.problem(), "");
    // Brings a message back, both for the picture and for the check that adding a row clears it.
    shown.rename(1, "a:b");
    EXPECT_FALSE(shown.problem().isEmpty());
    shown.pane.resize(620, AppSettingsVariables::paneHeight);
    test::saveScreenshot(shown.pane, "settings-variables-problem");
    const QImage problem = test::picture(shown.pane);
    QLabel& problemLabel = *shown.editor.problemLabel();
    // The ink must cover four fifths of the text, or of the label where that is narrower. With a
    // text of 200, a label of 500 and ratio 2 that is 0.8 * 200 * 2 = 320 pixels.
    EXPECT_GE(test::inkBounds(problem, test::areaOf(problem, shown.pane, problemLabel), 40).width(),
              0.8 * std::min(problemLabel.fontMetrics().horizontalAdvance(problemLabel.text()), problemLabel.width()) *
                  problem.devicePixelRatio()) << "the problem is drawn";
    shown.editor.addButton()->click();
    EXPECT_EQ(shown.problem(), "") << "adding clears the message";
}

TEST_F(SettingsWindow, VariablesDeletionNamesThePresetsUsingTheVariable) {
    EXPECT_EQ(CustomVariablesEditor::deletionMessage(0), "Its tags will be left empty.");
    EXPECT_EQ(CustomVariablesEditor::deletionMessage(1), "Used by 1 preset. Its tags will be left empty.");
    std::vector<Preset> presets(3, Preset::make("Uses", ProcessParams()));
    // One preset uses the tag in its export folder, the next in its metadata and in lower case,
    // and the third has none. The expected count of 2 thus needs both places searched and case
    // ignored.
    presets[0].settings.exportParams.subfolderTemplate = "{{var:Client}}/{{date}}";
    presets[1].settings.metadata.write.creator = "{{var:client}}";
    presets[2].name = "Plain";
    model->setPresets(presets);

    VariablesPane shown(*model, defaults);
    shown.editor.addButton()->click();
    shown.rename(0, "Client");
    shown.editor.addButton()->click();
    // Row 1 still has the name "Variable", which no preset mentions; row 0 is "Client", used by
    // two. Cancelling leaves both rows in place, so the row numbers hold for the next round and
    // for the deletion below.
    for (const auto& [row, message] : {std::pair{1, "Its tags will be left empty."},
                                       std::pair{0, "Used by 2 presets. Its tags will be left empty."}}) {
        shown.editor.table()->selectRow(row);
        shown.editor.deleteButton()->click();
        QMessageBox* confirmation = shown.editor.deleteConfirmation();
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->informativeText(), message);
        EXPECT_EQ(confirmation->text(), row ? "Delete “Variable”?" : "Delete “Client”?");
        confirmation->button(QMessageBox::Cancel)->click();
        QApplication::processEvents();
        EXPECT_EQ(shown.pane.store().variables().size(), 2u) << "cancel keeps it";
    }
    shown.editor.table()->selectRow(0);
    shown.editor.deleteButton()->click();
    // This button is found by its text, which must be exactly "Delete", whereas Cancel is reached
    // through its standard role.
    for (auto* button : shown.editor.deleteConfirmation()->buttons())
        if (button->text() == "Delete") button->click();
    QApplication::processEvents();
    EXPECT_EQ(shown.names(), (std::vector<std::string>{"Variable"}));
    // The deleted row was the selected one. The selection must become empty rather than pass to
    // the remaining row, and with it the delete button goes off.
    EXPECT_FALSE(shown.editor.selection());
    EXPECT_FALSE(shown.editor.deleteButton()->isEnabled());
}

TEST_F(SettingsWindow, VariablesValuesAreSavedAsTypedAndRenamesReachThePresets) {
    std::vector<Preset> presets{Preset::make("Client folders", ProcessParams())};
    // The tags use "Variable" because that is the name a first added row receives; renaming that
    // row later has to carry them along.
    presets[0].settings.exportParams.subfolderTemplate = "{{var:Variable}}/{{date}}";
    model->setPresets(presets);
    ProcessParams inUse;
    inUse.metadata.write.creator = "{{var:Variable}}";
    SettingsText(*settings).store(inUse);
    // Created after the settings in use were stored, so whatever it records comes from the steps
    // below.
    QSignalSpy heard(&defaults, &UserDefaults::changed);
    {
        VariablesPane shown(*model, defaults);
        shown.editor.addButton()->click();
        // No Return follows: the value must be in the store after typing alone, unlike a name,
        // which waits for its commit.
        QTest::keyClicks(shown.editor.valueField(0), "Orvane");
        EXPECT_EQ(shown.pane.store().variables()[0].value, "Orvane");
        shown.rename(0, "Client");
    }
    EXPECT_EQ(model->presets()[0].settings.exportParams.subfolderTemplate, "{{var:Client}}/{{date}}");
    EXPECT_EQ(SettingsText(*settings).load().metadata.write.creator, "{{var:Client}}");
    bool settingsHeard = false;
    // The signal's first argument is the key that changed. Other keys may be reported too, so the
    // whole record is searched for this one.
    for (const auto& arguments : heard) settingsHeard |= arguments[0].toString() == SettingsText::settingsKey;
    EXPECT_TRUE(settingsHeard) << "the settings in use were rewritten where their readers hear of it";

    model->savePresets(); // the model's next save keeps the new tags
    // Read from the file and not from the model, to show that saving does not bring the old tags
    // back.
    EXPECT_EQ(Presets::read(model->presetsFile())[0].settings.exportParams.subfolderTemplate,
              "{{var:Client}}/{{date}}");

    VariablesPane reopened(*model, defaults); // as after a restart: read from the settings
    EXPECT_EQ(reopened.editor.nameField(0)->text(), "Client");
    EXPECT_EQ(reopened.editor.valueField(0)->text(), "Orvane");
}

// regression: in the settings window "+", a name, Tab and a value all went into the name (the
// setting became [{"name":"clientACMEACME","value":""}]), a click on the Value cell typed into the
// name as well, and the empty table showed the General tab's controls inside its frame.
TEST_F(SettingsWindow, VariablesTakeANameAndAValueFromTheKeyboard) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        // Both rounds share the fixture's settings, so the variable typed in the light round has
        // to go before the dark one, which again expects an empty table and starts on General.
        defaults.remove(CustomVariableStore::settingsKey);
        defaults.setValue(preferencesTabKey, "general");
        AppSettings window(defaults, *model);
        window.show();
        // The keyboard checks below go by the application's focus widget, which needs an active
        // window; the wait also gives the screen grab something to read.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::settleLayout(window);
        // From General to Variables by the tab, as a user goes.
        QTabBar* bar = window.tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(static_cast<int>(AppSettings::Tab::variables)).center());
        ASSERT_EQ(window.shownTab(), AppSettings::Tab::variables);
        // The tab click hides the panes until the fade-in is over; a grab before that would not
        // show the table at full strength.
        QTRY_COMPARE_WITH_TIMEOUT(window.contentOpacity(), 1.0, 5000);
        test::settleLayout(window);
        auto& pane = static_cast<AppSettingsVariables&>(*window.pane(AppSettings::Tab::variables));
        CustomVariablesEditor& editor = *pane.editor();
        QTableView& table = *editor.table();

        // The empty table is drawn as a table: its inside, as it reaches the screen, is one even
        // ground below the header.
        const auto onScreen = [&](const std::string& name) {
            // Settles the layout, then copies the window's pixels from the screen instead of
            // having the widgets paint themselves into an image. The fixed RGB32 format gives the
            // measurements one pixel layout on every screen.
            test::settleLayout(window);
            const QImage grabbed =
                window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            grabbed.save(QString::fromStdString((test::outputDir() / (name + (dark ? "-dark.png" : "-light.png"))).string()));
            return grabbed;
        };
        QImage shown = onScreen("settings-variables-empty");
        // Drawn in by two pixels on each side, so that the frame and the header's edge do not
        // count towards the spread of greys.
        const QRect inside = test::areaOf(shown, window, *table.viewport()).adjusted(2, 2, -2, -2);
        EXPECT_LT(test::greySpread(shown, inside), 12) << "nothing of another pane shows through";
        EXPECT_EQ(test::drawnDark(shown, inside), dark);

        QTest::mouseClick(editor.addButton(), Qt::LeftButton);
        ASSERT_TRUE(editor.nameField(0));
        EXPECT_EQ(QApplication::focusWidget(), editor.nameField(0)) << "the new name takes the typing";
        // Typed at whatever has the focus, not at a named field, as only that shows where a user's
        // keys would go. The store must end up with "client" alone, so the typing has to replace
        // the name the row was given.
        QTest::keyClicks(QApplication::focusWidget(), "client");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), editor.valueField(0)) << "Tab goes on to the value";
        QTest::keyClicks(QApplication::focusWidget(), "ACME");
        const CustomVariable stored = pane.store().variables().at(0);
        EXPECT_EQ(stored.name, "client");
        EXPECT_EQ(stored.value, "ACME");

        // A click in a cell edits that cell's own field.
        QTest::mouseClick(editor.nameField(0), Qt::LeftButton);
        // The focus must leave the name just clicked for the value, so that the keys below reach
        // the value only.
        QTest::mouseClick(editor.valueField(0), Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), editor.valueField(0));
        // A click puts the cursor somewhere inside the text; End moves it behind "ACME", so the
        // result is "ACME Ltd" wherever the click landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), " Ltd");
        EXPECT_EQ(pane.store().variables().at(0).value, "ACME Ltd");
        EXPECT_EQ(pane.store().variables().at(0).name, "client");
        // A separate store over the same settings sees only what was written there, not what the
        // pane holds in memory.
        EXPECT_EQ(CustomVariableStore(*settings).variables().at(0).value, "ACME Ltd") << "as a relaunch reads it";

        // Both cells show what they hold.
        shown = onScreen("settings-variables-typed");
        // Each field's ink must span at least six tenths of its text's width in picture pixels, so
        // an empty-looking or mostly covered cell fails.
        for (QLineEdit* field : {editor.nameField(0), editor.valueField(0)}) {
            const QRect ink = test::inkBounds(shown, test::areaOf(shown, window, *field), 50);
            EXPECT_GE(ink.width(), 0.6 * field->fontMetrics().horizontalAdvance(field->text()) * shown.devicePixelRatio())
                << field->text().toStdString();
        }
    }
    QApplication::setPalette(QPalette());
}

TEST_F(SettingsWindow, EditVariablesButtonOpensTheVariablesPane) {
    int opened = 0;
    // Returns no window, which open() has to accept; the count and the stored tab still show that
    // the button asked for the Variables pane.
    AppSettings::setOpener([&]() -> QWidget* {
        ++opened;
        return nullptr;
    });
    EditVariablesButton button;
    EXPECT_EQ(button.text(), "Edit Variables…");
    button.click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(UserDefaults::shared().value(preferencesTabKey).toString(), "variables");
    UserDefaults::shared().remove(preferencesTabKey);
}

TEST_F(SettingsWindow, ScreenshotsOfEveryTabLightAndDark) {
    CustomVariableStore variables(*settings);
    // The first variable is added as "Variable", given its value and then renamed, which leaves
    // that name free for the second. The Variables pictures thus have two filled rows.
    variables.setValue("Orvane Software", variables.addVariable().id);
    variables.renameVariable(variables.variables()[0].id, "Client");
    variables.setValue("2026", variables.addVariable().id);
    for (const auto theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        PluffState state(defaults, nullptr);
        storeInterfaceTheme(defaults, theme);
        for (const auto tab : {AppSettings::Tab::general, AppSettings::Tab::watchedFolders,
                               AppSettings::Tab::variables, AppSettings::Tab::effects}) {
            // Stored before the window is built, so it opens directly on this tab with no tab
            // change and no fade to wait for.
            defaults.setValue(preferencesTabKey, AppSettings::rawValue(tab));
            AppSettings window(defaults, *model);
            window.setContentsMargins(0, 0, 0, 0);
            test::saveScreenshot(window, "settings-" + AppSettings::rawValue(tab).toStdString() + "-" +
                                             std::string(rawValue(theme)));
            // The stored tab is the one shown, drawn in the theme asked for, with its page's
            // controls and the tab bar's titles showing.
            EXPECT_EQ(window.shownTab(), tab);
            const QImage shown = test::picture(window);
            // A square of 6 by 6 pixels near the bottom right corner, taken as plain ground to
            // judge the theme by. In a picture 620 wide it starts at x = 610 and ends 4 pixels
            // before the edge.
            const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
            EXPECT_EQ(test::drawnDark(shown, corner), theme == InterfaceTheme::dark) << test::greyAt(shown, corner);
            ASSERT_TRUE(window.tabs()->currentWidget());
            // A wide spread of greys means that text and controls stand out from the ground; a
            // blank page or tab bar would be nearly even, as the empty table is required to be
            // above.
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *window.tabs()->currentWidget())), 80);
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *window.tabs()->tabBar())), 80);
        }
    }
}

} // namespace
} // namespace pluff
