/*
 * Builds the rows that decide which source metadata an exported image keeps and what is written
 * into it, and ties them to the stored process settings. Data runs in a circle: a control's signal
 * goes to edit, which loads the settings, changes the metadata part and stores them; the settings'
 * change signal then leads to refresh, which loads them again and updates the rows. The widgets
 * therefore hold no settings of their own, and edits made elsewhere show up by the same path. A
 * thin section class supplies the frame and picks the settings store.
 */
#include "Pluff/Inspector/Widgets/SidebarMetadata.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/MetadataDateFields.h"
#include "Pluff/Inspector/Widgets/MetadataLocationFields.h"
#include "Pluff/Inspector/Widgets/MetadataRows.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QCheckBox>
#include <QLayout>
#include <QVBoxLayout>

namespace pluff {

namespace {

using KeywordsMode = MetadataWriteParams::KeywordsMode;

// The keep flags in the order of the "Remove" checkboxes.
constexpr bool MetadataParams::* keepFlags[] = {&MetadataParams::gps, &MetadataParams::camera,
                                                &MetadataParams::dateTime, &MetadataParams::author,
                                                &MetadataParams::other};

} // namespace

// Works on the effective() copy rather than the stored values, and all four conditions must hold
// on it. Redaction in highlight mode, for example, gives false even with detections on and
// metadata kept.
bool SidebarMetadata::showsRedactionNote(const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    const RedactParams& redact = effective.redact;
    return redact.enabled && redact.detects() && redact.mode == RedactMode::redact && effective.metadata.enabled();
}

SidebarMetadata::SidebarMetadata(UserDefaults& settings, MetadataWriteFields::Availability availability,
                                 std::shared_ptr<Geocoder> geocoder, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_mode(new InspectorPicker(tr("Metadata mode"))),
      m_write(new MetadataWriteFields(std::move(availability), &settings)),
      m_keywords(new InspectorPicker(tr("Keywords mode"))), m_date(new MetadataDateFields),
      m_location(new MetadataLocationFields(std::move(geocoder))) {
    m_mode->setOptions({{tr("Remove All Metadata"), int(MetadataMode::removeAll)},
                        {tr("Keep All Metadata"), int(MetadataMode::keepAll)},
                        {tr("Replace Metadata"), int(MetadataMode::replace)},
                        {tr("Custom"), int(MetadataMode::custom)}});
    // Only two choices are offered here; refresh shows any other stored keywords mode as "Keep
    // keywords".
    m_keywords->setOptions(
        {{tr("Keep keywords"), int(KeywordsMode::add)}, {tr("Remove all keywords"), int(KeywordsMode::remove)}});
    inspectorControlStyle(*m_mode);
    inspectorControlStyle(*m_keywords);

    auto* boxes = new QWidget;
    auto* boxLayout = new QVBoxLayout(boxes);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(4);
    // The order of these labels is a contract: box i is paired by index with keepFlags[i] here and
    // in refresh, and callers of removeBoxes() count on it too. A new kind needs its entry at the
    // same place in both lists.
    for (const QString& label : {tr("Location"), tr("Camera & lens"), tr("Date & time"), tr("Author & copyright"),
                                 tr("Other metadata")}) {
        QCheckBox* box = smallCheckBox(label);
        boxLayout->addWidget(box, 0, Qt::AlignLeft);
        m_removeBoxes.append(box);
    }
    m_removeBoxes[1]->setToolTip(tr("Kept maker notes lose the dates, places and owners removed here; maker notes "
                                    "Pluff can’t read into are kept only when location, date and author are kept too."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActionField(tr("Mode"), metadataLabelWidth, m_mode));
    layout->addWidget(m_removeRow = new ActionField(tr("Remove"), metadataLabelWidth, boxes, Qt::AlignTop));
    layout->addWidget(m_write);
    layout->addWidget(m_keywordsRow = new ActionField(tr("Keywords"), metadataLabelWidth, m_keywords));
    layout->addWidget(m_date);
    layout->addWidget(m_location);
    layout->addWidget(m_noteRow = new ActionField(
                          QString(), metadataLabelWidth,
                          new SecondaryCaption(tr("Redacted images also lose thumbnails, XMP and maker notes."))));

    connect(m_mode, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](MetadataParams& metadata) { metadata.setMode(MetadataMode(value.toInt())); });
    });
    for (qsizetype index = 0; index < m_removeBoxes.size(); ++index) {
        // The boxes say "remove" while the settings say "keep", so the value is inverted both
        // ways: ticking "Location" stores gps = false, and refresh ticks that box when gps is
        // false. The member pointer is captured by value, since the loop variable is gone when the
        // click comes.
        bool MetadataParams::*flag = keepFlags[index];
        connect(m_removeBoxes[index], &QCheckBox::clicked, this,
                [this, flag](bool removes) { edit([&](MetadataParams& metadata) { metadata.*flag = !removes; }); });
    }
    connect(m_keywords, &InspectorPicker::selectionChosen, this, [this](const QVariant& value) {
        edit([&](MetadataParams& metadata) { metadata.write.keywordsMode = KeywordsMode(value.toInt()); });
    });
    // The blocks report whole values; only their own part is written back, over fresh settings.
    connect(m_write, &MetadataWriteFields::writeEdited, this, [this](const MetadataWriteParams& write) {
        // The write block's value also carries a date and a location, which belong to the two rows
        // below it. Both are put back from the freshly loaded settings, or typing in a text field
        // could overwrite a newer date.
        edit([&](MetadataParams& metadata) {
            const MetadataWriteParams kept = metadata.write;
            metadata.write = write;
            metadata.write.date = kept.date;
            metadata.write.location = kept.location;
        });
    });
    connect(m_date, &MetadataDateFields::dateEdited, this, [this](const MetadataDateParams& date) {
        edit([&](MetadataParams& metadata) { metadata.write.date = date; });
    });
    connect(m_location, &MetadataLocationFields::locationEdited, this, [this](const MetadataLocationParams& location) {
        edit([&](MetadataParams& metadata) { metadata.write.location = location; });
    });
    // Edits do not update the rows directly; this signal does. Changes of other keys are ignored.
    connect(&m_settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsText::settingsKey)) refresh();
    });
    // The signal reports only later changes, so the first fill has to be done by hand, after all
    // rows exist.
    refresh();
}

// Loads right before the change, so parts of the settings edited by other sections since the last
// refresh are stored back as they are. The callback runs before this returns, which is why callers
// may capture by reference.
void SidebarMetadata::edit(const std::function<void(MetadataParams&)>& change) {
    ProcessParams settings = loadStoredSettings(m_settings);
    change(settings.metadata);
    storeSettings(m_settings, settings);
}

// Sets values on hidden rows as well, so a row already shows the right content when a mode change
// reveals it.
void SidebarMetadata::refresh() {
    const ProcessParams settings = loadStoredSettings(m_settings);
    const MetadataParams& metadata = settings.metadata;
    const MetadataMode mode = metadata.mode();
    m_mode->setSelection(int(mode));

    m_removeRow->setVisible(mode == MetadataMode::custom);
    for (qsizetype index = 0; index < m_removeBoxes.size(); ++index) {
        // setChecked does not emit clicked, which is what the boxes write on; the blocker silences
        // the toggled signal as well.
        const QSignalBlocker block(m_removeBoxes[index]);
        m_removeBoxes[index]->setChecked(!(metadata.*keepFlags[index]));
    }

    m_write->setVisible(metadata.writesFields());
    // The second argument is true only in custom mode with other metadata kept; in the remaining
    // modes it is false whatever the stored flag says.
    m_write->setWrite(metadata.write, mode == MetadataMode::custom && metadata.other);

    m_keywordsRow->setVisible(mode == MetadataMode::keepAll);
    m_keywords->setSelection(int(metadata.write.keywordsMode == KeywordsMode::remove ? KeywordsMode::remove
                                                                                     : KeywordsMode::add));

    const bool keepsSomething = mode != MetadataMode::removeAll;
    m_date->setVisible(keepsSomething);
    m_date->setDate(metadata.write.date);
    m_location->setVisible(keepsSomething);
    m_location->setLocation(metadata.write.location);

    // Needs the whole settings, since the answer depends on redaction as well as on metadata.
    m_noteRow->setVisible(showsRedactionNote(settings));
}

SidebarPrivacy::SidebarPrivacy(UserDefaults* defaults, MetadataWriteFields::Availability availability,
                               std::shared_ptr<Geocoder> geocoder, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::privacy), tr("Remove or add image metadata"), QStringLiteral("tag"),
                        new QWidget, nullptr, defaults, parent) {
    // The empty widget handed to the base class is fetched back as the first item of the content
    // area's layout. This relies on the base putting it there.
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_metadata = new SidebarMetadata(defaults ? *defaults : UserDefaults::shared(), std::move(availability),
                                     std::move(geocoder));
    layout->addWidget(m_metadata);
}

} // namespace pluff
