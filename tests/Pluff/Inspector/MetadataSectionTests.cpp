/*
 * Tests the metadata section of the sidebar: the mode picker and its remove boxes, the written
 * text fields, the capture date, and the location with its map popover. Settings go in through the
 * fixture's store and come back through stored, while the widgets are driven by clicks, typed keys
 * or signals emitted by hand. Model availability and place lookup are passed in, so most results
 * depend on neither an installed model nor real place data; one test uses the default offline
 * geocoder instead. Searches may finish later, so tests run the event loop before they read a
 * result.
 */
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/MetadataDateFields.h"
#include "Pluff/Inspector/Widgets/MetadataLocationFields.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Inspector/Widgets/MetadataWriteFields.h"
#include "Pluff/Inspector/Widgets/SidebarCompress.h"
#include "Pluff/Inspector/Widgets/SidebarMetadata.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"

#include "Pluff/Export/PlaceSearch.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Pluff/Inspector/InspectorFixture.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace pluff {
namespace {

using namespace std::chrono_literals;

using Fixture = test::InspectorFixture;

// The section takes a function rather than a value because it can ask again later. This one gives
// a fixed answer, so the tests do not depend on the machine.
DescribeAvailabilityStatus available() { return DescribeAvailabilityStatus::available; }

// Answers searches at once from a small table, or holds them until the test answers.
class TableGeocoder final : public Geocoder {
public:
    // Completes at once with no place, so a place name seen with this geocoder comes from a
    // search.
    void reverseGeocode(MetadataCoordinate, Completion completion) override { completion(std::nullopt); }
    void searchPlace(std::string query, SearchCompletion completion) override {
        // Held completions are keyed by query. A second search for the same text would replace the
        // first, whose completion would then not run.
        if (holds) {
            held[query] = std::move(completion);
            return;
        }
        // The lookup is exact, including case. A query that is not in the table completes with
        // nullopt, which stands for no match.
        const auto found = places.find(query);
        completion(found == places.end() ? std::nullopt : std::optional(found->second));
    }
    // Answers one held search, which lets a test choose the order of the replies. The query must
    // be both held and in the table, as at() throws otherwise.
    void answer(const std::string& query) {
        // The completion is moved out and its entry erased before the call, so a completion that
        // starts another search finds the map in a settled state.
        auto completion = std::move(held.at(query));
        held.erase(query);
        completion(places.at(query));
    }
    // Must be set before a search starts; switching it on later does not hold back an answer
    // already given.
    bool holds = false;
    // The result of make() is dereferenced without a check, so a new entry needs a valid latitude
    // and longitude.
    std::map<std::string, PlaceSearchResult> places{
        {"Paris", {*MetadataCoordinate::make(48.8566, 2.3522), "Paris, Île-de-France, France"}},
        {"Oslo", {*MetadataCoordinate::make(59.9127, 10.7461), "Oslo, Oslo, Norway"}}};
    std::map<std::string, SearchCompletion> held;
};

// isVisibleTo answers as if top were on screen, so it works on sections that are not shown. Unlike
// isHidden, it also notices a hidden parent between the widget and top.
bool shown(const QWidget* widget, const QWidget* top) { return widget->isVisibleTo(top); }

// The titles of the rows shown, top to bottom (empty titles as "").
QStringList shownRows(const QWidget& top) {
    QStringList titles;
    // findChildren searches the whole tree, so rows inside the nested date, location and write
    // fields count too. The order is that of the object tree, which matches the screen only while
    // rows are created in the order they are shown.
    for (const ActionField* row : top.findChildren<ActionField*>())
        if (row->isVisibleTo(&top)) titles.append(row->label()->text());
    return titles;
}

TEST(SidebarMetadata, RowsFollowTheMode) {
    Fixture f;
    SidebarPrivacy section(&f.defaults, available);
    SidebarMetadata& rows = *section.metadata();
    EXPECT_EQ(section.expansionKey(), inspectorSectionExpandedKey("Metadata"));
    EXPECT_FALSE(section.isExpanded()) << "collapsed until expanded once";
    EXPECT_EQ(rows.modePicker()->currentText(), "Remove All Metadata");
    EXPECT_EQ(shownRows(rows), QStringList({"Mode"}));

    ProcessParams settings;
    // The flags are gps, camera, dateTime, author and other, in that order. No mode is set here:
    // with each flag on, the mode is read from the flags as keep all.
    settings.metadata.keep(true, true, true, true, true);
    f.store(settings);
    EXPECT_EQ(rows.modePicker()->currentText(), "Keep All Metadata");
    EXPECT_EQ(shownRows(rows), QStringList({"Mode", "Keywords", "Capture Date", "Location"}));

    // Replace cannot be told from the flags, so it is set explicitly. It adds the text fields,
    // while the date and location rows stay.
    settings.metadata.setMode(MetadataMode::replace);
    f.store(settings);
    EXPECT_EQ(shownRows(rows), QStringList({"Mode", "Title", "Description", "Creator", "Copyright", "Website",
                                            "Keywords", "Capture Date", "Location"}));
    EXPECT_FALSE(shown(rows.writeFields()->keywordsModeRow(), &rows)) << "no keywords mode in replace";
}

TEST(SidebarMetadata, RemoveBoxesAreTheFlagsThatAreOff) {
    Fixture f;
    SidebarPrivacy section(&f.defaults, available);
    SidebarMetadata& rows = *section.metadata();
    ProcessParams settings;
    // A box means remove and a flag means keep, so the boxes show the opposite: on, off, on, off,
    // on becomes unchecked, checked, unchecked, checked, unchecked. A mixture with no chosen mode
    // reads as Custom.
    settings.metadata.keep(true, false, true, false, true);
    f.store(settings);
    EXPECT_EQ(rows.modePicker()->currentText(), "Custom");
    ASSERT_TRUE(shown(rows.removeRow(), &rows));
    QList<bool> checked;
    for (QCheckBox* box : rows.removeBoxes()) checked.append(box->isChecked());
    EXPECT_EQ(checked, QList<bool>({false, true, false, true, false}));
    EXPECT_EQ(rows.removeBoxes()[0]->text(), "Location");
    EXPECT_EQ(rows.removeBoxes()[1]->text(), "Camera && lens") << "an ampersand shown, not a shortcut";

    // Keep All and back to Custom keeps the flags.
    emit rows.modePicker()->selectionChosen(int(MetadataMode::keepAll));
    EXPECT_EQ(f.stored().metadata.mode(), MetadataMode::keepAll);
    EXPECT_FALSE(shown(rows.removeRow(), &rows));
    emit rows.modePicker()->selectionChosen(int(MetadataMode::custom));
    // The trip through Keep All changed only the mode. Had it switched the flags on, coming back
    // to Custom would lose what the user had picked.
    const MetadataParams custom = f.stored().metadata;
    EXPECT_TRUE(custom.gps && !custom.camera && custom.dateTime && !custom.author && custom.other);
    EXPECT_TRUE(shown(rows.removeRow(), &rows));

    // A chosen custom stays custom with every box checked.
    for (QCheckBox* box : rows.removeBoxes())
        if (!box->isChecked()) box->click();
    // Once each box is checked the flags alone would mean remove all. The mode chosen through the
    // picker wins, so the boxes do not vanish while they are being clicked.
    EXPECT_EQ(f.stored().metadata.mode(), MetadataMode::custom);
    EXPECT_TRUE(shown(rows.removeRow(), &rows));

    // Derived from the flags alone, checking the last box removes everything and hides the rows.
    settings.metadata = MetadataParams();
    // A fresh MetadataParams has no chosen mode, so storing it drops the Custom picked above. Only
    // the last flag is on, which still reads as Custom until its box is clicked.
    settings.metadata.keep(false, false, false, false, true);
    f.store(settings);
    EXPECT_EQ(rows.modePicker()->currentText(), "Custom");
    rows.removeBoxes()[4]->click();
    EXPECT_EQ(f.stored().metadata.mode(), MetadataMode::removeAll);
    EXPECT_EQ(rows.modePicker()->currentText(), "Remove All Metadata");
    EXPECT_EQ(shownRows(rows), QStringList({"Mode"}));
}

TEST(SidebarMetadata, KeywordsChoices) {
    Fixture f;
    SidebarPrivacy section(&f.defaults, available);
    SidebarMetadata& rows = *section.metadata();
    MetadataWriteFields& write = *rows.writeFields();

    ProcessParams settings;
    settings.metadata.keep(true, true, true, true, true);
    // The keywords picker of Keep All has no entry for replace, so this stored mode must show as
    // "Keep keywords" instead of leaving the picker without a choice.
    settings.metadata.write.keywordsMode = MetadataWriteParams::KeywordsMode::replace;
    f.store(settings);
    EXPECT_EQ(rows.keywordsPicker()->currentText(), "Keep keywords");
    emit rows.keywordsPicker()->selectionChosen(int(MetadataWriteParams::KeywordsMode::add));
    EXPECT_EQ(f.stored().metadata.write.keywordsMode, MetadataWriteParams::KeywordsMode::add);

    // Custom with other metadata kept offers the keywords mode; remove takes the field's place.
    settings.metadata.keep(false, true, true, true, true);
    // Setting the mode explicitly keeps the section in Custom whatever the boxes do later in this
    // test.
    settings.metadata.setMode(MetadataMode::custom);
    settings.metadata.write.keywordsMode = MetadataWriteParams::KeywordsMode::remove;
    f.store(settings);
    EXPECT_FALSE(shown(write.keywordsRow(), &rows));
    ASSERT_TRUE(shown(write.keywordsModeRow(), &rows));
    EXPECT_EQ(write.keywordsModeRow()->label()->text(), "Keywords");
    emit write.keywordsModePicker()->selectionChosen(int(MetadataWriteParams::KeywordsMode::add));
    EXPECT_EQ(f.stored().metadata.write.keywordsMode, MetadataWriteParams::KeywordsMode::add);
    EXPECT_TRUE(shown(write.keywordsRow(), &rows));
    // The title belongs to the first of the two keyword rows. While the text field is hidden the
    // mode row carries "Keywords"; when the field returns, the mode row's label goes blank.
    EXPECT_EQ(write.keywordsModeRow()->label()->text(), "");

    // With other metadata removed: the field, no picker.
    rows.removeBoxes()[4]->click();
    EXPECT_FALSE(f.stored().metadata.other);
    EXPECT_TRUE(shown(write.keywordsRow(), &rows));
    EXPECT_FALSE(shown(write.keywordsModeRow(), &rows));
}

TEST(SidebarMetadata, RedactionNoteFollowsItsFourConditions) {
    // The starting point meets the conditions for the note, so each case below can break it with a
    // single change.
    ProcessParams base;
    base.redact.enabled = true;
    base.redact.detectCodes = true;
    base.metadata.keep(true, true, true, true, true);
    EXPECT_TRUE(SidebarMetadata::showsRedactionNote(base));

    struct Case {
        const char* name;
        std::function<void(ProcessParams&)> change;
    };
    // There are more cases than conditions because some can fail in several ways: a step may be
    // off or bypassed, and both remove all and replace rule the note out. The metadata step is
    // bypassed under the key "privacy", not under its title.
    const Case cases[] = {
        {"redaction off", [](ProcessParams& p) { p.redact.enabled = false; }},
        {"redaction bypassed", [](ProcessParams& p) { p.bypassed.insert("redact"); }},
        {"highlight mode", [](ProcessParams& p) { p.redact.mode = RedactMode::highlight; }},
        {"faces alone, not offered",
         [](ProcessParams& p) {
             p.redact.detectCodes = false;
             p.redact.detectFaces = true;
         }},
        {"metadata bypassed", [](ProcessParams& p) { p.bypassed.insert("privacy"); }},
        {"remove all", [](ProcessParams& p) { p.metadata.setMode(MetadataMode::removeAll); }},
        {"replace", [](ProcessParams& p) { p.metadata.setMode(MetadataMode::replace); }},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so one change does not carry over into the next.
        ProcessParams settings = base;
        c.change(settings);
        EXPECT_FALSE(SidebarMetadata::showsRedactionNote(settings)) << c.name;
    }

    Fixture f;
    SidebarPrivacy section(&f.defaults, available);
    // The cases above call the static rule directly. This part checks that the row in a live
    // section follows the same rule when the stored settings change.
    f.store(base);
    EXPECT_TRUE(shown(section.metadata()->redactionNoteRow(), section.metadata()));
    base.redact.mode = RedactMode::highlight;
    f.store(base);
    EXPECT_FALSE(shown(section.metadata()->redactionNoteRow(), section.metadata()));
}

TEST(MetadataWriteFields, ValuesAndTheDescriptionChoice) {
    Fixture f;
    auto status = DescribeAvailabilityStatus::unavailable;
    // The lambda captures status by reference, so changing the variable below changes the answer
    // the section gets the next time it asks.
    SidebarPrivacy section(&f.defaults, [&] { return status; });
    MetadataWriteFields& write = *section.metadata()->writeFields();
    ProcessParams settings;
    settings.metadata.setMode(MetadataMode::replace);
    settings.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
    f.store(settings);

    // Unavailable: listed, not choosable, and a stored choice is kept.
    auto* items = write.descriptionPicker()->itemModel();
    // Item 1 is the choice that needs the model. It stays current although it is disabled, because
    // falling back to another entry would misreport what is stored.
    EXPECT_EQ(items->item(1)->text(), "Local Model");
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_EQ(write.descriptionPicker()->currentText(), "Local Model");
    EXPECT_EQ(f.stored().metadata.write.descriptionSource, MetadataWriteParams::DescriptionSource::describe);
    status = DescribeAvailabilityStatus::available;
    // Changing status alone notifies nobody. The poll is called by hand, so the test does not have
    // to wait for the section to ask by itself.
    write.pollAvailability();
    EXPECT_TRUE(items->item(1)->isEnabled());

    emit write.titlePicker()->selectionChosen(int(MetadataWriteParams::TitleSource::newName));
    EXPECT_EQ(f.stored().metadata.write.titleSource, MetadataWriteParams::TitleSource::newName);
    EXPECT_EQ(write.titleInfo()->toolTip(), "About titles");

    // Text fields store exactly what is typed; placeholders are never stored.
    emit write.copyrightField()->textEdited("© {{year}} Ada");
    emit write.keywordsField()->textEdited("sea, sky");
    const MetadataWriteParams stored = f.stored().metadata.write;
    EXPECT_EQ(stored.copyright, "© {{year}} Ada");
    EXPECT_EQ(stored.keywords, "sea, sky");
    EXPECT_EQ(stored.creator, "");
    EXPECT_EQ(stored.website, "");
}

// The section in a mode that shows the date and location rows.
struct MetadataFixture : Fixture {
    // The order of the members matters. The base class creates the defaults first, then the
    // section takes their address, and rows refers into the section. The constructor body stores
    // the settings last, so the section receives them as a change.
    SidebarPrivacy section{&defaults, available, std::make_shared<TableGeocoder>()};
    SidebarMetadata& rows = *section.metadata();
    MetadataFixture() {
        ProcessParams settings;
        settings.metadata.keep(true, true, true, true, true);
        store(settings);
    }
    MetadataDateParams storedDate() const { return stored().metadata.write.date; }
    MetadataLocationParams storedLocation() const { return stored().metadata.write.location; }
    // Reads the stored settings, swaps in the date and writes them back, so the kept flags that
    // make the date rows visible survive. A bare ProcessParams would fall back to remove all and
    // hide them.
    void storeDate(const MetadataDateParams& date) {
        ProcessParams settings = stored();
        settings.metadata.write.date = date;
        store(settings);
    }
    void storeLocation(const MetadataLocationParams& location) {
        ProcessParams settings = stored();
        settings.metadata.write.location = location;
        store(settings);
    }
};

TEST(MetadataDateFields, ModesShowTheirRowsAndKeepTheOthersValues) {
    MetadataFixture f;
    MetadataDateFields& date = *f.rows.dateFields();
    EXPECT_EQ(shownRows(date), QStringList({"Capture Date"}));

    // Set with no date stores the local time first.
    const QDateTime before = QDateTime::currentDateTime();
    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::set));
    const MetadataDateParams set = f.storedDate();
    EXPECT_EQ(set.mode, MetadataDateParams::Mode::set);
    const auto parsed = MetadataDateFormat::parse(set.setDate);
    ASSERT_TRUE(parsed) << set.setDate;
    // The stored form is like "2025:12:31 23:59:00", which has 19 characters and a colon after the
    // year.
    EXPECT_EQ(set.setDate.size(), 19u);
    EXPECT_EQ(set.setDate[4], ':');
    // The text holds local digits without a zone, and parse counts them as if they were UTC.
    // Adding the offset to the current time makes the two comparable: at two hours ahead, 12:00
    // UTC is stored as 14:00, and 7200 seconds close the gap. The 120 allowed seconds cover a slow
    // run.
    const qint64 localNow = before.toSecsSinceEpoch() + before.offsetFromUtc();
    EXPECT_LE(std::abs(parsed->time_since_epoch().count() - localNow), 120) << set.setDate;
    EXPECT_EQ(shownRows(date), QStringList({"Capture Date", "Date", "Time Zone", ""}));
    // One entry for no zone and 38 offsets. The position of UTC+05:30 is checked as well, so
    // adding or removing an offset before it needs a change here.
    EXPECT_EQ(date.timeZonePicker()->count(), 39);
    EXPECT_EQ(date.timeZonePicker()->itemText(0), "None");
    EXPECT_EQ(date.timeZonePicker()->itemText(23), "UTC+05:30");

    emit date.timeZonePicker()->selectionChosen(QStringLiteral("+05:30"));
    date.secondPerImageBox()->click();
    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::shift));
    EXPECT_EQ(shownRows(date), QStringList({"Capture Date", "Shift by", "Time Zone"}));
    // The same picker serves both modes. Its first entry reads "None" for a set date and "Keep"
    // for a shift, and the zone picked before the switch is still selected.
    EXPECT_EQ(date.timeZonePicker()->itemText(0), "Keep");
    EXPECT_EQ(date.timeZonePicker()->currentText(), "UTC+05:30");
    emit date.timeZonePicker()->selectionChosen(QString());
    EXPECT_EQ(f.storedDate().timeZone, "");
    // The zone is put back so that the return to Set further down has a value to find.
    emit date.timeZonePicker()->selectionChosen(QStringLiteral("+05:30"));

    // A shift is stored as typed; text that is no integer is not stored.
    date.minutesField()->setFocus();
    // Selecting the text first makes the typed keys replace the number already in the field
    // instead of being added to it.
    date.minutesField()->selectAll();
    QTest::keyClicks(date.minutesField(), "-90");
    date.daysField()->selectAll();
    QTest::keyClicks(date.daysField(), "x");
    EXPECT_EQ(f.storedDate().shiftMinutes, -90);
    EXPECT_EQ(f.storedDate().shiftHours, 0);
    EXPECT_EQ(f.storedDate().shiftDays, 0);

    // Back to Set: the date, the second per image and the zone are still there.
    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::set));
    // Shifting used other fields of the same parameters, so nothing entered for Set may have been
    // overwritten on the way.
    const MetadataDateParams back = f.storedDate();
    EXPECT_EQ(back.setDate, set.setDate);
    EXPECT_TRUE(back.addsSecondPerImage);
    EXPECT_EQ(back.timeZone, "+05:30");

    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::fromFile));
    EXPECT_EQ(shownRows(date), QStringList({"Capture Date", "File Date", "Use"}));
    emit date.fileDatePicker()->selectionChosen(int(MetadataDateParams::FileDate::modified));
    emit date.fileDateUsePicker()->selectionChosen(int(MetadataDateParams::FileDateUse::always));
    EXPECT_EQ(f.storedDate().fileDate, MetadataDateParams::FileDate::modified);
    EXPECT_EQ(f.storedDate().fileDateUse, MetadataDateParams::FileDateUse::always);
}

TEST(MetadataDateFields, ThePickerShowsTheStoredDigits) {
    MetadataFixture f;
    MetadataDateFields& date = *f.rows.dateFields();
    MetadataDateParams stored;
    stored.mode = MetadataDateParams::Mode::set;
    // Stored text may also come in this form with dashes and a T. It must be read without being
    // rewritten.
    stored.setDate = "2024-03-01T10:20:30";
    f.storeDate(stored);
    const QDateTime shown = date.datePicker()->dateTime();
    // The picker works in UTC only so that the digits stay as they are. In local time, 10:20 could
    // be moved by the machine's offset or fall into a daylight saving gap.
    EXPECT_EQ(shown.timeSpec(), Qt::UTC);
    EXPECT_EQ(shown.date(), QDate(2024, 3, 1));
    EXPECT_EQ(shown.time().hour(), 10);
    EXPECT_EQ(shown.time().minute(), 20);
    EXPECT_TRUE(date.datePicker()->text().contains("10:20")) << date.datePicker()->text().toStdString();
    EXPECT_FALSE(date.datePicker()->displayFormat().contains('s'));

    // Unreadable text: the picker shows now, the text stays until a date is picked.
    stored.setDate = "2024-03-01 10:20";
    f.storeDate(stored);
    const QDateTime now = QDateTime::currentDateTime();
    // The picker holds local digits labelled as UTC, so the offset is added to the current time
    // before comparing, as in the test above.
    EXPECT_LE(std::abs(date.datePicker()->dateTime().toSecsSinceEpoch() - (now.toSecsSinceEpoch() + now.offsetFromUtc())),
              120);
    EXPECT_EQ(f.storedDate().setDate, "2024-03-01 10:20");
    // Stands for the user picking a date. Only now is the unreadable text replaced, in the form
    // with colons and with the seconds written as 00.
    date.datePicker()->setDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59), Qt::UTC));
    EXPECT_EQ(f.storedDate().setDate, "2025:12:31 23:59:00");

    // Set chosen again with a date stored keeps it.
    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::keep));
    emit date.modePicker()->selectionChosen(int(MetadataDateParams::Mode::set));
    EXPECT_EQ(f.storedDate().setDate, "2025:12:31 23:59:00");
}

TEST(MetadataLocationFields, PlaceTextIsStoredAsTyped) {
    MetadataFixture f;
    MetadataLocationFields& location = *f.rows.locationFields();
    EXPECT_EQ(shownRows(location), QStringList({"Location"}));
    emit location.modePicker()->selectionChosen(int(MetadataLocationParams::Mode::set));
    EXPECT_EQ(shownRows(location), QStringList({"Location", "", ""}));
    EXPECT_EQ(location.placeField()->placeholderText(), "51.5072, -0.1276");
    EXPECT_EQ(location.mapButton()->toolTip(), "Choose on Map");

    // The text arrives one key at a time, and unfinished states are stored as well. What counts
    // here is that the complete text is readable and leaves no error behind.
    QTest::keyClicks(location.placeField(), "51.5072, -0.1276");
    EXPECT_EQ(f.storedLocation().text, "51.5072, -0.1276");
    EXPECT_FALSE(shown(location.errorRow(), &location));

    // The field is emptied first, as the spaces would otherwise be added to a readable coordinate.
    // Blank text is stored and reported as unreadable, not treated as if no text had been entered.
    location.placeField()->clear();
    QTest::keyClicks(location.placeField(), "   ");
    EXPECT_EQ(f.storedLocation().text, "   ");
    ASSERT_TRUE(shown(location.errorRow(), &location));
    // The cast is unchecked, so the content of the error row has to remain a QLabel.
    EXPECT_EQ(static_cast<QLabel*>(location.errorRow()->content())->text(), "Pluff can’t read this location.");

    location.fillsPlaceNamesBox()->click();
    EXPECT_TRUE(f.storedLocation().fillsPlaceNames);
    // Another mode hides the rows and keeps the text and the checkbox.
    emit location.modePicker()->selectionChosen(int(MetadataLocationParams::Mode::approximate));
    EXPECT_EQ(shownRows(location), QStringList({"Location"}));
    EXPECT_EQ(f.storedLocation().text, "   ");
    EXPECT_TRUE(f.storedLocation().fillsPlaceNames);
    emit location.modePicker()->selectionChosen(int(MetadataLocationParams::Mode::keep));
    EXPECT_EQ(f.storedLocation().mode, MetadataLocationParams::Mode::keep);
    EXPECT_TRUE(f.storedLocation().fillsPlaceNames);
}

TEST(MetadataLocationFields, ThePopoverFindsAndUsesAPlace) {
    MetadataFixture f;
    MetadataLocationFields& location = *f.rows.locationFields();
    MetadataLocationParams stored;
    stored.mode = MetadataLocationParams::Mode::set;
    stored.text = "51.5072, -0.1276";
    f.storeLocation(stored);

    location.mapButton()->click();
    MetadataLocationMap* map = location.map();
    ASSERT_TRUE(map);
    // The popover starts from the stored text and writes each number with five decimals, so
    // 51.5072 becomes "51.50720" and -0.1276 becomes "-0.12760".
    EXPECT_EQ(map->latitudeField()->text(), "51.50720");
    EXPECT_EQ(map->longitudeField()->text(), "-0.12760");
    EXPECT_TRUE(map->useButton()->isEnabled());
    EXPECT_EQ(map->searchField()->placeholderText(), "Search for a place");

    // No match: the note, and the pin stays.
    QTest::keyClicks(map->searchField(), "Atlantis");
    QTest::keyClick(map->searchField(), Qt::Key_Return);
    // Even with a geocoder that answers at once, the result may reach the map later, so the event
    // loop runs until the search has ended.
    ASSERT_TRUE(test::runEventsUntil([&] { return !map->placeSearch()->isSearching(); }));
    EXPECT_TRUE(map->notFoundLabel()->isVisibleTo(map));
    EXPECT_EQ(map->notFoundLabel()->text(), "No matching place found.");
    EXPECT_EQ(map->latitudeField()->text(), "51.50720");

    map->searchField()->clear();
    QTest::keyClicks(map->searchField(), "Paris");
    QTest::keyClick(map->searchField(), Qt::Key_Return);
    ASSERT_TRUE(test::runEventsUntil([&] { return !map->placeSearch()->isSearching(); }));
    EXPECT_FALSE(map->notFoundLabel()->isVisibleTo(map));
    EXPECT_EQ(map->latitudeField()->text(), "48.85660");
    EXPECT_EQ(map->placeLabel()->text(), "Paris, Île-de-France, France");
    map->useButton()->click();
    // Use writes both numbers in the form the fields show, joined by a comma and a space. The name
    // of the place is not stored.
    EXPECT_EQ(f.storedLocation().text, "48.85660, 2.35220");
    EXPECT_FALSE(location.map()) << "closed after use";

    // Closing without using leaves the text alone; the next opening starts from the stored text.
    location.mapButton()->click();
    // The map is fetched again because the earlier pointer belongs to the popover that was closed.
    map = location.map();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->latitudeField()->text(), "48.85660");
    // The changed latitude lives only in the popover. Closing it without Use must throw the 10
    // away.
    map->latitudeField()->setText("10");
    map->close();
    EXPECT_EQ(f.storedLocation().text, "48.85660, 2.35220");
}

TEST(MetadataLocationFields, UseNeedsACoordinateInRange) {
    MetadataFixture f;
    MetadataLocationFields& location = *f.rows.locationFields();
    MetadataLocationParams stored;
    stored.mode = MetadataLocationParams::Mode::set;
    stored.text = "somewhere";
    f.storeLocation(stored);
    location.mapButton()->click();
    MetadataLocationMap* map = location.map();
    ASSERT_TRUE(map);
    // Text that is no coordinate gives the map nothing to start from, so the fields are empty and
    // Use has to wait for valid input.
    EXPECT_EQ(map->latitudeField()->text(), "");
    EXPECT_FALSE(map->useButton()->isEnabled());

    struct Case {
        const char* latitude;
        const char* longitude;
        bool usable;
    };
    // The limits themselves are allowed: latitude -90 with longitude 180 is usable, while 91 and
    // -180.5 are just outside. Spaces around a number are accepted. The usable 12.5 and 7 must
    // stay last, because the check after the loop uses what is left in the fields.
    for (const Case c : {Case{"91", "0", false}, Case{"-90", "180", true}, Case{"45", "-180.5", false},
                         Case{"north", "3", false}, Case{" 12.5 ", "7", true}}) {
        map->latitudeField()->clear();
        map->longitudeField()->clear();
        QTest::keyClicks(map->latitudeField(), c.latitude);
        QTest::keyClicks(map->longitudeField(), c.longitude);
        EXPECT_EQ(map->useButton()->isEnabled(), c.usable) << c.latitude << " " << c.longitude;
    }
    // Return in a coordinate field does the same as the Use button, and the spaces typed around
    // 12.5 are gone from the stored text.
    QTest::keyClick(map->longitudeField(), Qt::Key_Return);
    EXPECT_EQ(f.storedLocation().text, "12.50000, 7.00000");
}

TEST(MetadataLocationFields, FindsLondonOffline) {
    // Nothing is stored in this test. The fixture is here because it creates the application,
    // which has to exist before a widget is made.
    Fixture f;
    MetadataLocationFields location;  // the offline geocoder
    MetadataLocationParams set;
    set.mode = MetadataLocationParams::Mode::set;
    location.setLocation(set);
    MetadataLocationParams stored;
    // Without a section around the fields nobody writes their edits to the defaults, so the test
    // listens to the signal and keeps the latest value itself.
    QObject::connect(&location, &MetadataLocationFields::locationEdited,
                     [&](const MetadataLocationParams& edited) { stored = edited; });
    location.mapButton()->click();
    MetadataLocationMap* map = location.map();
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->useButton()->isEnabled());
    QTest::keyClicks(map->searchField(), "London");
    QTest::keyClick(map->searchField(), Qt::Key_Return);
    ASSERT_TRUE(test::runEventsUntil([&] { return !map->placeSearch()->isSearching(); }));
    ASSERT_TRUE(map->pin());
    // A tenth of a degree of tolerance leaves room for the point that the place data uses for the
    // city.
    EXPECT_NEAR(map->pin()->latitude, 51.51, 0.1);
    EXPECT_NEAR(map->pin()->longitude, -0.13, 0.1);
    map->useButton()->click();
    const auto coordinate = MetadataCoordinate::parse(stored.text);
    ASSERT_TRUE(coordinate) << stored.text;
    // Parsing the text and writing it again must give the same text, which shows that Use already
    // stores the standard form.
    EXPECT_EQ(stored.text, coordinate->text()) << "two numbers with five decimals";
}

// regression: a slow first search used to overwrite the answer of the newer one.
TEST(MetadataLocationFields, TheLatestSearchWins) {
    Fixture f;
    auto geocoder = std::make_shared<TableGeocoder>();
    // Set before the first search, so both completions wait until the test releases them.
    geocoder->holds = true;
    MetadataLocationFields location(geocoder);
    location.setShowsMap(true);
    MetadataLocationMap* map = location.map();
    ASSERT_TRUE(map);
    QTest::keyClicks(map->searchField(), "Paris");
    QTest::keyClick(map->searchField(), Qt::Key_Return);
    // The second search starts while the first is still unanswered, which is the situation this
    // test is about.
    map->searchField()->clear();
    QTest::keyClicks(map->searchField(), "Oslo");
    QTest::keyClick(map->searchField(), Qt::Key_Return);
    // The newer search is answered first and the older one after it. If the map took whichever
    // answer came last, it would end up in Paris.
    geocoder->answer("Oslo");
    geocoder->answer("Paris");
    // Answers are handled through queued calls. Both must have run before the label is read, or
    // the check could pass simply because the late answer had not arrived yet.
    ASSERT_TRUE(test::runQueuedCalls(*QCoreApplication::instance())) << "both answers handled";
    EXPECT_EQ(map->placeLabel()->text(), "Oslo, Oslo, Norway");
    EXPECT_EQ(map->latitudeField()->text(), "59.91270");
}

TEST(InspectorSections, FormatStartsExpandedAndMetadataCollapsed) {
    Fixture f;
    SidebarCompress format(&f.defaults);
    SidebarPrivacy metadata(&f.defaults, available);
    EXPECT_TRUE(format.isExpanded());
    EXPECT_FALSE(metadata.isExpanded());
    // Written after the section was built, so isExpanded has to reflect the current stored value
    // and not only the one found at construction.
    f.defaults.setValue(inspectorSectionExpandedKey("Format"), false);
    EXPECT_FALSE(format.isExpanded()) << "a stored choice wins";
}

TEST(SidebarMetadata, Screenshots) {
    Fixture f;
    f.defaults.setValue(inspectorSectionExpandedKey("Metadata"), true);
    ProcessParams settings;
    settings.metadata.keep(true, false, true, true, true);
    settings.metadata.setMode(MetadataMode::custom);
    settings.metadata.write.copyright = "© {{year}} Ada";
    settings.metadata.write.date.mode = MetadataDateParams::Mode::set;
    settings.metadata.write.date.setDate = "2024:03:01 10:20:30";
    settings.metadata.write.date.timeZone = "+01:00";
    settings.metadata.write.location.mode = MetadataLocationParams::Mode::set;
    settings.metadata.write.location.text = "51.5072, -0.1276";
    // Redaction is switched on so that the settings also meet the conditions for the redaction
    // note and the picture includes it.
    settings.redact.enabled = true;
    settings.redact.detectCodes = true;
    f.store(settings);
    for (const bool dark : {false, true}) {
        const char* mode = dark ? "dark" : "light";
        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* section = new SidebarPrivacy(&f.defaults, available, std::make_shared<TableGeocoder>());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The section was created without a parent. Adding it to the window's layout makes it a
        // child of the window, which then deletes it at the end of each pass.
        layout->addWidget(section);
        window.setFixedWidth(320);
        window.show();
        // The height comes from the size hint, asked for only once the window is shown with its
        // width fixed, so that the picture fits the rows.
        window.resize(320, window.sizeHint().height());
        test::saveScreenshot(window, std::string("metadata-custom-") + mode);
        // Drawn in the palette asked for, with the mode picker showing its choice.
        const QImage shown = test::picture(window);
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        // Only the area of the picker is measured, so contrast elsewhere in the window cannot hide
        // a picker that was drawn blank.
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *section->metadata()->modePicker())), 80);
        MetadataLocationFields& location = *section->metadata()->locationFields();
        location.setShowsMap(true);
        MetadataLocationMap* map = location.map();
        ASSERT_TRUE(map);
        // The popover is given the palette explicitly, so its picture matches the appearance named
        // in the file.
        map->setPalette(window.palette());
        QTest::keyClicks(map->searchField(), "Paris");
        QTest::keyClick(map->searchField(), Qt::Key_Return);
        // The result of the wait is not checked here. A search that did not finish shows up below
        // as an empty place label.
        test::runEventsUntil([&] { return !map->placeSearch()->isSearching(); });
        test::saveScreenshot(*map, std::string("metadata-location-popover-") + mode);
        // The place found shows under the search.
        const QImage found = test::picture(*map);
        EXPECT_FALSE(map->placeLabel()->text().isEmpty());
        EXPECT_GT(test::greySpread(found, test::areaOf(found, *map, *map->placeLabel())), 40) << "the place shows";
    }
}

} // namespace
} // namespace pluff
