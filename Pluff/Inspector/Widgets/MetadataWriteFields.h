#pragma once
// The rows of the Metadata section that say what is written into every exported image: where the
// title comes from, whether the local model describes the image, and the creator, copyright,
// website and keywords as text templates (text tags such as "{{year}}" are expanded per image at
// export). The keywords mode picker is offered only when asked for; with the mode "remove" the
// keywords field goes and the picker row takes its title.
//
// The description choice "Local Model" stays listed but cannot be chosen while descriptions are
// not available (asked when shown and every 5 s); a stored choice is kept. The block shows the
// value it is given and reports each edit as a whole new value; it never stores anything itself.
// Main thread.

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"

#include <QWidget>

#include <functional>

class QTimer;

namespace pluff {

class ActionField;
class InfoPopoverButton;
class InspectorPicker;
class TextTagField;
class UserDefaults;

class MetadataWriteFields : public QWidget {
    Q_OBJECT
public:
    using Availability = std::function<DescribeAvailabilityStatus()>;
    // `availability`: none asks the shared description service. `defaults`: where the tag menus
    // read the custom variables; none means the application's settings.
    explicit MetadataWriteFields(Availability availability = {}, UserDefaults* defaults = nullptr,
                                 QWidget* parent = nullptr);

    void setWrite(const MetadataWriteParams& write, bool showsKeywordsMode);
    const MetadataWriteParams& write() const { return m_write; }
    // Asks for the availability of descriptions again.
    void pollAvailability();

    InspectorPicker* titlePicker() const { return m_title; }
    InspectorPicker* descriptionPicker() const { return m_description; }
    InfoPopoverButton* titleInfo() const { return m_titleInfo; }
    InfoPopoverButton* descriptionInfo() const { return m_descriptionInfo; }
    TextTagField* creatorField() const { return m_creator; }
    TextTagField* copyrightField() const { return m_copyright; }
    TextTagField* websiteField() const { return m_website; }
    TextTagField* keywordsField() const { return m_keywords; }
    InspectorPicker* keywordsModePicker() const { return m_keywordsMode; }
    ActionField* keywordsRow() const { return m_keywordsRow; }
    ActionField* keywordsModeRow() const { return m_keywordsModeRow; }

signals:
    void writeEdited(const MetadataWriteParams& write);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void edit(const std::function<void(MetadataWriteParams&)>& change);

    Availability m_availability;
    DescribeAvailabilityStatus m_status;
    MetadataWriteParams m_write;
    bool m_showsKeywordsMode = false;
    InspectorPicker* m_title;
    InspectorPicker* m_description;
    InfoPopoverButton* m_titleInfo;
    InfoPopoverButton* m_descriptionInfo;
    TextTagField* m_creator;
    TextTagField* m_copyright;
    TextTagField* m_website;
    TextTagField* m_keywords;
    InspectorPicker* m_keywordsMode;
    ActionField* m_keywordsRow;
    ActionField* m_keywordsModeRow;
    QTimer* m_poll;
};

} // namespace pluff
