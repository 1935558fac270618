/*
 * Edits the location settings in form rows, with a popover for finding or typing a coordinate. Row
 * handlers pass their change to edit, which works on a copy, stops if nothing differs, and
 * otherwise stores it, emits locationEdited and calls refresh. The popover keeps its own state in
 * its two degree fields: a search result is written into them, pin reads them back, and chosen
 * carries the pair out. The rows then store that pair as text through the same edit path and close
 * the popover. Leaving Set mode closes it as well.
 */
#include "Pluff/Inspector/Widgets/MetadataLocationFields.h"

#include "Pluff/Export/PlaceSearch.h"
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Interface/Widgets/Popovers.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pluff {

namespace {

using Mode = MetadataLocationParams::Mode;

// The C locale writes a full stop whatever the user's language, and five decimals are kept even
// when they are zeros: 51.5072 becomes 51.50720. One step in the last place is about a metre of
// latitude.
QString degreesText(double degrees) { return QLocale::c().toString(degrees, 'f', 5); }

QLineEdit* degreesField(const QString& name) {
    auto* field = new QLineEdit;
    field->setAccessibleName(name);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFont(inspectorControlFont());
    return field;
}

} // namespace

// MARK: - MetadataLocationMap

MetadataLocationMap::MetadataLocationMap(std::optional<MetadataCoordinate> start, std::shared_ptr<Geocoder> geocoder,
                                         QWidget* parent)
    : QFrame(parent, Qt::Popup), m_placeSearch(new PlaceSearch(std::move(geocoder), PlaceSearch::defaultTimeout, this)),
      m_search(new QLineEdit), m_notFound(new SecondaryCaption(tr("No matching place found."))),
      m_latitude(degreesField(tr("Latitude"))), m_longitude(degreesField(tr("Longitude"))),
      m_place(new SecondaryCaption), m_use(new QPushButton(tr("Use This Location"))) {
    setFrameShape(QFrame::StyledPanel);
    // The press that closes the popup is not passed on to the widget beneath. Otherwise a press on
    // the map button would close the popover and the same click would open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    m_search->setPlaceholderText(tr("Search for a place"));
    m_search->setAccessibleName(tr("Search for a place"));
    m_search->setClearButtonEnabled(true);
    m_notFound->hide();
    m_place->hide();
    m_use->setDefault(true);

    auto* coordinates = new QGridLayout;
    coordinates->setContentsMargins(0, 0, 0, 0);
    coordinates->setHorizontalSpacing(8);
    coordinates->setVerticalSpacing(4);
    coordinates->addWidget(new QLabel(tr("Latitude")), 0, 0);
    coordinates->addWidget(m_latitude, 0, 1);
    coordinates->addWidget(new QLabel(tr("Longitude")), 1, 0);
    coordinates->addWidget(m_longitude, 1, 1);
    coordinates->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_use);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_search);
    layout->addWidget(m_notFound);
    layout->addLayout(coordinates);
    layout->addWidget(m_place);
    layout->addLayout(buttons);
    setFixedWidth(340 + 24);

    // With no start coordinate both fields stay empty, and the update at the end of the
    // constructor leaves the button disabled.
    if (start) {
        m_latitude->setText(degreesText(start->latitude));
        m_longitude->setText(degreesText(start->longitude));
    }
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_placeSearch->search(m_search->text()); });
    connect(m_placeSearch, &PlaceSearch::finished, this, [this](const std::optional<PlaceSearchResult>& result) {
        // A failed search leaves the place shown as it was.
        m_notFound->setVisible(!result);
        if (!result) return;
        // Fills the fields with setText, which does not emit textEdited, so the handler that hides
        // the place name does not run for a found place.
        setPin(result->coordinate);
        m_place->setText(QString::fromStdString(result->name));
        // A result without a name still moves the pin, but hides the label so that no earlier name
        // stays beside the new coordinate.
        m_place->setVisible(!result->name.empty());
    });
    for (QLineEdit* field : {m_latitude, m_longitude}) {
        connect(field, &QLineEdit::textEdited, this, [this] {
            // Hand-typed degrees are no longer the place that was found.
            m_place->hide();
            updateUseButton();
        });
        connect(field, &QLineEdit::returnPressed, this, &MetadataLocationMap::use);
    }
    connect(m_use, &QPushButton::clicked, this, &MetadataLocationMap::use);
    updateUseButton();
}

std::optional<double> MetadataLocationMap::readDegrees(const QString& text) {
    bool ok = false;
    // The C locale is tried first because a full stop can be a group separator elsewhere: a German
    // locale would read 51.507 as 51507. Text such as 51,5 fails here and is then read by the
    // user's locale, which gives 51.5 where the comma is the decimal separator.
    double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<MetadataCoordinate> MetadataLocationMap::pin() const {
    const auto latitude = readDegrees(m_latitude->text());
    const auto longitude = readDegrees(m_longitude->text());
    // One readable field is not enough; a half-filled pair counts as no coordinate.
    if (!latitude || !longitude) return std::nullopt;
    return MetadataCoordinate::make(*latitude, *longitude);
}

void MetadataLocationMap::setPin(MetadataCoordinate coordinate) {
    m_latitude->setText(degreesText(coordinate.latitude));
    m_longitude->setText(degreesText(coordinate.longitude));
    // Needed because setText does not emit textEdited, the signal that otherwise updates the
    // button. What pin returns from now on is the rounded text, not the exact coordinate passed
    // in.
    updateUseButton();
}

void MetadataLocationMap::updateUseButton() { m_use->setEnabled(pin().has_value()); }

void MetadataLocationMap::use() {
    // Checked again because Return in a degree field leads here even while the button is disabled;
    // without a coordinate nothing happens and the popover stays open.
    if (const auto coordinate = pin()) emit chosen(*coordinate);
}

// MARK: - MetadataLocationFields

MetadataLocationFields::MetadataLocationFields(std::shared_ptr<Geocoder> geocoder, QWidget* parent)
    : QWidget(parent), m_geocoder(geocoder ? std::move(geocoder) : std::make_shared<GeonamesGeocoder>()),
      m_mode(new InspectorPicker(tr("Location"))),
      m_info(new InfoPopoverButton(
          tr("About locations"),
          tr("Keep follows the mode above. Set gives every image the same place: type coordinates, paste an Apple "
             "Maps or Google Maps link, or find it by name with Choose on Map. Approximate rounds each image’s own "
             "location to about a kilometre and drops its altitude and direction."))),
      m_place(new QLineEdit), m_mapButton(new QToolButton), m_fills(smallCheckBox(tr("Also fill in place names"))) {
    m_mode->setOptions({{tr("Keep"), int(Mode::keep)}, {tr("Set"), int(Mode::set)},
                        {tr("Approximate"), int(Mode::approximate)}});
    inspectorControlStyle(*m_mode);
    m_place->setPlaceholderText(QStringLiteral("51.5072, -0.1276"));
    m_place->setAccessibleName(tr("Location"));
    m_place->setFont(inspectorControlFont());
    m_mapButton->setAutoRaise(true);
    m_mapButton->setIcon(symbolIcon("map"));
    m_mapButton->setIconSize(QSize(12, 12));
    m_mapButton->setFixedSize(20, 24);
    m_mapButton->setToolTip(tr("Choose on Map"));
    m_mapButton->setAccessibleName(tr("Choose on Map"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActionField(tr("Location"), metadataLabelWidth, besideEachOther(m_mode, m_info)));
    layout->addWidget(m_placeRow =
                          new ActionField(QString(), metadataLabelWidth, besideEachOther(m_place, m_mapButton)));
    layout->addWidget(m_errorRow = new ActionField(QString(), metadataLabelWidth,
                                                   new SecondaryCaption(tr("Pluff can’t read this location."))));
    layout->addWidget(m_fillsRow = new ActionField(QString(), metadataLabelWidth, m_fills));

    connect(m_mode, &InspectorPicker::selectionChosen, this,
            [this](const QVariant& value) { edit([&](MetadataLocationParams& l) { l.mode = Mode(value.toInt()); }); });
    // textEdited reports typing only, so the setText in refresh does not come back as an edit.
    connect(m_place, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](MetadataLocationParams& l) { l.text = text.toStdString(); }); });
    connect(m_fills, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](MetadataLocationParams& l) { l.fillsPlaceNames = on; }); });
    connect(m_mapButton, &QToolButton::clicked, this, [this] { setShowsMap(true); });
    // Brings the rows in line with the initial value, hiding those that do not apply to its mode.
    refresh();
}

MetadataLocationMap* MetadataLocationFields::map() const {
    // A popover that has closed but is not yet deleted is still held by m_map, so visibility is
    // checked too.
    return m_map && m_map->isVisible() ? m_map.data() : nullptr;
}

void MetadataLocationFields::setShowsMap(bool shows) {
    // Every opening starts from the stored text; closing without choosing discards the popover.
    if (m_map) m_map->deleteLater();
    m_map = nullptr;
    if (!shows) return;
    // Text that gives no coordinate opens the popover with empty fields.
    m_map = new MetadataLocationMap(m_location.coordinate(), m_geocoder, this);
    // A click outside closes the popup without passing through this method. The attribute deletes
    // it then, and the guarded pointer m_map turns null by itself.
    m_map->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_map, &MetadataLocationMap::chosen, this, [this](MetadataCoordinate coordinate) {
        edit([&](MetadataLocationParams& l) { l.text = coordinate.text(); });
        // Stands outside the edit, so the popover closes even when the chosen place equals the
        // stored text and edit returns early.
        setShowsMap(false);
    });
    showPopover(*m_map, *m_mapButton);
    m_map->searchField()->setFocus();
}

// Emits nothing, so the owner can pass a value back while handling locationEdited.
void MetadataLocationFields::setLocation(const MetadataLocationParams& location) {
    m_location = location;
    refresh();
}

void MetadataLocationFields::edit(const std::function<void(MetadataLocationParams&)>& change) {
    MetadataLocationParams location = m_location;
    change(location);
    if (location == m_location) return;
    // Stored before the signal, so a listener may replace the value through setLocation and the
    // refresh that follows shows its version.
    m_location = location;
    emit locationEdited(location);
    refresh();
}

void MetadataLocationFields::refresh() {
    const bool set = m_location.mode == Mode::set;
    m_mode->setSelection(int(m_location.mode));
    m_placeRow->setVisible(set);
    // An empty field is not an error: the message appears only in Set mode, for text that gives no
    // coordinate.
    m_errorRow->setVisible(set && !m_location.text.empty() && !m_location.coordinate());
    m_fillsRow->setVisible(set);
    const QString text = QString::fromStdString(m_location.text);
    // Setting the text moves the cursor to its end, so while the user types in the middle, where
    // the text already matches, it is left alone.
    if (m_place->text() != text) m_place->setText(text);
    const QSignalBlocker block(m_fills);
    m_fills->setChecked(m_location.fillsPlaceNames);
    // The popover belongs to the place row, which is hidden outside Set. Closing it does not call
    // refresh, so there is no recursion.
    if (!set && m_map) setShowsMap(false);
}

} // namespace pluff
