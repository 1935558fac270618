#pragma once
// The capture-date rows of the Metadata section: keep the date, shift it by days, hours and
// minutes, set one date for every image, or take it from the original file's date.
//
// The set date is a wall-clock reading stored as Exif text with no zone; the date picker runs in
// UTC so the digits on screen are the digits stored. It shows hours and minutes, and what it
// stores has no seconds beyond them. Choosing Set while no date is stored first fills in the
// current local time, to the minute. The block shows the value it is given and reports each edit
// as a whole new value; it never stores anything itself. Main thread.

#include "PluffCore/Metadata/MetadataDate.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QDateTimeEdit;

namespace pluff {

class ActionField;
class InfoPopoverButton;
class InspectorPicker;
class IntField;

class MetadataDateFields : public QWidget {
    Q_OBJECT
public:
    explicit MetadataDateFields(QWidget* parent = nullptr);

    void setDate(const MetadataDateParams& date);
    const MetadataDateParams& date() const { return m_date; }

    // The present local wall-clock time as a metadata date: now plus the local zone's offset.
    static MetadataDate now();
    // The date the picker shows for a stored text: the text's date, else `now()`.
    static MetadataDate shownDate(const std::string& setDate);

    InspectorPicker* modePicker() const { return m_mode; }
    InfoPopoverButton* infoButton() const { return m_info; }
    IntField* daysField() const { return m_days; }
    IntField* hoursField() const { return m_hours; }
    IntField* minutesField() const { return m_minutes; }
    InspectorPicker* timeZonePicker() const { return m_zone; }
    QDateTimeEdit* datePicker() const { return m_picker; }
    QCheckBox* secondPerImageBox() const { return m_secondPerImage; }
    InspectorPicker* fileDatePicker() const { return m_fileDate; }
    InspectorPicker* fileDateUsePicker() const { return m_fileDateUse; }
    // Rows below the mode row: shift, date, time zone, second per image, file date, use.
    QList<ActionField*> rows() const { return m_rows; }

signals:
    void dateEdited(const MetadataDateParams& date);

private:
    void refresh();
    void edit(const std::function<void(MetadataDateParams&)>& change);

    MetadataDateParams m_date;
    InspectorPicker* m_mode;
    InfoPopoverButton* m_info;
    IntField* m_days;
    IntField* m_hours;
    IntField* m_minutes;
    InspectorPicker* m_zone;
    QDateTimeEdit* m_picker;
    QCheckBox* m_secondPerImage;
    InspectorPicker* m_fileDate;
    InspectorPicker* m_fileDateUse;
    ActionField* m_shiftRow;
    ActionField* m_dateRow;
    ActionField* m_zoneRow;
    ActionField* m_secondRow;
    ActionField* m_fileDateRow;
    ActionField* m_useRow;
    QList<ActionField*> m_rows;
    QString m_zoneFirst;
};

} // namespace pluff
