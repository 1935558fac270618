#pragma once
// The Rotate section: "Rotate all" (None, 90° Right, 180°, 90° Left) and the "Auto-rotate" and
// "Auto-straighten" checkboxes, over the rotation of the settings in use. Every choice is written
// at once through RotateEdits' rules; the controls follow every change of the stored settings.
// Collapsed until expanded once ("inspectorSectionExpanded.Rotate"). Main thread.

#include "Pluff/Interface/Widgets/InspectorSection.h"

class QCheckBox;

namespace pluff {

class InspectorPicker;
class UserDefaults;

class SidebarRotate : public EnabledActionItem {
    Q_OBJECT
public:
    // `defaults`: none means the application's settings.
    explicit SidebarRotate(UserDefaults* defaults = nullptr, QWidget* parent = nullptr);

    InspectorPicker* turnPicker() const { return m_picker; }
    QCheckBox* autoRotateBox() const { return m_autoRotate; }
    QCheckBox* straightenBox() const { return m_straighten; }

private:
    void refresh();

    UserDefaults& m_settings;
    InspectorPicker* m_picker;
    QCheckBox* m_autoRotate;
    QCheckBox* m_straighten;
};

} // namespace pluff
