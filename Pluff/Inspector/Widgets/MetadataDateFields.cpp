/*
 * Shows one set of capture-date settings as form rows and turns each user action into a changed
 * copy of that set. Control handlers hand their change to edit, which applies it to a copy, stops
 * if nothing differs, and otherwise stores it, emits dateEdited and calls refresh. A value from
 * the owner enters through setDate, which goes to refresh with no signal. Writing the value into
 * the controls and choosing the visible rows happens in refresh alone, so a new setting needs a
 * handler that calls edit and a matching line in refresh.
 */
#include "Pluff/Inspector/Widgets/MetadataDateFields.h"

#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <limits>

namespace pluff {

namespace {

using Mode = MetadataDateParams::Mode;

// A shift field with its name under it.
QWidget* namedField(IntField* field, const QString& name) {
    // The caption below is a separate label that is not tied to the field, so the field carries
    // the name itself for screen readers.
    field->setAccessibleName(name);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* caption = new SecondaryCaption(name);
    QFont small = caption->font();
    small.setPixelSize(10);
    caption->setFont(small);
    caption->setWordWrap(false);
    caption->setAlignment(Qt::AlignHCenter);
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    layout->addWidget(caption);
    return stack;
}

// The locale's short date with the full year, then hours and minutes.
QString pickerFormat() {
    QString date = QLocale().dateFormat(QLocale::ShortFormat);
    // The check comes first because a format that already has four letters would match twice and
    // end up with eight. A format of dd/MM/yy becomes dd/MM/yyyy, and the picker then shows
    // dd/MM/yyyy HH:mm.
    if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return date + QStringLiteral(" HH:mm");
}

// The picker shows hours and minutes only: what it stores is what it shows.
MetadataDate toTheMinute(MetadataDate date) {
    // Floor goes to the earlier minute, also for dates before 1970, where plain integer division
    // would go to the later one: 10:15:42 becomes 10:15:00 in any year.
    return std::chrono::floor<std::chrono::minutes>(date);
}

// A click selects the part of the date under the pointer (day, month, year, hour or minute), so
// typing replaces it; without it, digits typed into a full part are refused.
class SectionSelectingDateTimeEdit : public QDateTimeEdit {
public:
    SectionSelectingDateTimeEdit() { lineEdit()->installEventFilter(this); }

protected:
    // The click lands on the text field inside.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The base class sees the event first and its answer is returned unchanged, so the
        // selection below is an addition and does not swallow the click. A release that ends a
        // drag finds text already selected and leaves that selection alone.
        const bool handled = QDateTimeEdit::eventFilter(watched, event);
        if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && currentSection() != NoSection &&
            !lineEdit()->hasSelectedText())
            setSelectedSection(currentSection());
        return handled;
    }
};

} // namespace

MetadataDate MetadataDateFields::now() {
    const QDateTime local = QDateTime::currentDateTime();
    // Adding the offset makes the count read as local digits when taken as UTC. At 10:00 UTC in a
    // zone two hours ahead, 7200 seconds are added and the result reads 12:00.
    return MetadataDate(std::chrono::seconds(local.toSecsSinceEpoch() + local.offsetFromUtc()));
}

MetadataDate MetadataDateFields::shownDate(const std::string& setDate) {
    // Empty or unreadable text gives the current time, so two calls with the same such text can
    // differ.
    return MetadataDateFormat::parse(setDate).value_or(now());
}

MetadataDateFields::MetadataDateFields(QWidget* parent)
    : QWidget(parent), m_mode(new InspectorPicker(tr("Capture Date"))),
      m_info(new InfoPopoverButton(
          tr("About capture dates"),
          tr("Keep follows the mode above. Shift moves each image’s date, to correct a camera clock; images without "
             "a date stay without one. Set gives every image the same date, or a second apart in capture order. "
             "From File Date uses the date of the original file."))),
      m_days(new IntField), m_hours(new IntField), m_minutes(new IntField),
      m_zone(new InspectorPicker(tr("Time Zone"))), m_picker(new SectionSelectingDateTimeEdit),
      m_secondPerImage(smallCheckBox(tr("Add 1 second per image"))), m_fileDate(new InspectorPicker(tr("File Date"))),
      m_fileDateUse(new InspectorPicker(tr("Use"))) {
    // Each option carries its enum value as an int, which the handlers below cast back and refresh
    // uses to select the entry.
    m_mode->setOptions({{tr("Keep"), int(Mode::keep)},
                        {tr("Shift"), int(Mode::shift)},
                        {tr("Set"), int(Mode::set)},
                        {tr("From File Date"), int(Mode::fromFile)}});
    m_fileDate->setOptions({{tr("Created"), int(MetadataDateParams::FileDate::created)},
                            {tr("Modified"), int(MetadataDateParams::FileDate::modified)}});
    m_fileDateUse->setOptions({{tr("Only when missing"), int(MetadataDateParams::FileDateUse::whenMissing)},
                               {tr("Always"), int(MetadataDateParams::FileDateUse::always)}});
    for (InspectorPicker* picker : {m_mode, m_zone, m_fileDate, m_fileDateUse}) inspectorControlStyle(*picker);

    // In local time the epoch seconds exchanged with the picker would be moved by the zone's
    // offset, and an hour skipped by a daylight saving change could not be entered.
    m_picker->setTimeSpec(Qt::UTC);
    m_picker->setDisplayFormat(pickerFormat());
    m_picker->setAccessibleName(tr("Date"));
    m_picker->setFont(inspectorControlFont());

    auto* shift = new QWidget;
    auto* shiftLayout = new QHBoxLayout(shift);
    shiftLayout->setContentsMargins(0, 0, 0, 0);
    shiftLayout->setSpacing(6);
    shiftLayout->addWidget(namedField(m_days, tr("Days")), 0, Qt::AlignTop);
    shiftLayout->addWidget(namedField(m_hours, tr("Hours")), 0, Qt::AlignTop);
    shiftLayout->addWidget(namedField(m_minutes, tr("Minutes")), 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActionField(tr("Capture Date"), metadataLabelWidth, besideEachOther(m_mode, m_info)));
    // The row pointers are assigned inside the list, so the members and m_rows name the same
    // widgets, and the list order is the order on screen.
    m_rows = {m_shiftRow = new ActionField(tr("Shift by"), metadataLabelWidth, shift, Qt::AlignTop),
              m_dateRow = new ActionField(tr("Date"), metadataLabelWidth, m_picker),
              m_zoneRow = new ActionField(tr("Time Zone"), metadataLabelWidth, m_zone),
              m_secondRow = new ActionField(QString(), metadataLabelWidth, m_secondPerImage),
              m_fileDateRow = new ActionField(tr("File Date"), metadataLabelWidth, m_fileDate),
              m_useRow = new ActionField(tr("Use"), metadataLabelWidth, m_fileDateUse)};
    for (ActionField* row : m_rows) layout->addWidget(row);

    connect(m_mode, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](MetadataDateParams& date) {
            const auto mode = Mode(value.toInt());
            // For an empty date the picker already displays the current time, yet nothing is
            // stored until it changes. Filling the date in here makes the reported value complete
            // even if the user accepts what is shown. A date stored earlier is kept when the user
            // returns to Set.
            if (mode == Mode::set && date.setDate.empty()) date.setDate = MetadataDateFormat::exif(toTheMinute(now()));
            date.mode = mode;
        });
    });
    // The pointer to member lets one handler serve the three fields; each connection remembers
    // which int of the settings it writes.
    const auto shiftEdit = [this](IntField* field, int MetadataDateParams::*member) {
        connect(field, &IntField::valueEdited, this, [this, member](qint64 value) {
            // A number beyond what the setting holds is not stored, like any text that is no integer.
            if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return;
            edit([&](MetadataDateParams& date) { date.*member = int(value); });
        });
    };
    shiftEdit(m_days, &MetadataDateParams::shiftDays);
    shiftEdit(m_hours, &MetadataDateParams::shiftHours);
    shiftEdit(m_minutes, &MetadataDateParams::shiftMinutes);
    connect(m_zone, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        // The option's value is the bare offset text, without the UTC prefix shown in the list,
        // and is empty for the first entry.
        edit([&](MetadataDateParams& date) { date.timeZone = value.toString().toStdString(); });
    });
    // This signal also fires when the date is set from code, which is why refresh blocks it.
    connect(m_picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& picked) {
        edit([&](MetadataDateParams& date) {
            date.setDate =
                MetadataDateFormat::exif(toTheMinute(MetadataDate(std::chrono::seconds(picked.toSecsSinceEpoch()))));
        });
    });
    // Connected to clicked, which setChecked does not emit, so only the user's own clicks arrive
    // here.
    connect(m_secondPerImage, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](MetadataDateParams& date) { date.addsSecondPerImage = on; }); });
    connect(m_fileDate, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](MetadataDateParams& date) { date.fileDate = MetadataDateParams::FileDate(value.toInt()); });
    });
    connect(m_fileDateUse, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](MetadataDateParams& date) { date.fileDateUse = MetadataDateParams::FileDateUse(value.toInt()); });
    });
    // The initial value has to go through refresh once: it hides the rows of the other modes and
    // fills the time zone list, which has no options before this.
    refresh();
}

// Emits nothing, so an owner can answer dateEdited by calling this without starting a loop.
void MetadataDateFields::setDate(const MetadataDateParams& date) {
    m_date = date;
    refresh();
}

void MetadataDateFields::edit(const std::function<void(MetadataDateParams&)>& change) {
    MetadataDateParams date = m_date;
    change(date);
    // A change that ends in the same value is neither reported nor redrawn.
    if (date == m_date) return;
    // Stored before the signal, so a listener that reads date() sees the new value. If the
    // listener calls setDate with a corrected one, the refresh afterwards shows the correction,
    // while the emitted local copy stays as it was for the remaining listeners.
    m_date = date;
    emit dateEdited(date);
    refresh();
}

void MetadataDateFields::refresh() {
    const Mode mode = m_date.mode;
    m_mode->setSelection(int(mode));
    m_shiftRow->setVisible(mode == Mode::shift);
    m_dateRow->setVisible(mode == Mode::set);
    // Shift and Set share this one row and one stored offset; only the wording of its first entry
    // differs.
    m_zoneRow->setVisible(mode == Mode::shift || mode == Mode::set);
    m_secondRow->setVisible(mode == Mode::set);
    m_fileDateRow->setVisible(mode == Mode::fromFile);
    m_useRow->setVisible(mode == Mode::fromFile);

    m_days->setValue(m_date.shiftDays);
    m_hours->setValue(m_date.shiftHours);
    m_minutes->setValue(m_date.shiftMinutes);

    // "Keep" while shifting, "None" while setting; both stand for no offset.
    const QString first = mode == Mode::set ? tr("None") : tr("Keep");
    // The list is rebuilt only when the first entry's wording changes, for example on going from
    // Shift to Set. The remembered wording starts empty, so the first refresh fills the list.
    if (first != m_zoneFirst) {
        m_zoneFirst = first;
        std::vector<InspectorPicker::Option> zones{{first, QString()}};
        for (const std::string& offset : MetadataDateParams::timeZoneOffsets())
            zones.push_back({QStringLiteral("UTC") + QString::fromStdString(offset), QString::fromStdString(offset)});
        m_zone->setOptions(std::move(zones));
    }
    // Must follow the rebuild, so that the stored offset is looked up among the current options.
    m_zone->setSelection(QString::fromStdString(m_date.timeZone));

    {
        // Set only when it differs: setting rewrites the text under a user typing in it.
        const QSignalBlocker block(m_picker);
        const auto shown = QDateTime::fromSecsSinceEpoch(shownDate(m_date.setDate).time_since_epoch().count(), Qt::UTC);
        if (m_picker->dateTime() != shown) m_picker->setDateTime(shown);
    }
    {
        // The handler here listens to clicked and would not run anyway; the block also keeps
        // toggled from reaching outside listeners.
        const QSignalBlocker block(m_secondPerImage);
        m_secondPerImage->setChecked(m_date.addsSecondPerImage);
    }
    m_fileDate->setSelection(int(m_date.fileDate));
    m_fileDateUse->setSelection(int(m_date.fileDateUse));
}

} // namespace pluff
