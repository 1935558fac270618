#pragma once
// The location rows of the Metadata section: keep the location, set one place for every image,
// or approximate each image's own location. A set place is typed (coordinates, degrees with
// minutes and seconds, a map link) and stored exactly as typed; "Choose on Map" opens a popover
// in which the place is found by name or entered as latitude and longitude, and "Use This
// Location" stores it as two five-decimal numbers.
//
// The block shows the value it is given and reports each edit as a whole new value; it never
// stores anything itself. Main thread.

#include "Pluff/Items/PlaceNames.h"
#include "PluffCore/Metadata/MetadataLocation.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pluff {

class ActionField;
class InfoPopoverButton;
class InspectorPicker;
class PlaceSearch;
class SecondaryCaption;

// The popover of "Choose on Map": a place search (Return starts it; only the latest search's
// answer counts), latitude and longitude fields that start at `start`, the name of the place
// found, and "Use This Location", enabled while the two fields give a coordinate.
class MetadataLocationMap : public QFrame {
    Q_OBJECT
public:
    MetadataLocationMap(std::optional<MetadataCoordinate> start, std::shared_ptr<Geocoder> geocoder,
                        QWidget* parent = nullptr);

    // The coordinate the fields give, if any.
    std::optional<MetadataCoordinate> pin() const;
    // Reads a degree value typed with a full stop or the locale's decimal separator.
    static std::optional<double> readDegrees(const QString& text);

    QLineEdit* searchField() const { return m_search; }
    SecondaryCaption* notFoundLabel() const { return m_notFound; }
    QLineEdit* latitudeField() const { return m_latitude; }
    QLineEdit* longitudeField() const { return m_longitude; }
    SecondaryCaption* placeLabel() const { return m_place; }
    QPushButton* useButton() const { return m_use; }
    PlaceSearch* placeSearch() const { return m_placeSearch; }

signals:
    void chosen(MetadataCoordinate coordinate);

private:
    void setPin(MetadataCoordinate coordinate);
    void updateUseButton();
    void use();

    PlaceSearch* m_placeSearch;
    QLineEdit* m_search;
    SecondaryCaption* m_notFound;
    QLineEdit* m_latitude;
    QLineEdit* m_longitude;
    SecondaryCaption* m_place;
    QPushButton* m_use;
};

class MetadataLocationFields : public QWidget {
    Q_OBJECT
public:
    // `geocoder`: the place search of the popover; none means the offline one.
    explicit MetadataLocationFields(std::shared_ptr<Geocoder> geocoder = {}, QWidget* parent = nullptr);

    void setLocation(const MetadataLocationParams& location);
    const MetadataLocationParams& location() const { return m_location; }

    // Opens the popover afresh (from the stored text), or closes it and discards its state.
    void setShowsMap(bool shows);
    // The open popover, if any.
    MetadataLocationMap* map() const;

    InspectorPicker* modePicker() const { return m_mode; }
    InfoPopoverButton* infoButton() const { return m_info; }
    QLineEdit* placeField() const { return m_place; }
    QToolButton* mapButton() const { return m_mapButton; }
    QCheckBox* fillsPlaceNamesBox() const { return m_fills; }
    ActionField* placeRow() const { return m_placeRow; }
    ActionField* errorRow() const { return m_errorRow; }
    ActionField* fillsRow() const { return m_fillsRow; }

signals:
    void locationEdited(const MetadataLocationParams& location);

private:
    void refresh();
    void edit(const std::function<void(MetadataLocationParams&)>& change);

    std::shared_ptr<Geocoder> m_geocoder;
    MetadataLocationParams m_location;
    InspectorPicker* m_mode;
    InfoPopoverButton* m_info;
    QLineEdit* m_place;
    QToolButton* m_mapButton;
    QCheckBox* m_fills;
    ActionField* m_placeRow;
    ActionField* m_errorRow;
    ActionField* m_fillsRow;
    QPointer<MetadataLocationMap> m_map;
};

} // namespace pluff
