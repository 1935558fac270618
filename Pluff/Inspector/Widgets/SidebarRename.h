#pragma once
// The Rename section: the file-name template in the token editor with its add-tag menu, a caption
// while the template uses the describe tag, the "Whitespace" choice and the "Lowercase" switch.
// Every change is written at once into the stored settings (the template normalised), and each
// write leaves the rename switched on exactly when the name would change. The controls follow
// every change of the stored settings. Collapsed until expanded once
// ("inspectorSectionExpanded.Rename").
//
// Whether descriptions can work is asked every 5 s. The describe tag is offered unless they can
// never work; a template that uses it while they never can is repaired when the section is shown
// and on every change of the rename settings: the describe tag goes (with a neighbouring
// separator) when the original name is in the template, else it becomes the original name.
// Main thread.

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"

#include <functional>

class QCheckBox;
class QLabel;
class QTimer;

namespace pluff {

class InspectorPicker;
class PluffState;
class RenameParams;
class RenameTokenEditorController;
class RenameTokenField;
class RenameTokenMenu;
class UserDefaults;

class SidebarRename : public EnabledActionItem {
    Q_OBJECT
public:
    using Availability = std::function<DescribeAvailabilityStatus()>;
    // `defaults`: none means the application's settings; `state` gives the icon (none: the light
    // theme's). `availability`: none asks the shared description service.
    explicit SidebarRename(UserDefaults* defaults = nullptr, PluffState* state = nullptr,
                           Availability availability = {}, QWidget* parent = nullptr);

    RenameTokenField* templateField() const { return m_field; }
    RenameTokenEditorController* tokenEditor() const;
    RenameTokenMenu* tagMenu() const { return m_menu; }
    QLabel* caption() const { return m_caption; }
    InspectorPicker* whitespacePicker() const { return m_whitespace; }
    QCheckBox* lowercaseBox() const { return m_lowercase; }
    DescribeAvailabilityStatus availability() const { return m_status; }
    // Asks for the availability again (the 5-second poll).
    void pollAvailability();
    // Inserts a tag at the field's caret, or appends it to the template when the field can't take it.
    void insert(const QString& token);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void writeTemplate(const QString& text);
    void edit(const std::function<void(RenameParams&)>& change);
    void repairDescribe();

    UserDefaults& m_settings;
    Availability m_availability;
    DescribeAvailabilityStatus m_status;
    RenameTokenField* m_field;
    RenameTokenMenu* m_menu;
    QLabel* m_caption;
    InspectorPicker* m_whitespace;
    QCheckBox* m_lowercase;
    QTimer* m_poll;
};

} // namespace pluff
