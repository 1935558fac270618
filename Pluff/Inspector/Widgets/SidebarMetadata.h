#pragma once
// The Metadata section: what exported images keep of their source metadata and what is written
// into them. The mode picker (remove all, keep all, replace, custom) heads the rows; below it, by
// mode, the "Remove" checkboxes of the five kinds of source metadata (custom), the values to write
// (replace and custom), the keep-all keywords choice, the capture date and location rows (every
// mode but remove all), and a note when redacted images keep some source metadata.
//
// Every control writes straight into the settings in use ("settingsKey"), and every row follows
// each change of them; switching modes never clears a value. Collapsed until expanded once
// ("inspectorSectionExpanded.Metadata"). Main thread.

#include "Pluff/Inspector/Widgets/MetadataWriteFields.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Items/PlaceNames.h"
#include "PluffCore/Metadata/MetadataParams.h"

#include <QList>

#include <memory>

class QCheckBox;

namespace pluff {

class ActionField;
class InspectorPicker;
class MetadataDateFields;
class MetadataLocationFields;
class SecondaryCaption;
class UserDefaults;
struct ProcessParams;

// The rows of the section.
class SidebarMetadata : public QWidget {
    Q_OBJECT
public:
    SidebarMetadata(UserDefaults& settings, MetadataWriteFields::Availability availability,
                    std::shared_ptr<Geocoder> geocoder, QWidget* parent = nullptr);

    // Whether redacted images of these settings keep some source metadata: on the effective
    // settings, redaction on in redact mode with a detection that can run, and metadata kept.
    static bool showsRedactionNote(const ProcessParams& settings);

    InspectorPicker* modePicker() const { return m_mode; }
    ActionField* removeRow() const { return m_removeRow; }
    // In order: location, camera & lens, date & time, author & copyright, other metadata.
    const QList<QCheckBox*>& removeBoxes() const { return m_removeBoxes; }
    MetadataWriteFields* writeFields() const { return m_write; }
    ActionField* keywordsRow() const { return m_keywordsRow; }
    InspectorPicker* keywordsPicker() const { return m_keywords; }
    MetadataDateFields* dateFields() const { return m_date; }
    MetadataLocationFields* locationFields() const { return m_location; }
    ActionField* redactionNoteRow() const { return m_noteRow; }

private:
    void refresh();
    void edit(const std::function<void(MetadataParams&)>& change);

    UserDefaults& m_settings;
    InspectorPicker* m_mode;
    ActionField* m_removeRow;
    QList<QCheckBox*> m_removeBoxes;
    MetadataWriteFields* m_write;
    ActionField* m_keywordsRow;
    InspectorPicker* m_keywords;
    MetadataDateFields* m_date;
    MetadataLocationFields* m_location;
    ActionField* m_noteRow;
};

// The section frame around the rows.
class SidebarPrivacy : public EnabledActionItem {
    Q_OBJECT
public:
    // `defaults`: none means the application's settings. `availability`: none asks the shared
    // description service. `geocoder`: the place search; none means the offline one.
    explicit SidebarPrivacy(UserDefaults* defaults = nullptr, MetadataWriteFields::Availability availability = {},
                            std::shared_ptr<Geocoder> geocoder = {}, QWidget* parent = nullptr);

    SidebarMetadata* metadata() const { return m_metadata; }

private:
    SidebarMetadata* m_metadata;
};

} // namespace pluff
