#pragma once
// The General settings pane: theme, interface sounds and the save celebration, import and export
// behaviour, the barcode search, beta updates and the consent to usage statistics. Every control
// writes its setting at once and shows the default while the key is absent.

#include "Pluff/Interface/Widgets/SettingsControls.h"

#include <functional>

class QComboBox;

namespace pluff {

class AppSettingsGeneral : public SettingsPane {
    Q_OBJECT
public:
    // `consentChanged` receives the consent after it is stored: the statistics sender's setter.
    AppSettingsGeneral(UserDefaults& defaults, std::function<void(bool)> consentChanged, QWidget* parent = nullptr);
    QComboBox* themePopUp() const { return m_theme; }

private:
    QComboBox* m_theme;
};

// The Updates row: the beta-updates checkbox.
QWidget* makeSettingsBetaUpdates(UserDefaults& defaults);

} // namespace pluff
